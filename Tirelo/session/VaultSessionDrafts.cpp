#include "Tirelo/session/VaultSessionDrafts.h"

#include <memory>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "TireloCore/crypto/TireloError.h"

namespace tirelo::drafts {

void ouvrirLaFiche(VaultSession& session, const Uuid& ficheID) {
    const Entry* fiche = session.fiche(ficheID);
    if (!fiche || fiche->isDamaged) return;
    session.setErrorMessage(std::nullopt);
    session.setBrouillon(std::make_shared<BrouillonDeFiche>(*fiche));
}

void nouvelleFiche(VaultSession& session) {
    if (!session.isUnlocked()) return;
    session.setErrorMessage(std::nullopt);
    session.setBrouillon(std::make_shared<BrouillonDeFiche>(std::optional<Uuid>()));
}

void enregistrerLeBrouillon(VaultSession& session, std::optional<Date> at) {
    // The program lists on its own: the save follows, rather than being refused as busy.
    if (session.brouillon() &&
        session.afterOwnRelisting([&session, at] { enregistrerLeBrouillon(session, at); }))
        return;
    const std::shared_ptr<Vault> open = session.openVaultOrSayLocked();
    const std::shared_ptr<BrouillonDeFiche> draft = session.brouillon();
    if (!open) return;
    if (!draft) return;
    const Date moment = at.value_or(session.clock().now());
    draft->appliquerLeTexteLibre();
    if (!draft->aDuContenu()) {
        session.setErrorMessage(messages::message(TireloError::emptyEntry));
        return;
    }
    const VaultSession::BeforeWriting before = session.beforeWriting();
    std::optional<Uuid> saved = draft->ficheID();
    if (!saved) {
        try {
            Entry made = open->createEntry(draft->champs(), draft->familyID(), moment);
            saved = made.id();
            wipeTexts(made);
        } catch (...) {
            session.setErrorMessage(messages::message(std::current_exception()));
            return;
        }
    } else {
        try {
            open->updateEntry(*saved, draft->champs(), moment);
        } catch (...) {
            session.setErrorMessage(messages::message(std::current_exception()));
            return;
        }
        try {
            open->moveEntry(*saved, draft->familyID(), moment);
        } catch (...) {
            // The new fields are saved: the lists must show them, while the draft stays open for
            // another try of the move.
            const std::string failure = messages::message(std::current_exception());
            session.refreshAfter(before, {*saved});
            session.setErrorMessage(failure);
            return;
        }
    }
    session.setBrouillon(nullptr);
    session.refreshAfter(before, {*saved});
}

std::optional<Uuid> enregistrerAvantLesFichiersJoints(VaultSession& session, std::optional<Date> at) {
    const std::shared_ptr<BrouillonDeFiche> draft = session.brouillon();
    if (!draft) return std::nullopt;
    if (draft->ficheID()) return draft->ficheID();
    // The message stays: the files' refusals gather in it.
    const std::shared_ptr<Vault> open = session.openVaultOrSayLocked(true);
    if (!open) return std::nullopt;
    const Date moment = at.value_or(session.clock().now());
    draft->appliquerLeTexteLibre();
    const VaultSession::BeforeWriting before = session.beforeWriting();
    std::optional<Uuid> created;
    try {
        Entry made = open->createEntry(draft->champs(), draft->familyID(), moment);
        created = made.id();
        wipeTexts(made);
    } catch (...) {
        session.setErrorMessage(messages::message(std::current_exception()));
        return std::nullopt;
    }
    draft->setFicheID(created);
    // The files' job follows at once: a relisting job, when one is needed, comes after it.
    session.refreshAfter(before, {*created}, VaultSession::Fallback::afterTheNextWork);
    return created;
}

void closeDraft(VaultSession& session, const std::shared_ptr<BrouillonDeFiche>& draft) {
    const std::shared_ptr<BrouillonDeFiche> open = session.brouillon();
    if (!open || (draft && open != draft)) return;
    open->wipeSecrets();
    session.setBrouillon(nullptr);
}

void askForGeneratedPassword(VaultSession& session) {
    session.setPasswordGeneratorRequest(
        PasswordGeneratorRequest{Uuid::random(), PasswordGeneratorPurpose::composePassword});
}

void composerLeMotDePasse(VaultSession& session, std::string password) {
    if (const std::shared_ptr<BrouillonDeFiche> draft = session.brouillon())
        draft->setChamp(EntryField::password, std::move(password));
}

}  // namespace tirelo::drafts
