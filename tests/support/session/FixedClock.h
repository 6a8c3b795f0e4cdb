#pragma once

#include "Tirelo/session/Clock.h"

namespace tirelo::test {

// A clock that says what it is told.
class FixedClock final : public Clock {
public:
    explicit FixedClock(Date now = Date(720000000)) : moment(now) {}
    Date now() const override { return moment; }

    Date moment;
};

}  // namespace tirelo::test
