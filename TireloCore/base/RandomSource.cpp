/*
 * Fills buffers from the kernel's generator through one shared, stateless object.
 */
#include "TireloCore/base/RandomSource.h"

#include <sys/random.h>

#include <cerrno>

namespace tirelo {
namespace {

class SystemRandomSource final : public RandomSource {
public:
    bool fill(std::span<std::uint8_t> out) override {
        std::size_t done = 0;
        while (done < out.size()) {
            // May deliver fewer bytes than asked, so the loop continues after those already
            // written. A signal's interruption is retried; any other error ends the fill.
            ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
            if (got < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += static_cast<std::size_t>(got);
        }
        return true;
    }
};

}  // namespace

RandomSource& RandomSource::system() {
    static SystemRandomSource source;
    return source;
}

}  // namespace tirelo
