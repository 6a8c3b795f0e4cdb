#pragma once

#include <string_view>

#include "Tirelo/session/RecoverySheet.h"
#include "TireloCore/base/Date.h"

namespace tirelo {

class VaultSession;

// The recovery code: making, deleting and printing it.
namespace recovery {

// Makes a new code (replacing any earlier one) once `motDePasse` is checked, and shows it.
bool creerLeCodeDeSecours(VaultSession& session, std::string_view motDePasse, bool issuDeLaCreation);
bool supprimerLeCodeDeSecours(VaultSession& session, std::string_view motDePasse);
// The sheet for `code`, dated `date` (long date and short time of the current locale).
RecoverySheet feuilleDuCodeDeSecours(std::string_view code, Date date);
// Prints that sheet through the session's printer.
void imprimerLeCodeDeSecours(VaultSession& session, std::string_view code, Date date);

}  // namespace recovery
}  // namespace tirelo
