/*
 * Wraps a timerfd as a Qt object: start() arms the descriptor, a socket notifier reports it
 * readable on the event loop, and expired() turns that into one timeout() signal. When no
 * descriptor could be created, a QTimer takes its place behind the same methods. Both ways share
 * active_, which is cleared before the signal so that a slot may call start() again.
 */
#include "Tirelo/services/BootClockTimer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdint>

namespace tirelo {

BootClockTimer::BootClockTimer(QObject* parent) : QObject(parent) {
    fd_ = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) {
        fallback_ = new QTimer(this);
        fallback_->setSingleShot(true);
        fallback_->setTimerType(Qt::PreciseTimer);
        connect(fallback_, &QTimer::timeout, this, [this] {
            active_ = false;
            Q_EMIT timeout();
        });
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { expired(); });
}

BootClockTimer::~BootClockTimer() {
    // The notifier goes before the descriptor it watches is closed.
    notifier_.reset();
    if (fd_ >= 0) close(fd_);
}

bool BootClockTimer::start(std::chrono::nanoseconds duration) {
    if (fallback_) {
        // Rounded up, so that 1.2 ms waits 2 ms rather than ending early.
        fallback_->start(std::chrono::ceil<std::chrono::milliseconds>(duration));
        active_ = true;
        return true;
    }
    // A zero value would disarm the timer: the shortest wait is one nanosecond.
    const std::int64_t ns = std::max<std::int64_t>(duration.count(), 1);
    itimerspec spec{};
    // 1.5 s is split into 1 second and 500,000,000 nanoseconds.
    spec.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    spec.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    if (timerfd_settime(fd_, 0, &spec, nullptr) != 0) return false;
    active_ = true;
    return true;
}

void BootClockTimer::stop() {
    if (fallback_) fallback_->stop();
    if (fd_ >= 0) {
        itimerspec spec{};
        timerfd_settime(fd_, 0, &spec, nullptr);
    }
    active_ = false;
}

void BootClockTimer::expired() {
    std::uint64_t count = 0;
    // Reading takes the expiry count, without which the notifier would fire again. A timer stopped
    // or restarted meanwhile has nothing to read, and the call returns at once.
    if (read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return;
    if (!active_) return;
    active_ = false;
    Q_EMIT timeout();
}

}  // namespace tirelo
