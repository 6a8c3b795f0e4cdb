#pragma once

#include <exception>
#include <functional>

#include "Tirelo/session/BackgroundWork.h"
#include "TireloCore/crypto/TireloError.h"

namespace tirelo {

class VaultSession;

// Long work over the vault (imports, export, restore, attached files, reset) on a worker thread
// that holds the store and the open vault alone until it ends. The session stays on the main
// thread: meanwhile it refuses every other operation on the vault (`openVaultOrSayLocked`), a key
// derivation that ends meanwhile does not apply (SessionMoment), a lock waits for the work's end
// and quitting stops it first.
namespace work {

// Starts `job` on a worker and publishes it in the session's `travail`; `end` runs on the
// main thread once the work has ended (nothing: done; a WorkCancelled: stopped on request; or
// its failure), after `travail` is empty again, and before a lock asked meanwhile. Refused,
// false with the message said, while another work runs.
bool start(VaultSession& session, BackgroundWork::Kind kind, bool cancellable,
           std::function<void(WorkProgress&)> job, std::function<void(std::exception_ptr)> end);

// True, with the message said, while a work runs.
bool refuseWhileRunning(VaultSession& session);
// Asks the running work to stop, when it can.
void cancel(VaultSession& session);
// Whether `outcome` is the end of a work stopped on request.
bool isCancelled(const std::exception_ptr& outcome);
// Whether `failure` is the vault's error `code`.
bool failedWith(const std::exception_ptr& failure, TireloError::Code code);

// A lock asked while a work runs: done at its end (a work that only reads is stopped first).
// False when no work runs (lock now).
bool lockAtEnd(VaultSession& session, bool manually);
// At quit: asks the running work to stop when it can be stopped (a reset past its check runs to
// its end), and calls off the keyring's calls it would wait on; true when no work runs. Its end
// comes through the event loop, as any other end.
bool stop(VaultSession& session);

}  // namespace work
}  // namespace tirelo
