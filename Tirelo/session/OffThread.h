#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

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
            outcome->value.emplace(work());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        promise->addResult(std::move(outcome));
        promise->finish();
    });
}

}  // namespace tirelo
