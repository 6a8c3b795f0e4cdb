#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tirelo {

// Thrown inside a piece of work once the main thread asked it to stop; the work's writes are
// undone by the store's scope it runs in.
class WorkCancelled final : public std::exception {
public:
    const char* what() const noexcept override { return "travail annulé"; }
};

// What a worker tells the main thread while it runs, and the main thread's request to stop.
// Shared by both threads: every member is atomic.
class WorkProgress {
public:
    // From the worker: `done` of `total` done (a total of 0: not known yet). Throws WorkCancelled
    // when a stop was asked, so every report is also a point where the work may stop.
    void report(std::uint64_t done, std::uint64_t total);
    // Throws WorkCancelled when a stop was asked.
    void check() const;
    // From the worker, at its point of no return (just before the commit that keeps what it did):
    // throws WorkCancelled when a stop came first; any stop asked afterwards is refused. One
    // atomic step decides which came first.
    void passPointOfNoReturn();

    bool stopRequested() const { return state_.load(std::memory_order_acquire) == stopping; }
    // Asks the work to stop; false when it is past its point of no return and runs to its end.
    bool requestStop();
    std::uint64_t done() const { return done_.load(std::memory_order_relaxed); }
    std::uint64_t total() const { return total_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> total_{0};
    static constexpr int running = 0;
    static constexpr int stopping = 1;
    static constexpr int keeping = 2;  // past the point of no return
    std::atomic<int> state_{running};
};

// A long piece of work over the vault (an import, an export, a restore, attached files, a reset)
// run on a thread of its own, so that the window keeps repainting. The object itself lives on the
// main thread: its progress is the worker's, read again every few frames, and its end is
// delivered there, once: `ended` then `end`. The worker is never joined: it tells its end under
// the mutex and touches nothing of the object afterwards.
class BackgroundWork final : public QObject {
    Q_OBJECT

public:
    enum class Kind {
        sheetImport,
        onePasswordImport,
        backupExport,
        restore,
        attachmentAdding,
        attachmentCopy,
        reset,
        analysis,  // reads only: a lock stops it
        trashRestore,
        relisting  // the whole list read again after a change
    };

    // `job` runs on the worker; `end` on the main thread with nothing when the work ran to its
    // end, a WorkCancelled when it stopped on request, or its failure. Not started yet.
    BackgroundWork(Kind kind, bool cancellable, std::function<void(WorkProgress&)> job,
                   std::function<void(std::exception_ptr)> end, QObject* parent = nullptr);
    // Only the end of its owner meets a worker still running (the program waits for the end
    // before it quits): the worker is asked to stop and waited for, and `end` is not called.
    ~BackgroundWork() override;

    // The end, when it could not be given at construction; before `start`.
    void setEnd(std::function<void(std::exception_ptr)> end) { end_ = std::move(end); }
    void start();

    Kind kind() const { return kind_; }
    bool cancellable() const { return cancellable_; }
    // The progress as last read on the main thread.
    std::uint64_t done() const { return done_; }
    std::uint64_t total() const { return total_; }
    bool cancelRequested() const { return progress_.stopRequested(); }
    // "Annuler" came past the work's point of no return: it was refused, and the work keeps what
    // it did.
    bool cancelRefused() const { return cancelRefused_; }
    bool isFinished() const { return finished_; }

    // Asks the work to stop, when it can be stopped and is not past its point of no return.
    void cancel();

    // The lock asked while the work ran, done once it ends (true: asked by the user).
    const std::optional<bool>& requestedLock() const { return requestedLock_; }
    void requestLock(bool manually);

Q_SIGNALS:
    void progressChanged();
    void cancelRequestedChanged();

private:
    void readProgress();
    void finish();

    const Kind kind_;
    const bool cancellable_;
    std::function<void(WorkProgress&)> work_;
    std::function<void(std::exception_ptr)> end_;
    WorkProgress progress_;
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    bool started_ = false;
    bool finished_ = false;
    bool cancelRefused_ = false;
    std::optional<bool> requestedLock_;
    QTimer poll_;

    // The worker's outcome, handed over under the mutex.
    std::mutex mutex_;
    std::condition_variable workerEnded_;
    bool workerDone_ = false;
    std::exception_ptr outcome_;
};

}  // namespace tirelo
