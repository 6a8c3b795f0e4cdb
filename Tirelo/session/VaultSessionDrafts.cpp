#include <memory>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/VaultSession.h"
#include "TireloCore/crypto/TireloError.h"

namespace tirelo {

void VaultSession::ouvrirLaFiche(const Entry& fiche) {
    if (fiche.isDamaged) return;
    setErrorMessage(std::nullopt);
    setBrouillon(std::make_shared<BrouillonDeFiche>(fiche));
}

void VaultSession::nouvelleFiche() {
    if (!isUnlocked()) return;
    setErrorMessage(std::nullopt);
    setBrouillon(std::make_shared<BrouillonDeFiche>(std::optional<Uuid>()));
}

void VaultSession::enregistrerLeBrouillon(std::optional<Date> at) {
    setErrorMessage(std::nullopt);
    const std::shared_ptr<Vault> open = vault();
    const std::shared_ptr<BrouillonDeFiche> draft = brouillon();
    if (!open) {
        setErrorMessage(message(TireloError::vaultLocked));
        return;
    }
    if (!draft) return;
    const Date moment = at.value_or(clock().now());
    draft->appliquerLeTexteLibre();
    if (!draft->aDuContenu()) {
        setErrorMessage(message(TireloError::emptyEntry));
        return;
    }
    if (!draft->ficheID()) {
        try {
            open->createEntry(draft->champs(), draft->familyID(), moment);
        } catch (...) {
            setErrorMessage(message(std::current_exception()));
            return;
        }
    } else {
        const Uuid id = *draft->ficheID();
        try {
            open->updateEntry(id, draft->champs(), moment);
        } catch (...) {
            setErrorMessage(message(std::current_exception()));
            return;
        }
        try {
            open->moveEntry(id, draft->familyID(), moment);
        } catch (...) {
            // The new fields are saved: the lists must show them, while the draft stays open for
            // another try of the move.
            const std::string failure = message(std::current_exception());
            refresh();
            setErrorMessage(failure);
            return;
        }
    }
    setBrouillon(nullptr);
    refresh();
}

std::optional<Uuid> VaultSession::enregistrerAvantLesFichiersJoints(std::optional<Date> at) {
    const std::shared_ptr<BrouillonDeFiche> draft = brouillon();
    if (!draft) return std::nullopt;
    if (draft->ficheID()) return draft->ficheID();
    const std::shared_ptr<Vault> open = vault();
    if (!open) {
        setErrorMessage(message(TireloError::vaultLocked));
        return std::nullopt;
    }
    const Date moment = at.value_or(clock().now());
    draft->appliquerLeTexteLibre();
    std::optional<Uuid> created;
    try {
        created = open->createEntry(draft->champs(), draft->familyID(), moment).id();
    } catch (...) {
        setErrorMessage(message(std::current_exception()));
        return std::nullopt;
    }
    draft->setFicheID(created);
    refresh();
    return created;
}

void VaultSession::composerLeMotDePasse(std::string password) {
    if (const std::shared_ptr<BrouillonDeFiche> draft = brouillon()) draft->setChamp(EntryField::password, std::move(password));
}

}  // namespace tirelo
