#pragma once

#include <QDBusConnection>
#include <QObject>
#include <functional>

namespace tirelo {

// Locks the vault when the program is about to quit, when the machine is about to sleep
// (logind's PrepareForSleep(true) on the system bus) and when the screen locks (ActiveChanged(true)
// of the freedesktop and GNOME screen savers on the session bus). A bus that is not there is
// skipped silently. Main thread only; the registrations end with the controller.
class LockController final : public QObject {
    Q_OBJECT

public:
    // `system` carries logind, `session` the screen savers; tests pass one private bus for both.
    LockController(QDBusConnection system, QDBusConnection session, std::function<void()> onLock,
                   QObject* parent = nullptr);
    ~LockController() override;

    // The D-Bus subscriptions that took, in registration order (at most three).
    int subscriptions() const { return subscriptions_; }

private Q_SLOTS:
    void prepareForSleep(bool starting);
    void screenSaverActiveChanged(bool active);

private:
    QDBusConnection system_;
    QDBusConnection session_;
    std::function<void()> onLock_;
    int subscriptions_ = 0;
};

}  // namespace tirelo
