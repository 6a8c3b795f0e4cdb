#include <memory>
#include <string>
#include <vector>

#include "Tirelo/session/VaultSession.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/text/Text.h"

namespace tirelo {

void VaultSession::choisirLaFamille(std::string_view nommee) {
    const std::shared_ptr<Vault> open = openVaultOrSayLocked();
    if (!open) return;
    const std::string name = text::trimmed(nommee);
    if (name.empty()) {
        setErrorMessage(message(TireloError::familyNameEmpty));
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
        setErrorMessage(message(std::current_exception()));
        return;
    }
    refresh();
    setChoixDeFamille(ChoixDeFamille::famille(*chosen));
}

void VaultSession::renommerLaFamille(const Uuid& familyID, std::string_view nom) {
    const std::shared_ptr<Vault> open = openVaultOrSayLocked();
    if (!open) return;
    try {
        open->renameFamily(familyID, nom);
    } catch (...) {
        setErrorMessage(message(std::current_exception()));
        return;
    }
    refresh();
}

void VaultSession::supprimerLaFamille(const Uuid& familyID) {
    const std::shared_ptr<Vault> open = openVaultOrSayLocked();
    if (!open) return;
    try {
        open->deleteFamily(familyID, clock().now());
    } catch (...) {
        // The vault takes the entries out one at a time before it deletes the family: some may
        // be out already, and the lists must show them where they are.
        const std::string failure = message(std::current_exception());
        refresh();
        setErrorMessage(failure);
        return;
    }
    if (choixDeFamille() == ChoixDeFamille::famille(familyID)) setChoixDeFamille(ChoixDeFamille::toutes());
    refresh();
}

}  // namespace tirelo
