// Time from the program's start to its first shown window, with a locked vault of 5,000 entries
// on disk (no key derivation happens). Runs the built program headless on a private bus of its
// own; the window is up once the program answers its first request, which it does from the
// event loop that follows showing the window.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <string>

#include "Tirelo/store/PersistentVaultStore.h"
#include "TireloCore/base/KdfParams.h"
#include "TireloCore/vault/Vault.h"
#include "bench/common/Smoke.h"
#include "tests/support/EventLoopWait.h"

#ifndef TIRELO_PROGRAM
#error "the benchmark starts the built program"
#endif

namespace {

using namespace tirelo;

// Home folder, vault and bus for the started program. The destructor stops the bus before the
// members go, and `home`, declared first, is deleted last, so the daemon never outlives its
// folders.
struct Environment {
    QTemporaryDir home;
    QProcess bus;
    QString address;

    Environment() {
        for (const char* sub : {"data/Tirelo", "config", "runtime"})
            QDir(home.path()).mkpath(QString::fromLatin1(sub));
        // The XDG convention wants the runtime directory open to its owner alone.
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The path has to be the one the program works out from `XDG_DATA_HOME`, set to `data`
        // below; elsewhere, the program would start without this vault.
        auto store = std::make_shared<PersistentVaultStore>(PersistentVaultStore::makeContainer(
            false, home.filePath(QStringLiteral("data/Tirelo/tirelo.sqlite")).toStdString()));
        Vault vault = Vault::create(store, "mot de passe", KdfParams::cheapest());
        const Date start(720000000);
        for (int i = 0, count = bench::upTo(5000, bench::smokeCommits); i < count; ++i) {
            vault.createEntry({{EntryField::subject, "Site " + std::to_string(i)},
                               {EntryField::url, "https://site" + std::to_string(i) + ".example.org"},
                               {EntryField::login, "lea" + std::to_string(i) + "@example.org"},
                               {EntryField::password, "secret-" + std::to_string(i)}},
                              std::nullopt, start.addingSeconds(i));
        }
        vault.lock();
        // `--nofork` keeps the daemon as the direct child, so that `terminate()` reaches it. Its
        // address goes to standard output, from which it is read below.
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=" TIRELO_PRIVATE_BUS_CONF), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
        // Without this wait `readLine()` could run before the daemon has written anything and give
        // an empty address.
        bus.waitForReadyRead(test::longWorkWaitMs);
        address = QString::fromLocal8Bit(bus.readLine()).trimmed();
    }
    ~Environment() {
        bus.terminate();
        bus.waitForFinished(5000);
    }
};

void BM_StartToFirstWindow(benchmark::State& state) {
    // Static, so the 5,000 entries are written once even if the library calls this function again.
    static Environment env;
    QDBusConnection connection = QDBusConnection::connectToBus(env.address, QStringLiteral("bench"));
    if (!connection.isConnected()) {
        bench::fail(state, "no private bus");
        return;
    }
    // The caller's environment is kept except for these five values, which replace the user's own
    // display, folders and bus.
    QProcessEnvironment vars = QProcessEnvironment::systemEnvironment();
    vars.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    vars.insert(QStringLiteral("XDG_DATA_HOME"), env.home.filePath(QStringLiteral("data")));
    vars.insert(QStringLiteral("XDG_CONFIG_HOME"), env.home.filePath(QStringLiteral("config")));
    vars.insert(QStringLiteral("XDG_RUNTIME_DIR"), env.home.filePath(QStringLiteral("runtime")));
    vars.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), env.address);
    for (auto _ : state) {
        QProcess program;
        program.setProcessEnvironment(vars);
        program.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        // Started before the process is, so creating and loading it are part of the time.
        clock.start();
        program.start(QStringLiteral(TIRELO_PROGRAM), {});
        // The name is polled first because a call sent before it is registered would get an error
        // instead of an answer. The pause of 200 microseconds keeps the polling's own delay small
        // beside a startup counted in milliseconds.
        while (!connection.interface()->isServiceRegistered(QStringLiteral("org.velmo.tirelo")).value()) {
            if (clock.elapsed() > test::longWorkWaitMs || program.state() == QProcess::NotRunning) break;
            QThread::usleep(200);
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.velmo.tirelo"), QStringLiteral("/org/velmo/tirelo"),
            QStringLiteral("org.velmo.tirelo.Instance"), QStringLiteral("ShowMainWindow"));
        const QDBusMessage reply = connection.call(call, QDBus::Block, test::longWorkWaitMs);
        // Read as soon as the blocking call returns: 250,000,000 ns become 0.25 s.
        const double seconds = clock.nsecsElapsed() / 1e9;
        // Also catches a wait given up above, since the call then has nobody to answer it.
        if (reply.type() != QDBusMessage::ReplyMessage) {
            bench::fail(state, "the program did not answer");
            break;
        }
        // Only this value is reported, so stopping the program below costs nothing in the result.
        state.SetIterationTime(seconds);
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        // The old instance must be gone, and its name with it, before the next round; otherwise
        // the poll would find that name at once and time the wrong program.
        program.waitForFinished(10000);
    }
}
BENCHMARK(BM_StartToFirstWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(10));

}  // namespace

// A core application is enough here: the windows belong to the started program, and this process
// only needs Qt for D-Bus and QProcess.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
