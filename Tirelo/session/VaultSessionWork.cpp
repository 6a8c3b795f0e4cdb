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
    // The session owns the job as its child; its one end hands it over to a deferred delete,
    // since that end runs inside it.
    auto* work = new BackgroundWork(kind, cancellable, std::move(job), {}, &session);
    auto end = [weak, work, whenEnded = std::move(whenEnded)](std::exception_ptr outcome) {
        work->deleteLater();
        if (!weak) return;
        VaultSession& s = *weak;
        const bool lockAfter = work->requestedLock().has_value();
        const bool manually = lockAfter && work->requestedLock().value_or(false);
        // The refusal of what was asked meanwhile no longer holds: the vault is free again.
        if (s.errorMessage() == messages::travailEnCours) s.setErrorMessage(std::nullopt);
        s.setTravail(nullptr);
        if (whenEnded) whenEnded(outcome);
        // What the user asked while the program listed on its own (a save) comes before the lock,
        // and what of it could not be done is still told once locked.
        const std::optional<std::string> before = s.errorMessage();
        s.runWhatWaitedForOwnRelisting();
        const std::optional<std::string> waited =
            s.errorMessage() != before ? s.errorMessage() : std::nullopt;
        if (lockAfter && s.stage() == VaultSession::Stage::unlocked) {
            access::lock(s, manually);
            if (waited) s.setErrorMessage(waited);
        }
        s.takeDueRelisting();
    };
    work->setEnd(std::move(end));
    // A handle, not an owner: views and tests read the running job through it.
    session.setTravail(std::shared_ptr<BackgroundWork>(work, [](BackgroundWork*) {}));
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

bool failedWith(const std::exception_ptr& failure, TireloError::Code code) {
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const TireloError& error) {
        return error.code() == code;
    } catch (...) {
        return false;
    }
}

bool lockAtEnd(VaultSession& session, bool manually) {
    const std::shared_ptr<BackgroundWork>& work = session.travail();
    if (!work) return false;
    work->requestLock(manually);
    // A work that only reads has nothing to keep: the lock need not wait for its whole course.
    if (work->kind() == BackgroundWork::Kind::analysis) work->cancel();
    return true;
}

bool stop(VaultSession& session) {
    const std::shared_ptr<BackgroundWork> work = session.travail();
    if (!work) return true;
    work->cancel();
    // A restore or a reset past its commit still erases the kept key: on a keyring that does not
    // answer, that would hold the quit for the bound of each call.
    session.keychain()->cancel();
    return false;
}

}  // namespace tirelo::work
