#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace tirelo {

// One of the five fields of an entry. Usable as a map key; `allCases()` is the display order.
class EntryField {
public:
    enum Value : std::uint8_t { subject, url, login, password, comment };

    constexpr EntryField(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static constexpr std::array<EntryField, 5> allCases() { return {subject, url, login, password, comment}; }
    // The field whose raw value is exactly `raw` (case matters), or none.
    static std::optional<EntryField> fromRawValue(std::string_view raw);

    // The stored key: "subject", "url", "login", "password", "comment".
    std::string_view rawValue() const;
    // The French label shown to the user.
    std::string_view label() const;
    bool isSecret() const { return value_ == password; }

    // The mask for the secret field, the text unchanged otherwise.
    static std::string maskedIfSecret(EntryField field, std::string_view text);

private:
    Value value_;
};

std::ostream& operator<<(std::ostream& out, EntryField field);

}  // namespace tirelo

template <>
struct std::hash<tirelo::EntryField> {
    std::size_t operator()(tirelo::EntryField field) const noexcept {
        return static_cast<std::size_t>(static_cast<tirelo::EntryField::Value>(field));
    }
};
