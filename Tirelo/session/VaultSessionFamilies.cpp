#include "Tirelo/session/VaultSessionFamilies.h"

#include <memory>
#include <string>
#include <vector>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/text/Text.h"

namespace tirelo::families {

void choisirLaFamille(VaultSession& session, std::string_view nommee) {
    const std::shared_ptr<Vault> open = session.openVaultOrSayLocked();
    if (!open) return;
    const std::string name = text::trimmed(nommee);
    if (name.empty()) {
        session.setErrorMessage(messages::message(TireloError::familyNameEmpty));
        return;
    }
    const VaultSession::BeforeWriting before = session.beforeWriting();
    std::optional<Uuid> chosen;
    try {
        for (const Family& family : open->families()) {
            if (Family::namesMatch(family.name, name)) {
                chosen = family.id;
                break;
            }
        }
        if (!chosen) chosen = open->createFamily(name).id;
    } catch (...) {
        session.setErrorMessage(messages::message(std::current_exception()));
        return;
    }
    // A family of its own: no entry changed.
    session.refreshAfter(before, {});
    session.setChoixDeFamille(ChoixDeFamille::famille(*chosen));
}

void renommerLaFamille(VaultSession& session, const Uuid& familyID, std::string_view nom) {
    const VaultSession::BeforeWriting before = session.beforeWriting();
    if (!session.changeTheVault([&](Vault& vault, Date) { vault.renameFamily(familyID, nom); })) return;
    session.refreshAfter(before, {});
}

void supprimerLaFamille(VaultSession& session, const Uuid& familyID) {
    const std::shared_ptr<Vault> open = session.openVaultOrSayLocked();
    if (!open) return;
    // The listed entries it lets go of (those in the trash keep it); when the list is not the
    // store's content, the refresh relists everything anyway.
    const VaultSession::BeforeWriting before = session.beforeWriting();
    std::vector<Uuid> released;
    for (const Entry& fiche : session.fiches())
        if (fiche.familyID == familyID) released.push_back(fiche.id());
    try {
        // The listing, while it is the store's content, names the entries to take out: the
        // vault is not read whole.
        open->deleteFamily(familyID, session.clock().now(), session.entryCache(), session.fiches());
    } catch (...) {
        // A family the store no longer had still let go of its entries: the lists must show them
        // where they are.
        const std::string failure = messages::message(std::current_exception());
        session.refreshAfter(before, released);
        session.setErrorMessage(failure);
        return;
    }
    if (session.choixDeFamille() == ChoixDeFamille::famille(familyID))
        session.setChoixDeFamille(ChoixDeFamille::toutes());
    session.refreshAfter(before, released);
}

}  // namespace tirelo::families
