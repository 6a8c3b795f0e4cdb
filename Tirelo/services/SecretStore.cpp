/*
 * Wipes secret bytes before their buffer is replaced or freed.
 */
#include "Tirelo/services/SecretStore.h"

#include <string.h>

namespace tirelo {

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        wipe();
        bytes_ = std::move(other.bytes_);
    }
    return *this;
}

void SecretBytes::wipe() noexcept {
    // A plain memset before the clear could be optimised away.
    if (!bytes_.empty()) explicit_bzero(bytes_.data(), bytes_.size());
    bytes_.clear();
}

}  // namespace tirelo
