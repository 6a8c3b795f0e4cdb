#pragma once

#include <string_view>

#include "TireloCore/base/Uuid.h"

namespace tirelo {

class VaultSession;

// Choosing, renaming and deleting families.
namespace families {

// Finds the family of that name (ignoring case and accents) or creates it, then chooses it.
void choisirLaFamille(VaultSession& session, std::string_view nommee);
void renommerLaFamille(VaultSession& session, const Uuid& familyID, std::string_view nom);
// The family's entries stay, out of any family.
void supprimerLaFamille(VaultSession& session, const Uuid& familyID);

}  // namespace families
}  // namespace tirelo
