#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace tirelo {

// A check that the user is at the machine, made before the kept key is read.
class PresenceCheck {
public:
    PresenceCheck() = default;
    PresenceCheck(const PresenceCheck&) = delete;
    PresenceCheck& operator=(const PresenceCheck&) = delete;
    virtual ~PresenceCheck() = default;

    // Whether the check can be made: a reader with an enrolled finger for this user. Blocks; the
    // key cache asks it on a thread of its own, while the rest runs on the main thread.
    virtual bool available() = 0;
    // Ends the available() under way, from any thread, and every later one (false at once): for
    // a check that is going.
    virtual void stop() {}
    // Asks the user, showing `reason`, without waiting: `done` is called once on the calling
    // thread, maybe before verify() returns, with a keychain status (success, authFailed,
    // userCanceled, notAvailable, internalComponent; see SecretStore.h).
    virtual void verify(std::string_view reason, std::function<void(std::int32_t)> done) = 0;
};

}  // namespace tirelo
