#include <memory>
#include <string>
#include <vector>

#include "Tirelo/session/VaultSession.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/text/Text.h"

namespace tirelo {

void VaultSession::choisirLaFamille(std::string_view nommee) {
    setErrorMessage(std::nullopt);
    const std::shared_ptr<Vault> open = vault();
    if (!open) {
        setErrorMessage(message(TireloError::vaultLocked));
        return;
    }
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
    setErrorMessage(std::nullopt);
    const std::shared_ptr<Vault> open = vault();
    if (!open) {
        setErrorMessage(message(TireloError::vaultLocked));
        return;
    }
    try {
        open->renameFamily(familyID, nom);
    } catch (...) {
        setErrorMessage(message(std::current_exception()));
        return;
    }
    refresh();
}

}  // namespace tirelo
