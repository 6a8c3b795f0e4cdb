#pragma once

#include "TireloCore/base/Date.h"

namespace tirelo {

// "Now" for the operations that stamp a moment; tests give a fixed one.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;

    // The system's clock.
    static const Clock& system();
};

}  // namespace tirelo
