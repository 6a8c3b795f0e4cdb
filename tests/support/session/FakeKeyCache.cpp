/*
 * Keeps one key in memory and answers as the test has scripted. Operations are noted before they
 * take effect, so failed ones are noted too, and callbacks run before the method returns.
 */
#include "tests/support/session/FakeKeyCache.h"

#include <algorithm>

namespace tirelo::test {

int FakeKeyCache::count(Call call) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

bool FakeKeyCache::biometricsAvailable() const {
    note(Call::biometricsAvailable);
    return available;
}

void FakeKeyCache::store(const SymmetricKey& key) {
    note(Call::store);
    // A failed store leaves the previously kept key in place.
    if (storeFailure) std::rethrow_exception(storeFailure);
    kept = key;
}

void FakeKeyCache::deleteKey() noexcept {
    note(Call::deleteKey);
    kept.reset();
}

void FakeKeyCache::load(std::string_view reason, Loaded done) {
    note(Call::load);
    reasons.emplace_back(reason);
    // A failure comes before a refusal when both are set. A refusal gives neither key nor
    // exception, just as an empty cache does.
    if (loadFailure) return done(std::nullopt, loadFailure);
    if (loadRefused) return done(std::nullopt, nullptr);
    done(kept, nullptr);
}

void FakeKeyCache::deleteKeyThen(Erased done) {
    // Both paths note one deleteKey, whether or not the key goes.
    if (keyStays) {
        note(Call::deleteKey);
        return done(false);
    }
    deleteKey();
    done(true);
}

bool FakeKeyCache::hasKey() {
    note(Call::hasKey);
    return kept.has_value();
}

std::ostream& operator<<(std::ostream& out, FakeKeyCache::Call call) {
    switch (call) {
        case FakeKeyCache::Call::biometricsAvailable: return out << "biometricsAvailable";
        case FakeKeyCache::Call::store: return out << "store";
        case FakeKeyCache::Call::deleteKey: return out << "deleteKey";
        case FakeKeyCache::Call::load: return out << "load";
        case FakeKeyCache::Call::hasKey: return out << "hasKey";
    }
    return out;
}

}  // namespace tirelo::test
