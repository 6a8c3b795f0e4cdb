/*
 * Turns the system clock into a Date and a Date into UTC text, giving "?" where the value has no
 * calendar form.
 */
#include "TireloCore/base/Date.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace tirelo {

Date Date::now() {
    using namespace std::chrono;
    auto since = duration_cast<duration<double>>(system_clock::now().time_since_epoch());
    return fromUnix(since.count());
}

std::string Date::description() const {
    // Rounds down rather than toward zero: -0.5 becomes -1, which is 23:59:59 on 1969-12-31, where
    // a plain cast would give 0.
    double unix = std::floor(unixSeconds());
    // A double outside time_t's range has no defined conversion (and gmtime_r no year for it).
    constexpr double timeLimit = 9223372036854775808.0;  // 2^63
    // Written as a negation so that NaN, which fails every comparison, is turned away too.
    if (!(unix >= -timeLimit && unix < timeLimit)) return "?";
    std::time_t t = static_cast<std::time_t>(unix);
    std::tm tm{};
    if (gmtime_r(&t, &tm) == nullptr) return "?";
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d +0000", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

std::ostream& operator<<(std::ostream& out, const Date& date) { return out << date.description(); }

}  // namespace tirelo
