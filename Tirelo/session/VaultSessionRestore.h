#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Tirelo/session/VaultSessionCloud.h"

namespace tirelo {

class VaultSession;

// Replacing this machine's vault with the contents of a backup file.
namespace restore {

// Writes the still-encrypted store to `fichier` on a worker (`work::`), in any stage, through a
// temporary file of mode 0600 moved into place: stopped through "Annuler" or failed, it leaves no
// file. Refused while another long work runs. `fin` gets true once the file is written, false
// otherwise (a failure's reason is then in the message; a stop says nothing); never once the
// session is gone.
void exportBackup(VaultSession& session, const std::filesystem::path& fichier, std::function<void(bool)> fin);

// An archive that passed the checks.
struct VerifiedBackup {
    // The archive holds a recovery code other than the one the vault has now: the restore
    // brings the older code back.
    bool ramenerUnAutreCode = false;
};

// Reads the file and makes the checks of the archive that the restore makes before its first
// write, off the event loop; nothing is changed. Refused unless the stage is unlocked or first
// run (also when it has changed by the end) or while another long work runs. `fin` gets the verdict on the
// main thread, or nothing after a refusal, whose reason is then in the message (the file cannot be read, or
// it is not a backup or is damaged); it never runs once the session is gone.
void verifierUneSauvegarde(VaultSession& session, const std::filesystem::path& fichier,
                           std::function<void(std::optional<VerifiedBackup>)> fin);

// The restore, as a task of the main thread: refused unless the stage is unlocked or first run
// (or while another long work runs; a file over the largest archive is refused on its size); waits for the
// cloud copy to settle, gives up when the store was replaced meanwhile, then on a worker (`work::`) reads
// the file and has the core check the archive, write a safety copy of the current contents and replace them.
// Once the core has run, whatever its outcome, the kept key is erased, the session locked and the stage
// chosen again, and a failure's message is set after the lock. Stopped through "Annuler", nothing was changed
// and the session is left as it was.
// `fin` gets true when the archive was restored; it runs before this returns when nothing has
// to be waited for, and never once the task is destroyed.
std::shared_ptr<CooperativeTask> restaurerUneSauvegarde(VaultSession& session,
                                                        const std::filesystem::path& fichier,
                                                        std::function<void(bool)> fin,
                                                        const WaitClock& horloge = WaitClock::systeme());

}  // namespace restore
}  // namespace tirelo
