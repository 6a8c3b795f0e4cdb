#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Tirelo/session/OffThread.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionMessages.h"

namespace tirelo {

// Called on the main thread once an operation that waits for its key derivation has ended, maybe
// before the call that started it returns: true when it did what was asked.
using WhenDone = std::function<void(bool)>;

inline void finish(const WhenDone& done, bool result) {
    if (done) done(result);
}

// What an operation that waits off the event loop saw when it started; the one check before its
// result applies. Work overtaken meanwhile (a lock, a store replaced by a creation, a restore or a
// reset, another stage, another vault) ends without effect and without a word. A long work that
// started meanwhile holds the store: the result does not apply either, and the session says it is
// busy.
struct SessionMoment {
    VaultSession::Stage stage;
    std::int64_t storeGeneration;
    std::int64_t locks;
    std::shared_ptr<Vault> vault;

    static SessionMoment of(const VaultSession& session) {
        return {session.stage(), session.storeGeneration(), session.locks(), session.vault()};
    }
    bool stillHolds(const VaultSession& session) const { return !session.travail() && sameSession(session); }
    // stillHolds, and when only a long work stands in the way, the busy sentence said.
    bool mayApply(VaultSession& session) const {
        if (!sameSession(session)) return false;
        if (!session.travail()) return true;
        session.setErrorMessage(std::string(messages::travailEnCours));
        return false;
    }

    // mayApply, then the session's way in to the vault that the result changes; nothing when the
    // result is not to apply, the reason said when there is one to say.
    std::shared_ptr<Vault> vaultToChange(VaultSession& session) const {
        return mayApply(session) ? session.openVaultOrSayLocked() : nullptr;
    }

private:
    bool sameSession(const VaultSession& session) const {
        return session.stage() == stage && session.storeGeneration() == storeGeneration &&
               session.locks() == locks && session.vault() == vault;
    }
};

}  // namespace tirelo
