#pragma once

#include <chrono>
#include <exception>
#include <functional>

#include "Tirelo/session/BackgroundWork.h"

namespace tirelo {

class VaultSession;

// Long work over the vault (imports, export, restore) on a worker thread that holds the store
// and the open vault alone until it ends. The session stays on the main thread: meanwhile it
// refuses every other operation on the vault (`openVaultOrSayLocked`), a lock waits for the
// work's end and quitting stops it first.
namespace work {

// Starts `travail` on a worker and publishes it in the session's `travail`; `fin` runs on the
// main thread once the work has ended (nothing: done; a WorkCancelled: stopped on request; or
// its failure), after `travail` is empty again, and before a lock asked meanwhile. Refused,
// false with the message said, while another work runs.
bool lancer(VaultSession& session, BackgroundWork::Kind genre, bool annulable,
            std::function<void(WorkProgress&)> travail, std::function<void(std::exception_ptr)> fin);

// True, with the message said, while a work runs.
bool refuserPendantUnTravail(VaultSession& session);
// Asks the running work to stop, when it can.
void annuler(VaultSession& session);
// Whether `issue` is the end of a work stopped on request.
bool estAnnule(const std::exception_ptr& issue);

// A lock asked while a work runs: done at its end. False when no work runs (lock now).
bool verrouillerALaFin(VaultSession& session, bool manuellement);
// At quit: asks the running work to stop and waits at most `delai` for it, its end then
// delivered at once; true when no work is left running.
bool arreter(VaultSession& session, std::chrono::milliseconds delai);

}  // namespace work
}  // namespace tirelo
