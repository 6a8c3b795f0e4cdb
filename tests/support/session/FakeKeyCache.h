#pragma once

#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Tirelo/session/KeyCache.h"

namespace tirelo::test {

// A key cache in memory that records its calls; each answer can be scripted.
class FakeKeyCache final : public KeyCache {
public:
    enum class Call { biometricsAvailable, store, deleteKey, load, hasKey };

    // Scripted answers.
    bool available = true;
    std::optional<SymmetricKey> kept;  // the copy held
    std::exception_ptr storeFailure;   // thrown by store() when set; nothing is kept then
    std::exception_ptr loadFailure;    // thrown by load() when set
    bool loadRefused = false;          // load() gives nothing even with a copy (a cancelled prompt)
    bool keyStays = false;             // deleteKeyThen() leaves the copy (a keyring that stays locked)

    // What was asked, in order, and the prompt texts given to load().
    mutable std::vector<Call> calls;  // biometricsAvailable() is const
    std::vector<std::string> reasons;

    int count(Call call) const;

    bool biometricsAvailable() const override;
    void store(const SymmetricKey& key) override;
    void deleteKey() noexcept override;
    // Answers at once.
    void load(std::string_view reason, Loaded done) override;
    bool hasKey() override;
    // Answers at once, as one call of deleteKey: nothing is left, unless keyStays.
    void deleteKeyThen(Erased done) override;

private:
    void note(Call call) const { calls.push_back(call); }
};

std::ostream& operator<<(std::ostream& out, FakeKeyCache::Call call);

}  // namespace tirelo::test
