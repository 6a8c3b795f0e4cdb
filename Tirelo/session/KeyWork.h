#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Tirelo/session/OffThread.h"
#include "Tirelo/session/VaultSession.h"

namespace tirelo {

// Called on the main thread once an operation that waits for its key derivation has ended, maybe
// before the call that started it returns: true when it did what was asked.
using WhenDone = std::function<void(bool)>;

inline void finish(const WhenDone& done, bool result) {
    if (done) done(result);
}

// What an operation that waits off the event loop saw when it started. Work overtaken meanwhile
// (a lock, a store replaced by a creation, a restore or a reset, another stage, another vault)
// ends without effect and without a word.
struct SessionMoment {
    VaultSession::Stage stage;
    std::int64_t storeGeneration;
    std::int64_t locks;
    std::shared_ptr<Vault> vault;

    static SessionMoment of(const VaultSession& session) {
        return {session.stage(), session.storeGeneration(), session.locks(), session.vault()};
    }
    bool stillHolds(const VaultSession& session) const {
        return session.stage() == stage && session.storeGeneration() == storeGeneration &&
               session.locks() == locks && session.vault() == vault;
    }
};

}  // namespace tirelo
