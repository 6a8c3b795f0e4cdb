#include "Tirelo/session/VaultSessionRevelations.h"

#include <string>
#include <unordered_set>

#include "Tirelo/session/VaultSession.h"

namespace tirelo::revelations {

void basculerLaRevelation(VaultSession& session, const Uuid& lineID, std::optional<std::int64_t> versionIndex,
                          std::string value) {
    std::unordered_set<RevealedValue> revealed = session.revealedValues();
    RevealedValue record{lineID, versionIndex, std::move(value)};
    if (!revealed.erase(record)) revealed.insert(std::move(record));
    session.setRevealedValues(std::move(revealed));
}

}  // namespace tirelo::revelations
