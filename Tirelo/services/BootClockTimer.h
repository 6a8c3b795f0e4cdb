#pragma once

#include <QObject>
#include <chrono>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace tirelo {

// A one-shot timer on the clock that keeps counting while the machine is suspended
// (CLOCK_BOOTTIME): a wait of one minute ends one minute after it started, sleep included.
class BootClockTimer final : public QObject {
    Q_OBJECT
public:
    explicit BootClockTimer(QObject* parent = nullptr);
    ~BootClockTimer() override;

    // (Re)starts the wait; false when the system refused the timer.
    bool start(std::chrono::nanoseconds duration);
    void stop();
    bool isActive() const { return active_; }

Q_SIGNALS:
    void timeout();

private:
    void expired();

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    // Only when the system gives no timer descriptor: a monotonic timer is still better than none.
    QTimer* fallback_ = nullptr;
    bool active_ = false;
};

}  // namespace tirelo
