/*
 * Feeds code that asks for random bytes from a fixed script, or fails it after a chosen number of
 * calls.
 */
#include "tests/support/Random.h"

namespace tirelo::test {

bool ScriptedRandomSource::fill(std::span<std::uint8_t> out) {
    const std::lock_guard<std::mutex> guard(mutex_);
    ++calls_;
    for (auto& b : out) {
        if (at_ == bytes_.size()) {
            // Bytes copied before the script ran out stay in `out` and in the consumed count.
            if (!cycle_ || bytes_.empty()) return false;
            at_ = 0;
        }
        b = bytes_[at_++];
        ++consumed_;
    }
    return true;
}

bool FailingRandomSource::fill(std::span<std::uint8_t> out) {
    if (++calls_ <= succeed_) return RandomSource::system().fill(out);
    return false;
}

}  // namespace tirelo::test
