#include "Tirelo/session/BackgroundWork.h"

#include <utility>

namespace tirelo {

void WorkProgress::annoncer(std::uint64_t fait, std::uint64_t total) {
    total_.store(total, std::memory_order_relaxed);
    fait_.store(fait, std::memory_order_relaxed);
    verifier();
}

void WorkProgress::verifier() const {
    if (arretDemande()) throw WorkCancelled();
}

BackgroundWork::BackgroundWork(Kind genre, bool annulable, std::function<void(WorkProgress&)> travail,
                               std::function<void(std::exception_ptr)> fin)
    : genre_(genre), annulable_(annulable), travail_(std::move(travail)), fin_(std::move(fin)) {
    // A few frames between reads: the bar moves smoothly and the worker is never waited on.
    lecture_.setInterval(40);
    connect(&lecture_, &QTimer::timeout, this, &BackgroundWork::lireLAvancement);
}

BackgroundWork::~BackgroundWork() {
    avancement_.demanderLArret();
    if (worker_.joinable()) worker_.join();
}

void BackgroundWork::demarrer() {
    if (worker_.joinable() || termine_) return;
    lecture_.start();
    worker_ = std::thread([this] {
        std::exception_ptr issue;
        try {
            travail_(avancement_);
        } catch (...) {
            issue = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            issue_ = issue;
            workerFini_ = true;
        }
        fini_.notify_all();
        // The destructor joins this thread first, so the object outlives the call.
        QMetaObject::invokeMethod(this, &BackgroundWork::terminer, Qt::QueuedConnection);
    });
}

void BackgroundWork::annuler() {
    if (!annulable_ || termine_ || avancement_.arretDemande()) return;
    avancement_.demanderLArret();
    Q_EMIT annulationDemandeeChanged();
}

void BackgroundWork::arreter() {
    if (termine_ || avancement_.arretDemande()) return;
    avancement_.demanderLArret();
    Q_EMIT annulationDemandeeChanged();
}

bool BackgroundWork::attendre(std::chrono::milliseconds delai) {
    if (termine_) return true;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!fini_.wait_for(lock, delai, [this] { return workerFini_; })) return false;
    }
    terminer();
    return true;
}

void BackgroundWork::demanderLeVerrouillage(bool manuellement) {
    // A lock asked by the user stays one even when the idle delay asks again.
    verrouillageDemande_ = verrouillageDemande_.value_or(false) || manuellement;
}

void BackgroundWork::lireLAvancement() {
    const std::uint64_t fait = avancement_.fait();
    const std::uint64_t total = avancement_.total();
    if (fait == fait_ && total == total_) return;
    fait_ = fait;
    total_ = total;
    Q_EMIT avancementChanged();
}

void BackgroundWork::terminer() {
    if (termine_) return;
    if (worker_.joinable()) worker_.join();
    termine_ = true;
    lecture_.stop();
    lireLAvancement();
    std::exception_ptr issue;
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        issue = issue_;
    }
    // The end may drop the last holder of this object.
    auto fin = std::move(fin_);
    if (fin) fin(issue);
}

}  // namespace tirelo
