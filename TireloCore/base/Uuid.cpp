/*
 * Makes random identifiers and converts between the 16 bytes and their dashed hexadecimal text.
 * `parse` takes either case and `uuidString` writes uppercase, so a round trip normalises the
 * case.
 */
#include "TireloCore/base/Uuid.h"

#include <uuid/uuid.h>

namespace tirelo {

Uuid Uuid::random() {
    std::array<std::uint8_t, 16> bytes{};
    uuid_generate_random(bytes.data());
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    // Counts hex digits without the dashes, so `at / 2` is the byte being filled.
    std::size_t at = 0;
    for (std::size_t i = 0; i < 36; ++i) {
        char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return std::nullopt;
            continue;
        }
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else
            return std::nullopt;
        // The first digit of a pair sets the high half and the second is merged in: "A7" gives
        // 0xA0, then 0xA7.
        bytes[at / 2] = static_cast<std::uint8_t>((at % 2 == 0) ? (v << 4) : (bytes[at / 2] | v));
        ++at;
    }
    return Uuid(bytes);
}

std::string Uuid::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // Dashes before these bytes land at text positions 8, 13, 18 and 23, where `parse`
        // requires them.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes_[i] >> 4]);
        out.push_back(digits[bytes_[i] & 0x0F]);
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const Uuid& id) { return out << id.uuidString(); }

}  // namespace tirelo
