#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <chrono>

namespace tirelo::test {

// One GUI application for the binary, on the offscreen platform. Never destroyed: at exit, the
// input devices the events created would outlive their platform.
inline QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "test_app_services_desktop";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return *app;
}

// Runs the event loop for `duration`.
inline void spin(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done()` holds or the time is up; whether it held.
template <class Done>
bool spinUntil(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout.count()) return false;
        spin(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace tirelo::test
