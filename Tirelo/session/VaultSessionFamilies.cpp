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
    session.refresh();
    session.setChoixDeFamille(ChoixDeFamille::famille(*chosen));
}

void renommerLaFamille(VaultSession& session, const Uuid& familyID, std::string_view nom) {
    if (!session.changeTheVault([&](Vault& vault, Date) { vault.renameFamily(familyID, nom); })) return;
    session.refresh();
}

void supprimerLaFamille(VaultSession& session, const Uuid& familyID) {
    const std::shared_ptr<Vault> open = session.openVaultOrSayLocked();
    if (!open) return;
    try {
        open->deleteFamily(familyID, session.clock().now());
    } catch (...) {
        // A family the store no longer had still let go of its entries: the lists must show them
        // where they are.
        const std::string failure = messages::message(std::current_exception());
        session.refresh();
        session.setErrorMessage(failure);
        return;
    }
    if (session.choixDeFamille() == ChoixDeFamille::famille(familyID))
        session.setChoixDeFamille(ChoixDeFamille::toutes());
    session.refresh();
}

}  // namespace tirelo::families
