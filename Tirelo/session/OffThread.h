#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "TireloCore/base/Bytes.h"

namespace tirelo {

// What a computation run off the event loop gave: its value, or what it threw.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// Tens of thousands of entries or cards take longer than a frame to overwrite and free: a worker
// that owns them does it.
template <class T>
void freeOnWorker(std::shared_ptr<T> gone) {
    QThreadPool::globalInstance()->start([gone = std::move(gone)]() mutable { gone.reset(); });
}

// Work over a long list cut into parts that any thread may take, each run once: the one that needs
// it over takes parts too, then waits for those taken elsewhere, so that a pool busy elsewhere
// slows it down but never holds it. `part` must not throw.
class SharedParts {
public:
    SharedParts(std::size_t parts, std::function<void(std::size_t)> part)
        : part_(std::move(part)), parts_(parts) {}
    // Runs parts until none is left to take.
    void take();
    // take(), then waits until every part taken elsewhere has run.
    void finish();
    // Has `threads` tasks of the global pool take parts too (no more than there are parts).
    static void shareOut(const std::shared_ptr<SharedParts>& shared, std::size_t threads);

private:
    const std::function<void(std::size_t)> part_;
    const std::size_t parts_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable ended_;
    std::size_t done_ = 0;
};

// Runs `part(i)` for each i below `parts`, shared between the pool's threads and the calling one,
// and returns once every part has run: work over a long list that must be over before the caller
// goes on (texts overwritten before a lock says it is locked).
void runInParts(std::size_t parts, const std::function<void(std::size_t)>& part);

namespace detail {
void wipeAndFreeOnWorker(std::shared_ptr<void> gone, std::shared_ptr<SharedParts> wipe);
}

// What leaves the session's lists holding decrypted texts, too long to overwrite and free within a
// frame: a worker overwrites it, `wipePart(*gone, i)` for each i below `parts`, then frees it. Until
// it is overwritten, `finishHandedWipes` finds it.
template <class T, class WipePart>
void wipeAndFreeOnWorker(std::shared_ptr<T> gone, std::size_t parts, WipePart wipePart) {
    T* const held = gone.get();
    auto wipe = std::make_shared<SharedParts>(parts, [held, wipePart](std::size_t i) { wipePart(*held, i); });
    detail::wipeAndFreeOnWorker(std::move(gone), std::move(wipe));
}

// Returns once everything handed to `wipeAndFreeOnWorker` is overwritten: what no worker has taken
// yet is overwritten here and by the pool's free threads. A lock calls it before it says it is
// locked, so that no worker left behind still holds a readable text.
void finishHandedWipes();

// The pool of the heavy computations off the event loop: key derivations (256 MiB each) and the
// checks that read whole backup archives. One thread: they run one at a time, in the order asked,
// whichever view or operation asked them. Its end waits for the one running.
inline QThreadPool& heavyWorkPool() {
    struct OneThread {
        QThreadPool pool;
        OneThread() {
            pool.setMaxThreadCount(1);
            // Its thread ends once idle, with what the crypto library keeps per thread, well
            // before the program's own end.
            pool.setExpiryTimeout(0);
        }
    };
    static OneThread one;
    return one.pool;
}

// Starts `work` on heavyWorkPool() and hands its Outcome to `then` on `context`'s thread,
// through the queued signal of a watcher owned by `context`: `then` never runs once `context` is
// gone. `work` must be a pure computation (key derivation): it owns what it reads and touches no
// state of the main thread.
template <class Work, class Then>
void runOffThread(QObject* context, Work work, Then then) {
    using T = std::invoke_result_t<Work&>;
    using Shared = std::shared_ptr<Outcome<T>>;
    auto promise = std::make_shared<QPromise<Shared>>();
    auto* watcher = new QFutureWatcher<Shared>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, then = std::move(then)]() mutable {
                         Shared outcome = watcher->future().resultCount() ? watcher->result() : Shared();
                         watcher->deleteLater();
                         if (!outcome) outcome = std::make_shared<Outcome<T>>();
                         then(std::move(*outcome));
                     });
    watcher->setFuture(promise->future());
    promise->start();
    heavyWorkPool().start([promise, work = std::move(work)]() mutable {
        auto outcome = std::make_shared<Outcome<T>>();
        try {
            outcome->value.emplace(inScrubbedFrames(work));
        } catch (...) {
            outcome->error = std::current_exception();
        }
        promise->addResult(std::move(outcome));
        promise->finish();
    });
}

}  // namespace tirelo
