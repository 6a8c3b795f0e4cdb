#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

#include "Tirelo/session/CancellableTask.h"

namespace tirelo {

class VaultSession;

// The clock of the cloud waits: one that keeps counting while the machine sleeps, and a sleep on
// the main thread's event loop. Tests give one that runs instantly.
class WaitClock {
public:
    virtual ~WaitClock() = default;
    virtual std::chrono::nanoseconds maintenant() const = 0;
    // Runs `then` on `context`'s thread after `duree`, unless `context` is gone by then.
    virtual void dormir(std::chrono::milliseconds duree, QObject* context,
                        std::function<void()> then) const = 0;

    static const WaitClock& systeme();
};

// A task of the main thread that runs between waits, with cooperative cancellation: `cancel`
// only raises a flag that the task reads at its checks. Destroying the task ends it at once: its
// pending steps are bound to it. Shared by the cloud waits and the restore; as the session's
// cloud watch, its cancellation is the watch's `cancel`.
class CooperativeTask final : public CancellableTask {
    Q_OBJECT

public:
    // Destroyed later when the last holder lets go inside one of its own steps.
    static std::shared_ptr<CooperativeTask> creer(const WaitClock& horloge = WaitClock::systeme());
    ~CooperativeTask() override;

    bool estTerminee() const { return terminee_; }
    // Neither finished nor cancelled.
    bool estEnCours() const { return !terminee_ && !isCancelled(); }

    const WaitClock& horloge() const { return horloge_; }

    // The next step once `future` settles, with its answer (false when it was cancelled).
    void attendre(QFuture<bool> future, std::function<void(bool)> suite);
    // The next step after `duree`; a cancellation does not cut the sleep short.
    void dormir(std::chrono::milliseconds duree, std::function<void()> suite);
    // Marks the end; emits `terminee` once.
    void terminer();

Q_SIGNALS:
    void terminee();

private:
    explicit CooperativeTask(const WaitClock& horloge) : horloge_(horloge) {}
    void executer(const std::function<void()>& etape);

    const WaitClock& horloge_;
    bool terminee_ = false;
    int enCours_ = 0;  // steps running now
    bool detruireApres_ = false;
    friend struct CooperativeTaskDeleter;
};

// Waiting for a copy of the vault from the cloud. Every operation runs on the main thread; the
// asynchronous ones run as a task and call `fin` with their answer unless the task is destroyed
// first. Without a cloud gate they answer at once.
namespace cloud {

// The store answers a header; a read failure counts as none.
bool enTetePresent(const VaultSession& session);

// Whether a header is in the store now, or arrives before the guard delay runs out while the gate
// stays active.
std::shared_ptr<CooperativeTask> attendreUnEnTete(VaultSession& session, std::function<void(bool)> fin,
                                                  const WaitClock& horloge = WaitClock::systeme());

// The waiting screen's start task: leaves the waiting stage for the stage the store implies.
std::shared_ptr<CooperativeTask> reprendreApresLeNuage(VaultSession& session, std::function<void()> fin = {},
                                                       const WaitClock& horloge = WaitClock::systeme());

// "Je n'attends aucun tirelo, créer maintenant": first run at once, and the watch.
void continuerSansAttendre(VaultSession& session, const WaitClock& horloge = WaitClock::systeme());

// Starts the watch that turns the first-run stage into the locked one when a header arrives,
// unless there is no active gate or a watch is still running (a finished or cancelled one counts
// as none). Its handle is the session's `tacheDeReprise`; dropping it ends the watch.
void surveillerLeNuage(VaultSession& session, const WaitClock& horloge = WaitClock::systeme());

// The restore's wait: true when the store may be declared complete, false after five waits that
// all said an import is still under way.
std::shared_ptr<CooperativeTask> attendreLaSynchronisation(VaultSession& session,
                                                           std::function<void(bool)> fin,
                                                           const WaitClock& horloge = WaitClock::systeme());

inline constexpr std::chrono::milliseconds pause{100};
inline constexpr int appelsDeSynchronisation = 5;

}  // namespace cloud
}  // namespace tirelo
