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

bool lancer(VaultSession& session, BackgroundWork::Kind genre, bool annulable,
            std::function<void(WorkProgress&)> travail, std::function<void(std::exception_ptr)> fin) {
    if (refuserPendantUnTravail(session)) return false;
    QPointer<VaultSession> weak(&session);
    auto end = [weak, fin = std::move(fin)](std::exception_ptr issue) {
        if (!weak) return;
        VaultSession& s = *weak;
        const std::shared_ptr<BackgroundWork> held = s.travail();
        const bool verrouiller = held && held->verrouillageDemande().has_value();
        const bool manuellement = verrouiller && held->verrouillageDemande().value_or(false);
        s.setTravail(nullptr);
        if (fin) fin(issue);
        if (verrouiller && s.stage() == VaultSession::Stage::unlocked) access::lock(s, manuellement);
    };
    // Deleted later once ended: its end is delivered from inside it.
    std::shared_ptr<BackgroundWork> work(
        new BackgroundWork(genre, annulable, std::move(travail), std::move(end)), [](BackgroundWork* t) {
            if (t->estTermine())
                t->deleteLater();
            else
                delete t;
        });
    session.setTravail(work);
    work->demarrer();
    return true;
}

bool refuserPendantUnTravail(VaultSession& session) {
    if (!session.travail()) return false;
    session.setErrorMessage(std::string(messages::travailEnCours));
    return true;
}

void annuler(VaultSession& session) {
    if (const std::shared_ptr<BackgroundWork>& work = session.travail()) work->annuler();
}

bool estAnnule(const std::exception_ptr& issue) {
    if (!issue) return false;
    try {
        std::rethrow_exception(issue);
    } catch (const WorkCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool verrouillerALaFin(VaultSession& session, bool manuellement) {
    const std::shared_ptr<BackgroundWork>& work = session.travail();
    if (!work) return false;
    work->demanderLeVerrouillage(manuellement);
    return true;
}

bool arreter(VaultSession& session, std::chrono::milliseconds delai) {
    const std::shared_ptr<BackgroundWork> work = session.travail();
    if (!work) return true;
    work->arreter();
    return work->attendre(delai);
}

}  // namespace tirelo::work
