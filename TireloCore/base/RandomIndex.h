#pragma once

#include <cstddef>

#include "TireloCore/base/PasswordGeneratorError.h"
#include "TireloCore/base/RandomSource.h"

namespace tirelo {

// The one uniform draw behind every random choice a user sees: a value in 0 ..< below, every
// value equally likely (modulo bias removed by rejection). `below` must be in 1 ... 65536;
// anything else stops the program. Throws PasswordGeneratorError::randomSourceUnavailable.
std::size_t randomIndex(std::size_t below, RandomSource& random = RandomSource::system());

}  // namespace tirelo
