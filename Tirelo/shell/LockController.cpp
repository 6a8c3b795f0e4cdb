/*
 * Turns the program's quit, the machine's sleep and the screen's lock into calls of one callback.
 * The constructor registers for these signals and the destructor withdraws the D-Bus ones with the
 * same arguments. The two slots pass on only a true argument. Several signals can follow one
 * another, such as a screen lock and then a sleep, so the callback must bear being run repeatedly.
 */
#include "Tirelo/shell/LockController.h"

#include <QCoreApplication>

namespace tirelo {
namespace {

struct Subscription {
    const char* service;
    const char* path;
    const char* interface;
    const char* name;
};

const Subscription sleep{"org.freedesktop.login1", "/org/freedesktop/login1",
                         "org.freedesktop.login1.Manager", "PrepareForSleep"};
const Subscription freedesktopScreenSaver{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                          "org.freedesktop.ScreenSaver", "ActiveChanged"};
const Subscription gnomeScreenSaver{"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver",
                                    "org.gnome.ScreenSaver", "ActiveChanged"};

// The slot is text made by SLOT: renaming a slot without its string still compiles, but the
// connection then fails at run time and returns false.
bool subscribe(QDBusConnection& bus, const Subscription& s, QObject* receiver, const char* slot) {
    if (!bus.isConnected()) return false;
    return bus.connect(s.service, s.path, s.interface, s.name, receiver, slot);
}

void unsubscribe(QDBusConnection& bus, const Subscription& s, QObject* receiver, const char* slot) {
    if (bus.isConnected()) bus.disconnect(s.service, s.path, s.interface, s.name, receiver, slot);
}

}  // namespace

LockController::LockController(QDBusConnection system, QDBusConnection session, std::function<void()> onLock,
                               QObject* parent)
    : QObject(parent), system_(std::move(system)), session_(std::move(session)), onLock_(std::move(onLock)) {
    // The controller is the context: once it is gone, a late quit runs nothing.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { onLock_(); });
    // Each success adds 1: with no system bus and both session subscriptions taken, the count is 0
    // + 1 + 1 = 2.
    subscriptions_ += subscribe(system_, sleep, this, SLOT(prepareForSleep(bool)));
    subscriptions_ += subscribe(session_, freedesktopScreenSaver, this, SLOT(screenSaverActiveChanged(bool)));
    subscriptions_ += subscribe(session_, gnomeScreenSaver, this, SLOT(screenSaverActiveChanged(bool)));
}

LockController::~LockController() {
    // No record is kept of which subscriptions took: disconnecting one that did not merely returns
    // false.
    unsubscribe(system_, sleep, this, SLOT(prepareForSleep(bool)));
    unsubscribe(session_, freedesktopScreenSaver, this, SLOT(screenSaverActiveChanged(bool)));
    unsubscribe(session_, gnomeScreenSaver, this, SLOT(screenSaverActiveChanged(bool)));
}

// false is the resume.
void LockController::prepareForSleep(bool starting) {
    // The callback is run without a test, so it must not be empty.
    if (starting) onLock_();
}

// false is the screen coming back.
void LockController::screenSaverActiveChanged(bool active) {
    // A desktop that emits both screen saver signals runs the callback twice for one lock.
    if (active) onLock_();
}

}  // namespace tirelo
