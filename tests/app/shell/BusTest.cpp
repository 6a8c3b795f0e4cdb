/*
 * Drives the lock trigger, the single-instance claim and the built program over a D-Bus session
 * bus. The bus tests skip unless TIRELO_PRIVATE_BUS is set, because they claim names and emit
 * signals that would otherwise reach the session in use. Mock services are asked to emit signals,
 * and the test's own event loop then has to run, through waitUntil or settle, before a counter is
 * compared. The program tests launch child processes on the same bus with one temporary home per
 * test, so a second start meets the holder of the name as it would on a desktop.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "Tirelo/shell/LockController.h"
#include "Tirelo/shell/SingleInstance.h"
#include "tests/app/shell/ShellFixture.h"

namespace tirelo::test {
namespace {

// Only on the private bus that private-bus.sh starts; never on the user's own.
bool onPrivateBus() { return qEnvironmentVariableIsSet("TIRELO_PRIVATE_BUS"); }

// A macro because GTEST_SKIP returns from the function it stands in; wrapped in a helper it would
// leave the caller running. Used in SetUp, it also keeps the test body from running.
#define REQUIRE_PRIVATE_BUS() \
    if (!onPrivateBus()) GTEST_SKIP() << "needs the private bus of private-bus.sh"

// A null bus interface makes the condition false until the time runs out, so a missing bus yields
// false instead of a null dereference.
bool waitForName(const QString& name, int ms = longWorkWaitMs) {
    auto* bus = QDBusConnection::sessionBus().interface();
    return waitUntil([&] { return bus && bus->isServiceRegistered(name).value(); }, ms);
}

// Has a mock object emit a signal with one boolean.
void emitFrom(const QString& service, const QString& path, const QString& interface, const QString& name,
              bool value) {
    // The call goes to the mock's control interface, while the interface to imitate travels as an
    // argument. The signal thus comes from the service that owns the name.
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"));
    // The boolean is wrapped in a list because a QVariantList travels as an array of variants,
    // whose single element matches the one-letter signature "b".
    call << interface << name << QStringLiteral("b") << QVariant::fromValue(QVariantList{QVariant(value)});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    // ASSERT leaves only this helper: a failed emission is recorded, but the calling test goes on.
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

struct Source {
    const char* service;
    const char* path;
    const char* interface;
    const char* signal;
};

const Source sources[] = {
    {"org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
     "PrepareForSleep"},
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
     "ActiveChanged"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged"},
};

void emitFrom(const Source& s, bool value) {
    emitFrom(QString::fromLatin1(s.service), QString::fromLatin1(s.path), QString::fromLatin1(s.interface),
             QString::fromLatin1(s.signal), value);
}

// Waits for the three mock services before each test, since a request to emit sent to an
// unregistered name would fail. A failed ASSERT in SetUp keeps the test body from running.
class LockTriggerBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PRIVATE_BUS();
        for (const Source& s : sources) ASSERT_TRUE(waitForName(QString::fromLatin1(s.service))) << s.service;
    }
};

TEST_F(LockTriggerBusTest, OneLockPerTrueNoneForFalseNoneAfterTheController) {
    int locks = 0;
    // The private bus stands for the system bus as well.
    auto controller = std::make_unique<LockController>(QDBusConnection::sessionBus(),
                                                       QDBusConnection::sessionBus(), [&locks] { ++locks; });
    EXPECT_EQ(controller->subscriptions(), 3);
    int expected = 0;
    for (const Source& s : sources) {
        SCOPED_TRACE(s.service);
        // That nothing happens cannot be waited for, so false gets a fixed pause before the count
        // is compared.
        emitFrom(s, false);
        settle(150);
        EXPECT_EQ(locks, expected);
        emitFrom(s, true);
        ++expected;
        // The wait ends as soon as the count is reached; the pause after it gives a surplus lock
        // time to show. For the second source, expected is 1 through the false signal, then 2
        // after the true one.
        EXPECT_TRUE(waitUntil([&] { return locks == expected; }));
        settle(100);
        EXPECT_EQ(locks, expected);
    }
    // With the controller gone, three more true signals must leave the count at 3.
    controller.reset();
    for (const Source& s : sources) emitFrom(s, true);
    settle(300);
    EXPECT_EQ(locks, expected);
}

// Quitting needs no bus; a missing bus is no failure.
TEST(LockControllerTest, QuitLocksWhileTheControllerLives) {
    int locks = 0;
    // No connection was ever opened under this name, so the object is a disconnected one and the
    // controller gets 0 subscriptions.
    const QDBusConnection none(QStringLiteral("tirelo-no-bus"));
    {
        LockController controller(none, none, [&locks] { ++locks; });
        EXPECT_EQ(controller.subscriptions(), 0);
        // Raises the signal by name without ending the application, so later tests can still run.
        // The call is direct within one thread, hence no wait before the count is read.
        QMetaObject::invokeMethod(qApp, "aboutToQuit");
        EXPECT_EQ(locks, 1);
    }
    QMetaObject::invokeMethod(qApp, "aboutToQuit");
    EXPECT_EQ(locks, 1);
}

TEST(SingleInstanceBusTest, SecondStartAsksTheFirstToShowItsWindow) {
    REQUIRE_PRIVATE_BUS();
    int shown = 0;
    auto first = std::make_unique<SingleInstance>(QDBusConnection::sessionBus());
    ASSERT_EQ(first->claim(), SingleInstance::Claim::first);
    first->setOnShowMainWindow([&shown] { ++shown; });

    // A connection of its own makes the bus see a different client, so the claim below meets a
    // name owned by someone else.
    QDBusConnection other =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second"));
    {
        SingleInstance second(other);
        EXPECT_EQ(second.claim(), SingleInstance::Claim::another);
    }
    // The asking side blocks, as a second program does; the first answers from its event loop.
    std::atomic<int> answered{-1};
    // The answer starts at -1 for "none yet" and becomes 0 or 1; it is atomic because the asker
    // thread writes it while this one polls. The wait must come before join: joining first would
    // stop the event loop the asker depends on.
    std::thread asker([&] { answered = SingleInstance::askRunningInstance(other) ? 1 : 0; });
    EXPECT_TRUE(waitUntil([&] { return shown == 1 && answered != -1; }));
    asker.join();
    EXPECT_EQ(answered, 1);

    // Gone, the name is free again.
    first.reset();
    SingleInstance again(other);
    EXPECT_EQ(again.claim(), SingleInstance::Claim::first);
    // Drops only the reference Qt keeps under this name; "again" and "other" still hold the
    // connection until they go out of scope.
    QDBusConnection::disconnectFromBus(QStringLiteral("second"));
}

// The built program itself, headless, with folders of its own.
class ProgramBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PRIVATE_BUS();
        ASSERT_TRUE(home.isValid());
        for (const char* sub : {"data", "config", "runtime"})
            QDir(home.path()).mkpath(QString::fromLatin1(sub));
        // By XDG convention the runtime folder belongs to its owner alone, while mkpath follows
        // the umask and may leave it wider.
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Starts from the inherited environment, so the child finds the same bus, then redirects its
    // folders into home. It returns without waiting for the start. Destroying a QProcess kills a
    // child still running, so a failed ASSERT leaves no program behind.
    std::unique_ptr<QProcess> launch() {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        env.remove(QStringLiteral("TIRELO_PRIVATE_BUS"));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(TIRELO_PROGRAM), {});
        return process;
    }

    QTemporaryDir home;
};

TEST_F(ProgramBusTest, StartsOnceKeepsItsStoreInTheDataFolderAndQuitsOnTerm) {
    auto first = launch();
    ASSERT_TRUE(first->waitForStarted());
    // A started process may not own the name yet; launching the second one earlier would let the
    // two race for it.
    ASSERT_TRUE(waitForName(QString::fromLatin1(SingleInstance::serviceName)));
    const std::string store = home.filePath(QStringLiteral("data/Tirelo/tirelo.sqlite")).toStdString();
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(store); }));
    const auto mode =
        std::filesystem::status(home.filePath(QStringLiteral("data/Tirelo")).toStdString()).permissions();
    EXPECT_EQ(mode & std::filesystem::perms::all, std::filesystem::perms::owner_all);

    // A second start hands over to the first and ends at once.
    auto second = launch();
    ASSERT_TRUE(second->waitForFinished(longWorkWaitMs));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
    ASSERT_TRUE(first->waitForFinished(longWorkWaitMs));
    // Left to its default action, SIGTERM would be reported as CrashExit, so NormalExit shows that
    // the program handled it.
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
}

// A holder of the name that never answers may be a program hung with the vault open: a second
// start gives up on it soon, and neither opens the vault nor takes the name. The bound is below
// the five seconds the call was once given, and counts the start of the process itself.
TEST_F(ProgramBusTest, ASecondStartGivesUpSoonOnAHolderThatNeverAnswers) {
    QProcess holder;
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(TIRELO_SILENT_SERVICE), QString::fromLatin1(SingleInstance::serviceName)});
    QString said;
    // Output can arrive in pieces, so it is accumulated before the search. The launch waits for
    // this line, or the second start could find the name free.
    ASSERT_TRUE(waitUntil([&] {
        said += QString::fromUtf8(holder.readAllStandardOutput());
        return said.contains(QStringLiteral("owned\n"));
    }));

    QElapsedTimer clock;
    clock.start();
    auto second = launch();
    ASSERT_TRUE(second->waitForFinished(longWorkWaitMs));
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 1);
    // Shows that the request did reach the holder, so exit code 1 does not stem from a failure
    // before asking.
    EXPECT_TRUE(waitUntil([&] {
        said += QString::fromUtf8(holder.readAllStandardOutput());
        return said.contains(QStringLiteral("ShowMainWindow\n"));
    }));
    EXPECT_FALSE(std::filesystem::exists(home.filePath(QStringLiteral("data/Tirelo")).toStdString()));
    holder.kill();
    holder.waitForFinished();
}

}  // namespace
}  // namespace tirelo::test
