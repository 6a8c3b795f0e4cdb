#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Tirelo/services/KeychainError.h"
#include "Tirelo/services/PresenceCheck.h"
#include "Tirelo/services/SecretStore.h"
#include "Tirelo/session/KeyCache.h"

namespace tirelo {

// The data key kept in the user's Secret Service (item: attributes service = `service`,
// account = "vault", the raw 32 bytes as the secret), read only after a fingerprint check.
//
// The fingerprint is a presence check made by this program before it reads the item, not a
// lock on the item: any program of the user can read an unlocked keyring. The keyring itself is
// what keeps the key encrypted at rest.
//
// How the lower layers' outcomes (codes in SecretStore.h) become this class's answers:
//   store     store unreachable -> accessControlUnavailable, nothing touched; otherwise the item
//             is removed, added, and on duplicateItem removed and added once more; a final
//             status other than success -> unexpectedStatus(status)
//   deleteKey every status dropped; a locked collection is unlocked first so the item really goes
//   load      no item -> nothing, with no fingerprint asked; then the fingerprint, waited for
//             without blocking (the answer comes from the event loop):
//             authFailed or userCanceled -> nothing, other failures -> unexpectedStatus;
//             then the read: itemNotFound, authFailed, userCanceled or no secret -> nothing,
//             a secret that is not exactly 32 bytes -> the item is deleted and nothing given,
//             other failures -> unexpectedStatus
//   hasKey    success -> true; itemNotFound or notAvailable (no Secret Service) -> false;
//             any other status -> true
//   refusal   the French for each error: unexpectedStatus(internalComponent) is a keyring that
//             did not answer, userCanceled one that stayed locked, notAvailable and
//             accessControlUnavailable no keyring at all; what() keeps the case name
//   biometricsAvailable  the Secret Service answers and a reader has an enrolled finger; the
//             answer is kept until recheckBiometrics()
//
// No call waits on the services from the caller's thread for long. The keyring and fprintd are
// asked on a thread of the cache's own, in order: the availability is asked there and told
// through setOnChange's function when it comes (false until then); load() waits for nothing;
// store(), deleteKey() and hasKey() wait at most `callBound` (or the bound given) for their call,
// and their ...Then forms wait for nothing: their answer comes from the event loop when the call
// ended, or once the bound passed. A store that did not end in time reports
// unexpectedStatus(internalComponent), and what it writes later is removed; a hasKey() without an
// answer in time says true (hasKeyAnswerThen() says nothing), and an erasure without one is not
// gone. biometricsAvailable(), load(), the ...Then forms and their answers belong to the main
// thread. cancel(), at the program's quit, and the end of the cache call off what the keyring and
// fprintd are still asked.
class KeychainKeyCache final : public KeyCache {
public:
    static constexpr std::string_view account = "vault";
    static constexpr auto callBound = std::chrono::seconds(3);

    // Over the user's Secret Service (session bus) and fprintd (system bus).
    explicit KeychainKeyCache(std::string service);
    KeychainKeyCache(std::string service, std::shared_ptr<SecretStore> secrets,
                     std::shared_ptr<PresenceCheck> presence,
                     std::chrono::milliseconds bound = std::chrono::milliseconds(callBound));
    // Ends what the services are still being asked and waits for the cache's thread.
    ~KeychainKeyCache() override;

    const std::string& service() const { return service_; }

    bool biometricsAvailable() const override;
    bool biometricsAnswered() const override;
    void setOnChange(std::function<void()> told) override;
    void store(const SymmetricKey& key) override;
    void deleteKey() noexcept override;
    void load(std::string_view reason, Loaded done) override;
    bool hasKey() override;
    std::string refusal(const std::exception& error) const override;
    void storeThen(const SymmetricKey& key, Stored done) override;
    void deleteKeyThen(Erased done) override;
    void cancel() noexcept override;
    void hasKeyAnswerThen(Answered done) override;

    // Forgets the availability answer: the next biometricsAvailable() asks the services again.
    void recheckBiometrics();

private:
    class Worker;
    struct Availability;
    struct Pending;
    struct StoreOutcome;

    // Runs `call` on the cache's thread; `late` runs after it there once its caller gave up on
    // it, `ended` otherwise.
    std::shared_ptr<Pending> post(std::function<void()> call, std::function<void()> late,
                                  std::function<void()> ended);
    // Runs `call` on the cache's thread and waits for it at most bound_; false when it has not
    // ended by then (it still runs; `late`, if given, runs after it there).
    bool within(std::function<void()> call, std::function<void()> late = {});
    // Runs `call` on the cache's thread without waiting: `answer` comes once on the main thread,
    // true when the call ended, false when it had not after bound_ (`late` runs after it then).
    void later(std::function<void()> call, std::function<void()> late,
               std::function<void(bool ended)> answer);
    std::function<void()> storeCall(const SymmetricKey& key,
                                    const std::shared_ptr<StoreOutcome>& outcome) const;
    std::function<void()> storeUndone(const std::shared_ptr<StoreOutcome>& outcome) const;

    const std::string service_;
    const std::string account_{account};
    std::shared_ptr<SecretStore> secrets_;
    std::shared_ptr<PresenceCheck> presence_;
    const std::chrono::milliseconds bound_;
    std::shared_ptr<Worker> worker_;
    std::shared_ptr<Availability> availability_;
};

}  // namespace tirelo
