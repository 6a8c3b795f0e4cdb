#include "Tirelo/shell/Program.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QMessageBox>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

#include "Tirelo/session/OffThread.h"
#include "Tirelo/shell/Resources.h"
#include "Tirelo/shell/SingleInstance.h"
#include "Tirelo/shell/TireloApp.h"
#include "Tirelo/views/ViewKit.h"

namespace tirelo {
namespace {

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the event loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP end the program the ordinary way, so the vault locks on the way out.
void quitOnTerminationSignals(QCoreApplication& app, std::function<void()> quit) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [quit = std::move(quit)] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[1], &byte, 1);
        quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

int runProgram(int argc, char** argv, AppOptions options) {
    QApplication app(argc, argv);
    initShellResources();
    useFrenchForQt();
    QApplication::setApplicationName(QStringLiteral("Tirelo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tirelo"));
    QApplication::setDesktopFileName(QStringLiteral("org.velmo.tirelo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tirelo/tirelo.svg")));
    // The tray item and the locks outlive the windows.
    QApplication::setQuitOnLastWindowClosed(false);
    views::installTheProgramsStyle();

    QDBusConnection bus = QDBusConnection::sessionBus();
    auto instance = std::make_unique<SingleInstance>(bus);
    if (instance->claim() == SingleInstance::Claim::another) {
        if (SingleInstance::askRunningInstance(bus)) return 0;
        // The name's holder still holds the vault, hung or not: never a second program on it.
        std::fputs("Tirelo est déjà ouvert, mais ne répond pas.\n", stderr);
        return 1;
    }

    QString failure;
    std::unique_ptr<TireloApp> root = TireloApp::create(std::move(options), &failure);
    if (!root) {
        std::fprintf(stderr, "%s\n", failure.toLocal8Bit().constData());
        // Before any window: the only event loop there is.
        QMessageBox::critical(nullptr, QStringLiteral("Tirelo"), failure);
        return 1;
    }
    instance->setOnShowMainWindow([app = root.get()] { app->showMainWindow(); });
    // As the menu's quit: a long work is stopped, or waited for, with the window shown.
    quitOnTerminationSignals(app, [root = root.get()] { root->requestQuit(); });
    root->showMainWindow();
    const int status = app.exec();
    // The root goes before the application object, and the name with it; so does a derivation or
    // an archive check still running, whose end would post to the application.
    root.reset();
    heavyWorkPool().clear();
    heavyWorkPool().waitForDone();
    instance.reset();
    return status;
}

}  // namespace tirelo
