#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace tirelo {

// A record identifier. Ordering is that of the uppercase text form, character by character,
// which is the byte order of the 16 bytes.
class Uuid {
public:
    Uuid() = default;  // the zero identifier
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    static Uuid random();
    static Uuid zero() { return Uuid(); }
    // The 36-character 8-4-4-4-12 form, either case; anything else gives nothing.
    static std::optional<Uuid> parse(std::string_view text);

    // The 36-character uppercase text form.
    std::string uuidString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    bool isZero() const { return *this == Uuid(); }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend std::strong_ordering operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

std::ostream& operator<<(std::ostream& out, const Uuid& id);

}  // namespace tirelo

template <>
struct std::hash<tirelo::Uuid> {
    std::size_t operator()(const tirelo::Uuid& id) const noexcept {
        std::size_t h = 0;
        for (auto b : id.bytes()) h = h * 131 + b;
        return h;
    }
};
