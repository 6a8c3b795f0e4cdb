#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "TireloCore/base/SymmetricKey.h"

namespace tirelo {

// Where the data key is kept for unlocking by fingerprint. Shared by reference, never copied.
class KeyCache {
public:
    KeyCache() = default;
    KeyCache(const KeyCache&) = delete;
    KeyCache& operator=(const KeyCache&) = delete;
    virtual ~KeyCache() = default;

    // Whether a biometric check can be made on this machine. Never waits: while the cache has no
    // answer yet, biometrics count as not available.
    virtual bool biometricsAvailable() const = 0;
    // Whether biometricsAvailable() gives the machine's answer rather than a wait for it.
    virtual bool biometricsAnswered() const { return true; }
    // `told` is called on the main thread when an answer the cache had not yet changes what it
    // says (the availability came).
    virtual void setOnChange(std::function<void()> told) { (void)told; }
    // store(), deleteKey() and hasKey() may wait on the keyring for a short bound: they are for
    // workers. The main thread uses their ...Then forms below.
    //
    // Replaces the kept copy; throws the cache's own error, told to the user through refusal().
    virtual void store(const SymmetricKey& key) = 0;
    // Removes the kept copy, if any; never reports anything.
    virtual void deleteKey() noexcept = 0;
    // What load() gives: the key, or nothing, or the cache's own error.
    using Loaded = std::function<void(std::optional<SymmetricKey> key, std::exception_ptr error)>;
    // Reads the kept copy behind the biometric prompt that shows `reason` without waiting for it:
    // `done` is called once on the calling thread, maybe before load() returns, with nothing when
    // there is none, the check fails or the user cancels, and with the cache's own error otherwise.
    virtual void load(std::string_view reason, Loaded done) = 0;
    // Whether a copy is kept, asked without any prompt.
    virtual bool hasKey() = 0;
    // The text the user is shown after "Le trousseau a refusé d'enregistrer la clé : " for an
    // error of store(): by default its what().
    virtual std::string refusal(const std::exception& error) const { return error.what(); }

    // Without waiting: each answer is given once on the calling (main) thread, maybe before the
    // call returns. A cache that waits on nothing answers at once, as these defaults do.
    using Stored = std::function<void(std::exception_ptr error)>;
    using Erased = std::function<void(bool gone)>;
    using Found = std::function<void(bool kept)>;
    using Answered = std::function<void(std::optional<bool> kept)>;
    // What store() throws, or nothing once the copy is kept.
    virtual void storeThen(const SymmetricKey& key, Stored done) {
        try {
            store(key);
        } catch (...) {
            return done(std::current_exception());
        }
        done(nullptr);
    }
    // Removes the kept copy; `gone` only once the cache knows that none is left.
    virtual void deleteKeyThen(Erased done) {
        deleteKey();
        done(!hasKey());
    }
    // Whether a copy is kept: nothing when the keyring gave no answer in time.
    virtual void hasKeyAnswerThen(Answered done) { done(hasKey()); }
    // The same, where no answer counts as a kept copy: it is no proof that the key is gone.
    void hasKeyThen(Found done) {
        hasKeyAnswerThen([done = std::move(done)](std::optional<bool> kept) { done(kept.value_or(true)); });
    }

    // For a program that is ending: calls off what the keyring is still being asked, and all that
    // is asked later, so that no worker is held on a keyring that does not answer. What was called
    // off ends as a call without an answer (a key whose erasure was called off is not gone).
    virtual void cancel() noexcept {}
};

}  // namespace tirelo
