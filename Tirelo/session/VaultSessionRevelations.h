#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TireloCore/base/Uuid.h"

namespace tirelo {

class VaultSession;

// Passwords shown in clear.
namespace revelations {

// Shows a password in clear, or masks it again.
void basculerLaRevelation(VaultSession& session, const Uuid& lineID, std::optional<std::int64_t> versionIndex,
                          std::string value);

}  // namespace revelations
}  // namespace tirelo
