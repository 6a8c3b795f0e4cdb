#pragma once

#include <string_view>

namespace tirelo {

class VaultSession;

// Opening, creating and locking the vault.
namespace access {

// Creates the vault on the first-run screen; `noVaultElsewhere` is the user's word that no vault
// exists on another device. Refuses over any stored header (then the stage is `locked`).
void createVault(VaultSession& session, std::string_view password, std::string_view confirmation,
                 bool noVaultElsewhere, bool withRecoveryCode);
// Opens the session's vault, or one built over the store; a format-6 vault is converted.
void unlock(VaultSession& session, std::string_view password);
// Opens with the code as typed and puts `newPassword` in force; true when the vault is open.
bool unlockWithRecoveryCode(VaultSession& session, std::string_view code, std::string_view newPassword,
                            std::string_view confirmation);
// Opens with the key kept for the fingerprint, only from `locked` and when "biometrie" allows it.
// `explicitRequest`: the user pressed the button (an automatic offer stays silent). Runs on the
// calling (main) thread to the end: the key cache's prompt blocks it.
void unlockWithTouchID(VaultSession& session, bool explicitRequest);
// True when the password was changed; the data key, hence the kept key, stays the same.
bool changePassword(VaultSession& session, std::string_view current, std::string_view newPassword,
                    std::string_view confirmation);
// Keeps the data key for the fingerprint whatever "biometrie" says; true when it was kept.
bool enableTouchID(VaultSession& session);
// Keeps the data key when a vault is open and the fingerprint is available and allowed; failures
// are silent.
void rememberTouchIDKey(VaultSession& session);
// Locks from any stage: drops the vault (its key wiped), the lists and the transient state, the
// secrets overwritten first. It clears `errorMessage`: an operation that locks and then reports
// sets its message after. `manually` stops the next automatic fingerprint offer. Asked while a
// long work runs (`travaux::`), it is done when that work ends.
void lock(VaultSession& session, bool manually);
void clearErrorMessage(VaultSession& session);

}  // namespace access
}  // namespace tirelo
