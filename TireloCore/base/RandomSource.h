#pragma once

#include <cstdint>
#include <span>

namespace tirelo {

// Where every random byte comes from. A source reports failure instead of aborting so that
// callers can refuse to go on with bytes that were never filled.
//
// Threads: one source is shared by the main thread and the workers that derive keys, so `fill`
// may be called from any thread, also from several at once; every implementation is safe so.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Fills all of `out` and returns true, or returns false (the content is then unspecified).
    [[nodiscard]] virtual bool fill(std::span<std::uint8_t> out) = 0;

    // The operating system's source (getrandom).
    static RandomSource& system();
};

}  // namespace tirelo
