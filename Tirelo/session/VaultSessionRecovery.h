#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Tirelo/session/KeyWork.h"
#include "Tirelo/session/RecoverySheet.h"
#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/Date.h"

namespace tirelo {

class VaultSession;

// The recovery code: making, deleting and printing it.
namespace recovery {

// Makes a new code (replacing any earlier one) once `motDePasse` is checked, and shows it; the
// derivations run on a worker thread, then done(true) when a code was made (KeyWork.h).
void creerLeCodeDeSecours(VaultSession& session, SecureBytes motDePasse, bool issuDeLaCreation,
                          WhenDone done = {});
void supprimerLeCodeDeSecours(VaultSession& session, SecureBytes motDePasse, WhenDone done = {});
// Hides the shown code (the card closed); its text is overwritten.
void hideShownCode(VaultSession& session);
// Whether the vault can be opened with a recovery code: the open vault's answer, or the stored
// header's. While a long work holds the store, the last answer known (a code is assumed when
// none is: the unlock then says that the store is busy).
bool unlockByCodePossible(VaultSession& session);
// The main-thread part of the making: the session's vault takes a code derived for it (or the
// derivation's error becomes the message) and shows it; true when it did.
bool prendreLeCode(VaultSession& session, Outcome<Vault::NewRecoveryCode> derived, bool issuDeLaCreation);
// What the recovery-code pane says after a restore of the code that came back, dated when known.
std::string noteDuCodeRestaure(std::optional<Date> creeLe);
// The sheet for `code`, dated `date` (long date and short time of the current locale).
RecoverySheet feuilleDuCodeDeSecours(std::string_view code, Date date);
// Prints that sheet through the session's printer; a sheet that could not be saved where the user
// chose ends in the error message.
void imprimerLeCodeDeSecours(VaultSession& session, std::string_view code, Date date);

}  // namespace recovery
}  // namespace tirelo
