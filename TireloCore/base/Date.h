#pragma once

#include <compare>
#include <ostream>
#include <string>

namespace tirelo {

// A moment: seconds since 2001-01-01 00:00:00 UTC as a double, exactly as the JSON forms carry
// it, so that every stored value round-trips bit for bit.
class Date {
public:
    static constexpr double unixOffset = 978307200.0;

    constexpr Date() = default;
    constexpr explicit Date(double secondsSinceReference) : seconds_(secondsSinceReference) {}

    static Date now();
    static constexpr Date fromUnix(double unixSeconds) { return Date(unixSeconds - unixOffset); }

    constexpr double secondsSinceReference() const { return seconds_; }
    constexpr double unixSeconds() const { return seconds_ + unixOffset; }
    constexpr Date addingSeconds(double s) const { return Date(seconds_ + s); }

    // "yyyy-MM-dd HH:mm:ss +0000", in UTC.
    std::string description() const;

    friend constexpr bool operator==(const Date&, const Date&) = default;
    friend constexpr auto operator<=>(const Date& a, const Date& b) { return a.seconds_ <=> b.seconds_; }

private:
    double seconds_ = 0;
};

std::ostream& operator<<(std::ostream& out, const Date& date);

}  // namespace tirelo
