/*
 * Draws one or two random bytes, redraws those that would favour some results, and reduces the
 * rest to the wanted range.
 */
#include "TireloCore/base/RandomIndex.h"

#include <array>
#include <cstdint>
#include <cstdlib>

#include "TireloCore/base/Bytes.h"

namespace tirelo {

std::size_t randomIndex(std::size_t below, RandomSource& random) {
    if (below < 1 || below > 65536) std::abort();
    const std::size_t width = below <= 256 ? 1 : 2;
    const std::uint32_t range = width == 1 ? 256 : 65536;
    // The largest multiple of `below` that fits the range. For 10 it is 250: bytes 250 to 255 are
    // redrawn, or 0 to 5 would come up more often.
    const std::uint32_t limit = range - range % static_cast<std::uint32_t>(below);
    std::array<std::uint8_t, 2> buffer{};
    for (;;) {
        buffer = {};
        if (!random.fill(std::span(buffer.data(), width))) {
            wipe(buffer.data(), buffer.size());
            throw PasswordGeneratorError::randomSourceUnavailable;
        }
        std::uint32_t value = width == 1 ? buffer[0] : (std::uint32_t{buffer[0]} << 8) | buffer[1];
        if (value < limit) {
            wipe(buffer.data(), buffer.size());
            return value % below;
        }
    }
}

}  // namespace tirelo
