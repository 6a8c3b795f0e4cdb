#include "Tirelo/session/BackgroundWork.h"

#include <thread>
#include <utility>

#include "TireloCore/base/Bytes.h"

namespace tirelo {

void WorkProgress::report(std::uint64_t done, std::uint64_t total) {
    total_.store(total, std::memory_order_relaxed);
    done_.store(done, std::memory_order_relaxed);
    check();
}

void WorkProgress::check() const {
    if (stopRequested()) throw WorkCancelled();
}

void WorkProgress::passPointOfNoReturn() {
    int expected = running;
    if (state_.compare_exchange_strong(expected, keeping, std::memory_order_acq_rel)) return;
    if (expected == stopping) throw WorkCancelled();
}

bool WorkProgress::requestStop() {
    int expected = running;
    if (state_.compare_exchange_strong(expected, stopping, std::memory_order_acq_rel)) return true;
    return expected == stopping;
}

BackgroundWork::BackgroundWork(Kind kind, bool cancellable, std::function<void(WorkProgress&)> job,
                               std::function<void(std::exception_ptr)> end, QObject* parent)
    : QObject(parent), kind_(kind), cancellable_(cancellable), work_(std::move(job)), end_(std::move(end)) {
    // A few frames between reads: the bar moves smoothly and the worker is never waited on.
    poll_.setInterval(40);
    connect(&poll_, &QTimer::timeout, this, &BackgroundWork::readProgress);
}

BackgroundWork::~BackgroundWork() {
    progress_.requestStop();
    if (!started_) return;
    std::unique_lock<std::mutex> lock(mutex_);
    workerEnded_.wait(lock, [this] { return workerDone_; });
}

void BackgroundWork::start() {
    if (started_) return;
    started_ = true;
    poll_.start();
    std::thread([this] {
        std::exception_ptr outcome;
        try {
            inScrubbedFrames([this] { work_(progress_); });
        } catch (...) {
            outcome = std::current_exception();
        }
        // Posted while the object surely lives: its destructor waits for the flag set after.
        QMetaObject::invokeMethod(this, &BackgroundWork::finish, Qt::QueuedConnection);
        const std::lock_guard<std::mutex> guard(mutex_);
        outcome_ = outcome;
        workerDone_ = true;
        workerEnded_.notify_all();
    }).detach();
}

void BackgroundWork::cancel() {
    if (!cancellable_ || finished_ || progress_.stopRequested() || cancelRefused_) return;
    if (!progress_.requestStop()) cancelRefused_ = true;
    Q_EMIT cancelRequestedChanged();
}

void BackgroundWork::requestLock(bool manually) {
    // A lock asked by the user stays one even when the idle delay asks again.
    requestedLock_ = requestedLock_.value_or(false) || manually;
}

void BackgroundWork::readProgress() {
    const std::uint64_t done = progress_.done();
    const std::uint64_t total = progress_.total();
    if (done == done_ && total == total_) return;
    done_ = done;
    total_ = total;
    Q_EMIT progressChanged();
}

void BackgroundWork::finish() {
    if (finished_) return;
    std::exception_ptr outcome;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Posted just before the worker's last step: that step is a moment away.
        workerEnded_.wait(lock, [this] { return workerDone_; });
        outcome = outcome_;
    }
    finished_ = true;
    poll_.stop();
    readProgress();
    auto end = std::move(end_);
    if (end) end(outcome);
}

}  // namespace tirelo
