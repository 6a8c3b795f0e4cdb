/*
 * Runs one piece of work on a thread of its own and hands its outcome, an exception or none, to
 * the end callback once. The worker writes its progress to atomics that a timer reads, stores its
 * outcome under the mutex, then queues terminer; attendre may run terminer sooner. Stopping is
 * cooperative: the work must call annoncer or verifier, which throw once a stop was asked.
 */
#include "Tirelo/session/TravailDeFond.h"

#include <utility>

namespace tirelo {

void Avancement::annoncer(std::uint64_t fait, std::uint64_t total) {
    total_.store(total, std::memory_order_relaxed);
    fait_.store(fait, std::memory_order_relaxed);
    verifier();
}

void Avancement::verifier() const {
    if (arretDemande()) throw TravailAnnule();
}

TravailDeFond::TravailDeFond(Genre genre, bool annulable, std::function<void(Avancement&)> travail,
                             std::function<void(std::exception_ptr)> fin)
    : genre_(genre), annulable_(annulable), travail_(std::move(travail)), fin_(std::move(fin)) {
    // A few frames between reads: the bar moves smoothly and the worker is never waited on.
    lecture_.setInterval(40);
    connect(&lecture_, &QTimer::timeout, this, &TravailDeFond::lireLAvancement);
}

TravailDeFond::~TravailDeFond() {
    // Asked before the join, which waits until the work next checks; the end callback is not
    // called from here.
    avancement_.demanderLArret();
    if (worker_.joinable()) worker_.join();
}

void TravailDeFond::demarrer() {
    // One start per object: a second call finds the thread joinable or the work over.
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
        QMetaObject::invokeMethod(this, &TravailDeFond::terminer, Qt::QueuedConnection);
    });
}

void TravailDeFond::annuler() {
    // Unlike arreter, refuses when the work is not cancellable.
    if (!annulable_ || termine_ || avancement_.arretDemande()) return;
    avancement_.demanderLArret();
    Q_EMIT annulationDemandeeChanged();
}

void TravailDeFond::arreter() {
    if (termine_ || avancement_.arretDemande()) return;
    avancement_.demanderLArret();
    Q_EMIT annulationDemandeeChanged();
}

bool TravailDeFond::attendre(std::chrono::milliseconds delai) {
    if (termine_) return true;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers a worker that ended before the wait began; on a time-out the work
        // goes on.
        if (!fini_.wait_for(lock, delai, [this] { return workerFini_; })) return false;
    }
    // The queued call comes later and finds termine_ set.
    terminer();
    return true;
}

void TravailDeFond::demanderLeVerrouillage(bool manuellement) {
    // A lock asked by the user stays one even when the idle delay asks again.
    verrouillageDemande_ = verrouillageDemande_.value_or(false) || manuellement;
}

void TravailDeFond::lireLAvancement() {
    const std::uint64_t fait = avancement_.fait();
    const std::uint64_t total = avancement_.total();
    if (fait == fait_ && total == total_) return;
    fait_ = fait;
    total_ = total;
    Q_EMIT avancementChanged();
}

void TravailDeFond::terminer() {
    if (termine_) return;
    if (worker_.joinable()) worker_.join();
    termine_ = true;
    lecture_.stop();
    // The timer is stopped, so the last figures are read here.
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
