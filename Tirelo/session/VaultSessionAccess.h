#pragma once

#include "Tirelo/session/KeyWork.h"
#include "TireloCore/base/Bytes.h"

namespace tirelo {

class VaultSession;

// Opening, creating and locking the vault. The operations that derive a key (Argon2id) make their
// checks at once, derive on a worker thread and go on on the main thread with the result; each
// calls `done` when it has ended (see KeyWork.h). Typed secrets come in wiped buffers.
namespace access {

// Creates the vault on the first-run screen; `noVaultElsewhere` is the user's word that no vault
// exists on another device. Refuses over any stored header (then the stage is `locked`), also one
// that arrived while the key was derived.
void createVault(VaultSession& session, SecureBytes password, SecureBytes confirmation, bool noVaultElsewhere,
                 bool withRecoveryCode, WhenDone done = {});
// Opens the session's vault, or one built over the store; a format-6 vault is converted.
void unlock(VaultSession& session, SecureBytes password, WhenDone done = {});
// Opens with the code as typed and puts `newPassword` in force; done(true) when the vault is open.
void unlockWithRecoveryCode(VaultSession& session, SecureBytes code, SecureBytes newPassword,
                            SecureBytes confirmation, WhenDone done = {});
// Opens with the key kept for the fingerprint, only from `locked` and when "biometrie" allows it.
// `explicitRequest`: the user pressed the button (an automatic offer stays silent). The key
// cache's prompt is waited for without blocking; a key read after the session moved on is dropped.
void unlockWithTouchID(VaultSession& session, bool explicitRequest, WhenDone done = {});
// done(true) when the password was changed; the data key, hence the kept key, stays the same.
void changePassword(VaultSession& session, SecureBytes current, SecureBytes newPassword,
                    SecureBytes confirmation, WhenDone done = {});
// Keeps the data key for the fingerprint whatever "biometrie" says, without waiting on the
// keyring: false when refused (at once, or by an answer that came before it returned), and
// done(true) once the key is kept.
bool enableTouchID(VaultSession& session, WhenDone done = {});
// Keeps the data key when a vault is open and the fingerprint is available and allowed; failures
// are silent. With the fingerprint not allowed, erases a key left behind instead.
void rememberTouchIDKey(VaultSession& session);
// Erases the key kept for the fingerprint without waiting on the keyring; the screens are told
// when its answer comes. `tellWhenKept`: a key not known to be gone then is told to the user,
// unless the fingerprint was switched on again meanwhile.
void eraseKeptKey(VaultSession& session, bool tellWhenKept);
// Locks from any stage: drops the vault (its key wiped), the lists and the transient state, the
// secrets overwritten first. It clears `errorMessage`: an operation that locks and then reports
// sets its message after. `manually` stops the next automatic fingerprint offer. Asked while a
// long work runs (`work::`), it is done when that work ends.
void lock(VaultSession& session, bool manually);
void clearErrorMessage(VaultSession& session);

}  // namespace access
}  // namespace tirelo
