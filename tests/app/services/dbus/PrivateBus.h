/*
 * Keeps tests off the user's D-Bus: the macro fails a test unless the environment points to a
 * private bus, and the helpers supply the application and event loop that Qt needs.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <string>

namespace tirelo::test {

// These tests talk to real services: only ever on the private bus that run-on-private-bus.sh
// starts, never on the user's own.
inline bool onPrivateBus() {
    const char* marker = std::getenv("TIRELO_PRIVATE_BUS");
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* system = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Both addresses must equal the marker, so a marker inherited by a process on another bus does
    // not pass.
    return marker && session && system && std::string(marker) == session && std::string(marker) == system;
}

inline QCoreApplication& application() {
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "test_app_services_dbus";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

inline void spin(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

#define TIRELO_REQUIRE_PRIVATE_BUS()                              \
    ASSERT_TRUE(::tirelo::test::onPrivateBus()) << "run through " \
                                                   "tests/app/services/dbus/run-on-private-bus.sh"

}  // namespace tirelo::test
