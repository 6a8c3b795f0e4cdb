#include <string>
#include <unordered_set>

#include "Tirelo/session/VaultSession.h"

namespace tirelo {

void VaultSession::basculerLaRevelation(const Uuid& lineID, std::optional<std::int64_t> versionIndex, std::string value) {
    std::unordered_set<RevealedValue> revealed = revealedValues();
    RevealedValue record{lineID, versionIndex, std::move(value)};
    if (!revealed.erase(record)) revealed.insert(std::move(record));
    setRevealedValues(std::move(revealed));
}

}  // namespace tirelo
