#include "Tirelo/session/VaultSessionWork.h"

#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionMessages.h"

namespace tirelo::work {

bool start(VaultSession& session, BackgroundWork::Kind kind, bool cancellable,
           std::function<void(WorkProgress&)> job, std::function<void(std::exception_ptr)> whenEnded) {
    if (refuseWhileRunning(session)) return false;
    QPointer<VaultSession> weak(&session);
    auto end = [weak, whenEnded = std::move(whenEnded)](std::exception_ptr outcome) {
        if (!weak) return;
        VaultSession& s = *weak;
        const std::shared_ptr<BackgroundWork> held = s.travail();
        const bool lockAfter = held && held->requestedLock().has_value();
        const bool manually = lockAfter && held->requestedLock().value_or(false);
        s.setTravail(nullptr);
        if (whenEnded) whenEnded(outcome);
        if (lockAfter && s.stage() == VaultSession::Stage::unlocked) access::lock(s, manually);
    };
    // Deleted later once ended: its end is delivered from inside it.
    std::shared_ptr<BackgroundWork> work(
        new BackgroundWork(kind, cancellable, std::move(job), std::move(end)), [](BackgroundWork* t) {
            if (t->isFinished())
                t->deleteLater();
            else
                delete t;
        });
    session.setTravail(work);
    work->start();
    return true;
}

bool refuseWhileRunning(VaultSession& session) {
    if (!session.travail()) return false;
    session.setErrorMessage(std::string(messages::travailEnCours));
    return true;
}

void cancel(VaultSession& session) {
    if (const std::shared_ptr<BackgroundWork>& work = session.travail()) work->cancel();
}

bool isCancelled(const std::exception_ptr& outcome) {
    if (!outcome) return false;
    try {
        std::rethrow_exception(outcome);
    } catch (const WorkCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool lockAtEnd(VaultSession& session, bool manually) {
    const std::shared_ptr<BackgroundWork>& work = session.travail();
    if (!work) return false;
    work->requestLock(manually);
    return true;
}

bool stop(VaultSession& session, std::chrono::milliseconds timeout) {
    const std::shared_ptr<BackgroundWork> work = session.travail();
    if (!work) return true;
    work->stop();
    return work->wait(timeout);
}

}  // namespace tirelo::work
