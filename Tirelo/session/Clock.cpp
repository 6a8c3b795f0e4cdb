/*
 * `Clock::system()` hands out one shared clock, built on first call, that reads `Date::now()`.
 */
#include "Tirelo/session/Clock.h"

namespace tirelo {

namespace {

class SystemClock final : public Clock {
public:
    Date now() const override { return Date::now(); }
};

}  // namespace

const Clock& Clock::system() {
    static const SystemClock clock;
    return clock;
}

}  // namespace tirelo
