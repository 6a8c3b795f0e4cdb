/*
 * Runs the waits for a vault header to arrive through the cloud gate, as chains of steps on the
 * event loop. Each operation creates a task, and each of its loops asks the gate to wait, then
 * decides from the store, the gate or the session whether to go round again. The header loops add
 * a short pause before they read the store. Steps reach the task through a plain pointer and the
 * session through a QPointer, so the holder of the returned or stored handle decides how long a
 * wait lives. The session's stage is read again after each wait that may change it.
 */
#include "Tirelo/session/VaultSessionCloud.h"

#include <time.h>

#include <QFutureWatcher>
#include <QTimer>
#include <algorithm>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionMessages.h"

namespace tirelo {
namespace {

// CLOCK_BOOTTIME keeps counting while the machine sleeps.
class SystemWaitClock final : public WaitClock {
public:
    std::chrono::nanoseconds maintenant() const override {
        timespec now{};
        clock_gettime(CLOCK_BOOTTIME, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }
    void dormir(std::chrono::milliseconds duree, QObject* context,
                std::function<void()> then) const override {
        // Qt drops the timer when `context` is destroyed, so a sleeping task that goes away takes
        // its next step with it.
        QTimer::singleShot(duree, Qt::PreciseTimer, context, std::move(then));
    }
};

// Three answers: true, false, or none when the store threw, so that a caller can tell an
// unreadable store from an empty one.
std::optional<bool> headerInStore(const VaultSession& session) {
    try {
        return session.store()->loadHeader().has_value();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

const WaitClock& WaitClock::systeme() {
    static const SystemWaitClock horloge;
    return horloge;
}

// --- The task ----------------------------------------------------------------------------------

struct CooperativeTaskDeleter {
    // Runs when the last handle goes. Inside a step, `executer` still has to lower its counter on
    // this object, so the deletion is left to the event loop; otherwise it happens at once.
    void operator()(CooperativeTask* tache) const {
        // No step runs after the last holder let go.
        tache->detruireApres_ = true;
        if (tache->enCours_ > 0)
            tache->deleteLater();
        else
            delete tache;
    }
};

// The task keeps a reference to the clock, which must outlive it.
std::shared_ptr<CooperativeTask> CooperativeTask::creer(const WaitClock& horloge) {
    return std::shared_ptr<CooperativeTask>(new CooperativeTask(horloge), CooperativeTaskDeleter{});
}

CooperativeTask::~CooperativeTask() = default;

// Every continuation passes through here, so a step that comes due after the end or after the last
// handle went is dropped. The count covers a step that releases its own task.
void CooperativeTask::executer(const std::function<void()>& etape) {
    if (detruireApres_ || terminee_) return;
    ++enCours_;
    etape();
    --enCours_;
}

void CooperativeTask::attendre(QFuture<bool> future, std::function<void(bool)> suite) {
    auto* watcher = new QFutureWatcher<bool>(this);
    // Connected before `setFuture`, so that a future already finished is still reported.
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, suite = std::move(suite)] {
        const QFuture<bool> done = watcher->future();
        // The result is read only once one is known to exist: a cancelled or empty future answers
        // false.
        const bool answer = !done.isCanceled() && done.resultCount() > 0 && done.result();
        watcher->deleteLater();
        executer([&] { suite(answer); });
    });
    watcher->setFuture(future);
}

void CooperativeTask::dormir(std::chrono::milliseconds duree, std::function<void()> suite) {
    horloge_.dormir(duree, this, [this, suite = std::move(suite)] { executer(suite); });
}

void CooperativeTask::terminer() {
    if (terminee_) return;
    terminee_ = true;
    Q_EMIT terminee();
}

namespace cloud {
namespace {

using TaskHandle = std::shared_ptr<CooperativeTask>;

// The loop of the header wait, run inside `tache`; `fin` gets the answer.
void attendreUnEnTeteDans(CooperativeTask* tache, QPointer<VaultSession> session,
                          std::shared_ptr<CloudImportGate> gate, std::chrono::nanoseconds deadline,
                          std::function<void(bool)> fin) {
    // What is left of one fixed deadline, never below zero. Rounding up keeps the last fraction:
    // 0.4 ms left asks for 1 ms, not for no wait at all.
    const auto left = std::max(std::chrono::nanoseconds(0), deadline - tache->horloge().maintenant());
    tache->attendre(gate->waitForImport(std::chrono::ceil<std::chrono::milliseconds>(left)), [=](bool) {
        // The gate's answer is ignored, only the store decides. The pause also keeps a gate that
        // answers at once from turning this into a busy loop.
        tache->dormir(pause, [=] {
            if (!session) return fin(false);
            // Read before the gate, the deadline and the cancellation, so a header that came
            // during the last wait still counts. A failed read is just another round.
            if (headerInStore(*session).value_or(false)) return fin(true);
            if (!gate->isActive()) return fin(false);
            if (tache->horloge().maintenant() >= deadline || tache->isCancelled()) return fin(false);
            attendreUnEnTeteDans(tache, session, gate, deadline, fin);
        });
    });
}

// Starts the header wait in `tache`: answers at once without a wait to make.
void commencerLAttente(CooperativeTask* tache, VaultSession& session, std::function<void(bool)> fin) {
    if (enTetePresent(session)) return fin(true);
    const std::shared_ptr<CloudImportGate> gate = session.cloud();
    if (!gate || !gate->isActive()) return fin(false);
    // Set once for all the rounds: repeated waits share a single guard delay.
    const auto deadline = tache->horloge().maintenant() + session.delaiDeGarde();
    if (tache->isCancelled()) return fin(false);
    attendreUnEnTeteDans(tache, QPointer<VaultSession>(&session), gate, deadline, std::move(fin));
}

// One round of the watch. It has no deadline: it goes on until a header comes, the gate turns
// inactive, the session goes or leaves the first run, or the task is cancelled.
void surveiller(CooperativeTask* tache, QPointer<VaultSession> session,
                std::shared_ptr<CloudImportGate> gate) {
    if (tache->isCancelled() || !session || session->stage() != VaultSession::Stage::firstRun) {
        tache->terminer();
        return;
    }
    tache->attendre(gate->waitForImport(session->delaiDeGarde()), [=](bool) {
        tache->dormir(pause, [=] {
            if (!session) return tache->terminer();
            if (headerInStore(*session).value_or(false)) {
                tache->terminer();
                // The stage may have moved on during the wait; only a first run becomes locked.
                if (session->stage() == VaultSession::Stage::firstRun) {
                    session->setStage(VaultSession::Stage::locked);
                    // This may drop the last handle from inside a step, which the deleter allows
                    // for.
                    session->setTacheDeReprise(nullptr);
                }
                return;
            }
            if (!gate->isActive()) {
                tache->terminer();
                session->setTacheDeReprise(nullptr);
                return;
            }
            surveiller(tache, session, gate);
        });
    });
}

// `appel` counts from 1 and each wait gets the full delay. With a limit of 5, a fifth "still under
// way" answers false; any earlier end of the import answers true.
void synchroniser(CooperativeTask* tache, QPointer<VaultSession> session,
                  std::shared_ptr<CloudImportGate> gate, std::chrono::milliseconds delai, int appel,
                  std::function<void(bool)> fin) {
    tache->attendre(gate->waitForImport(delai), [=](bool enCours) {
        if (!enCours) return fin(true);
        if (appel >= appelsDeSynchronisation) return fin(false);
        synchroniser(tache, session, gate, delai, appel + 1, fin);
    });
}

// The answer, then the end of the task.
std::function<void(bool)> answerThenEnd(CooperativeTask* tache, std::function<void(bool)> fin) {
    // Holds a plain pointer: a shared handle kept in the task's own steps would keep it alive
    // after its holder let go.
    return [tache, fin = std::move(fin)](bool answer) {
        tache->terminer();
        if (fin) fin(answer);
    };
}

}  // namespace

bool enTetePresent(const VaultSession& session) { return headerInStore(session).value_or(false); }

std::shared_ptr<CooperativeTask> attendreUnEnTete(VaultSession& session, std::function<void(bool)> fin,
                                                  const WaitClock& horloge) {
    TaskHandle tache = CooperativeTask::creer(horloge);
    // `fin` may run here, before the caller has the handle, when a header is present or no gate is
    // active.
    commencerLAttente(tache.get(), session, answerThenEnd(tache.get(), std::move(fin)));
    return tache;
}

std::shared_ptr<CooperativeTask> reprendreApresLeNuage(VaultSession& session, std::function<void()> fin,
                                                       const WaitClock& horloge) {
    TaskHandle tache = CooperativeTask::creer(horloge);
    CooperativeTask* t = tache.get();
    auto done = [t, fin] {
        t->terminer();
        if (fin) fin();
    };
    if (session.stage() != VaultSession::Stage::waitingForCloud) {
        done();
        return tache;
    }
    QPointer<VaultSession> weak(&session);
    const WaitClock* clock = &horloge;
    commencerLAttente(t, session, [weak, done, clock](bool) {
        // If the user went on without waiting, the stage has already changed and this late answer
        // alters nothing.
        if (weak && weak->stage() == VaultSession::Stage::waitingForCloud) {
            const std::optional<bool> header = headerInStore(*weak);
            // An unreadable store may hold a vault, so it leads to the locked stage with a
            // message, not to a first run.
            if (!header) {
                weak->setStage(VaultSession::Stage::locked);
                weak->setErrorMessage(std::string(messages::readFailure));
            } else {
                weak->setStage(*header ? VaultSession::Stage::locked : VaultSession::Stage::firstRun);
            }
            if (weak->stage() == VaultSession::Stage::firstRun) surveillerLeNuage(*weak, *clock);
        }
        done();
    });
    return tache;
}

void continuerSansAttendre(VaultSession& session, const WaitClock& horloge) {
    if (session.stage() != VaultSession::Stage::waitingForCloud) return;
    // The stage comes first: the watch ends at once in any stage but the first run.
    session.setStage(VaultSession::Stage::firstRun);
    surveillerLeNuage(session, horloge);
}

void surveillerLeNuage(VaultSession& session, const WaitClock& horloge) {
    const std::shared_ptr<CloudImportGate> gate = session.cloud();
    if (!gate || !gate->isActive()) return;
    // A watch that ended or was cancelled no longer watches anything.
    if (auto* running = qobject_cast<CooperativeTask*>(session.tacheDeReprise().get());
        running && running->estEnCours())
        return;
    // A handle of another kind of task is left in place.
    if (session.tacheDeReprise() && !qobject_cast<CooperativeTask*>(session.tacheDeReprise().get())) return;
    TaskHandle tache = CooperativeTask::creer(horloge);
    CooperativeTask* t = tache.get();
    // The session becomes the only owner before the first round, which then works on `t`.
    session.setTacheDeReprise(std::move(tache));
    surveiller(t, QPointer<VaultSession>(&session), gate);
}

std::shared_ptr<CooperativeTask> attendreLaSynchronisation(VaultSession& session,
                                                           std::function<void(bool)> fin,
                                                           const WaitClock& horloge) {
    TaskHandle tache = CooperativeTask::creer(horloge);
    auto answer = answerThenEnd(tache.get(), std::move(fin));
    const std::shared_ptr<CloudImportGate> gate = session.cloud();
    if (!gate) {
        answer(true);
        return tache;
    }
    synchroniser(tache.get(), QPointer<VaultSession>(&session), gate, session.delaiDeGarde(), 1,
                 std::move(answer));
    return tache;
}

}  // namespace cloud
}  // namespace tirelo
