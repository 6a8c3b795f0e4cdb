#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string_view>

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
    // Replaces the kept copy; throws the cache's own error, whose what() is the text the user is
    // shown after "Le trousseau a refusé d'enregistrer la clé : ".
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
};

}  // namespace tirelo
