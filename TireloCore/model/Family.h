#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "TireloCore/base/Uuid.h"

namespace tirelo {

// A named group of entries. Identified by `id`; equal when id, name (canonically) and the damage
// flag are equal.
struct Family {
    Uuid id;
    std::string name;  // trimmed; empty for a damaged family
    bool isDamaged = false;

    // True when the names differ at most in letter case and accents.
    static bool namesMatch(std::string_view a, std::string_view b);

    friend bool operator==(const Family& a, const Family& b);
};

std::ostream& operator<<(std::ostream& out, const Family& family);

}  // namespace tirelo

template <>
struct std::hash<tirelo::Family> {
    std::size_t operator()(const tirelo::Family& family) const noexcept;
};
