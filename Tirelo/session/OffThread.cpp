#include "Tirelo/session/OffThread.h"

#include <algorithm>
#include <vector>

namespace tirelo {

void SharedParts::take() {
    std::size_t ran = 0;
    for (std::size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < parts_; ++ran) part_(i);
    if (ran == 0) return;
    const std::lock_guard<std::mutex> guard(mutex_);
    done_ += ran;
    if (done_ == parts_) ended_.notify_all();
}

void SharedParts::finish() {
    take();
    std::unique_lock<std::mutex> lock(mutex_);
    ended_.wait(lock, [this] { return done_ == parts_; });
}

void SharedParts::shareOut(const std::shared_ptr<SharedParts>& shared, std::size_t threads) {
    QThreadPool& pool = *QThreadPool::globalInstance();
    const std::size_t left = shared->parts_ - std::min(shared->parts_, shared->next_.load());
    threads = std::min({threads, left, static_cast<std::size_t>(std::max(pool.maxThreadCount(), 1))});
    // A task that comes once every part is taken runs none: what the parts read may be gone.
    for (std::size_t k = 0; k < threads; ++k)
        pool.start([shared] { inScrubbedFrames([&shared] { shared->take(); }); });
}

void runInParts(std::size_t parts, const std::function<void(std::size_t)>& part) {
    if (parts <= 1) {
        if (parts == 1) part(0);
        return;
    }
    auto shared = std::make_shared<SharedParts>(parts, [&part](std::size_t i) { part(i); });
    SharedParts::shareOut(shared, parts - 1);
    shared->finish();
}

namespace {

// The wipes handed to workers and not over yet. Never destroyed: a worker may still end one as
// the program's statics go.
struct Handed {
    std::mutex mutex;
    std::vector<std::shared_ptr<SharedParts>> wipes;
};
Handed& handed() {
    static Handed* const all = new Handed;
    return *all;
}

}  // namespace

namespace detail {

void wipeAndFreeOnWorker(std::shared_ptr<void> gone, std::shared_ptr<SharedParts> wipe) {
    Handed& all = handed();
    {
        const std::lock_guard<std::mutex> guard(all.mutex);
        all.wipes.push_back(wipe);
    }
    // The worker owns what goes: freed once every part, wherever it ran, is over.
    QThreadPool::globalInstance()->start([gone = std::move(gone), wipe = std::move(wipe)]() mutable {
        wipe->finish();
        {
            Handed& all = handed();
            const std::lock_guard<std::mutex> guard(all.mutex);
            all.wipes.erase(std::find(all.wipes.begin(), all.wipes.end(), wipe));
        }
        gone.reset();
    });
}

}  // namespace detail

void finishHandedWipes() {
    std::vector<std::shared_ptr<SharedParts>> pending;
    {
        Handed& all = handed();
        const std::lock_guard<std::mutex> guard(all.mutex);
        pending = all.wipes;
    }
    for (const std::shared_ptr<SharedParts>& wipe : pending)
        SharedParts::shareOut(wipe, static_cast<std::size_t>(-1));
    for (const std::shared_ptr<SharedParts>& wipe : pending) wipe->finish();
}

}  // namespace tirelo
