#include "Tirelo/session/BackgroundWork.h"

#include <utility>

namespace tirelo {

void WorkProgress::report(std::uint64_t done, std::uint64_t total) {
    total_.store(total, std::memory_order_relaxed);
    done_.store(done, std::memory_order_relaxed);
    check();
}

void WorkProgress::check() const {
    if (stopRequested()) throw WorkCancelled();
}

BackgroundWork::BackgroundWork(Kind kind, bool cancellable, std::function<void(WorkProgress&)> job,
                               std::function<void(std::exception_ptr)> end)
    : kind_(kind), cancellable_(cancellable), work_(std::move(job)), end_(std::move(end)) {
    // A few frames between reads: the bar moves smoothly and the worker is never waited on.
    poll_.setInterval(40);
    connect(&poll_, &QTimer::timeout, this, &BackgroundWork::readProgress);
}

BackgroundWork::~BackgroundWork() {
    progress_.requestStop();
    if (worker_.joinable()) worker_.join();
}

void BackgroundWork::start() {
    if (worker_.joinable() || finished_) return;
    poll_.start();
    worker_ = std::thread([this] {
        std::exception_ptr outcome;
        try {
            work_(progress_);
        } catch (...) {
            outcome = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            outcome_ = outcome;
            workerDone_ = true;
        }
        workerEnded_.notify_all();
        // The destructor joins this thread first, so the object outlives the call.
        QMetaObject::invokeMethod(this, &BackgroundWork::finish, Qt::QueuedConnection);
    });
}

void BackgroundWork::cancel() {
    if (!cancellable_ || finished_ || progress_.stopRequested()) return;
    progress_.requestStop();
    Q_EMIT cancelRequestedChanged();
}

void BackgroundWork::stop() {
    if (finished_ || progress_.stopRequested()) return;
    progress_.requestStop();
    Q_EMIT cancelRequestedChanged();
}

bool BackgroundWork::wait(std::chrono::milliseconds timeout) {
    if (finished_) return true;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!workerEnded_.wait_for(lock, timeout, [this] { return workerDone_; })) return false;
    }
    finish();
    return true;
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
    if (worker_.joinable()) worker_.join();
    finished_ = true;
    poll_.stop();
    readProgress();
    std::exception_ptr outcome;
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        outcome = outcome_;
    }
    // The end may drop the last holder of this object.
    auto end = std::move(end_);
    if (end) end(outcome);
}

}  // namespace tirelo
