#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/Date.h"
#include "TireloCore/base/Json.h"
#include "TireloCore/base/Uuid.h"

namespace tirelo {

// The kinds of an outline line of format 6. The order matters: the page compares kinds by
// position.
enum class LineKind : std::uint8_t { family, group, login, password, description, comment };

inline constexpr std::array<LineKind, 6> allLineKinds = {LineKind::family,      LineKind::group,
                                                         LineKind::login,       LineKind::password,
                                                         LineKind::description, LineKind::comment};

std::string_view rawValue(LineKind kind);
// Exactly the six raw texts, case-sensitive, untrimmed.
std::optional<LineKind> lineKindFromRawValue(std::string_view text);
std::ostream& operator<<(std::ostream& out, LineKind kind);

// An earlier state of a decrypted line.
struct LineVersion {
    LineKind kind = LineKind::description;
    std::string value;
    Date changedAt;

    // The mask for a password, else the value.
    std::string displayValue() const;

    // Values compare under canonical equivalence, as every text of the vault does.
    friend bool operator==(const LineVersion& a, const LineVersion& b);
};

// The same state as it is stored inside a line payload.
struct StoredLineVersion {
    LineKind kind = LineKind::description;
    std::string value;
    Date changedAt;

    json::Json toJson() const;
    // json::DecodeError on a missing key, a wrong type or an unknown kind.
    static StoredLineVersion fromJson(const json::Json& value);

    friend bool operator==(const StoredLineVersion& a, const StoredLineVersion& b);
};

// The plaintext sealed into one stored line record.
struct LinePayload {
    LineKind kind = LineKind::description;
    std::string value;
    std::optional<Uuid> familyID;
    std::vector<StoredLineVersion> versions;
    std::optional<Date> deletedAt;
    std::optional<std::int64_t> depth;

    // "familyID", "deletedAt" and "depth" are written only when set; "versions" always.
    json::Json toJson() const;
    static LinePayload fromJson(const json::Json& value);

    friend bool operator==(const LinePayload& a, const LinePayload& b);
};

// One decrypted line of a format-6 outline.
struct Line {
    // Same text as the entry model's mask.
    static constexpr std::string_view passwordMask = secretMask;

    Uuid id;
    LineKind kind;
    std::string value;
    std::optional<Uuid> familyID;
    std::vector<LineVersion> versions;
    std::optional<Date> deletedAt;
    Date createdAt;
    Date updatedAt;
    Date orderedAt;
    std::int64_t depth;
    bool isDamaged;

    // Without `orderedAt` the line ranks at its creation date.
    Line(Uuid id, LineKind kind, std::string value, std::optional<Uuid> familyID,
         std::vector<LineVersion> versions, std::optional<Date> deletedAt, Date createdAt, Date updatedAt,
         std::optional<Date> orderedAt, std::int64_t depth, bool isDamaged);

    // Rank order: `orderedAt`, ties by the identifier's uppercase text.
    static bool precedes(const Line& a, const Line& b);

    std::string displayValue() const;
    // The value, or nothing for a password, which must never be found by a search.
    std::string searchableValue() const;

    friend bool operator==(const Line& a, const Line& b);
};

// Masked text forms; a password value never shows.
std::ostream& operator<<(std::ostream& out, const LineVersion& version);
std::ostream& operator<<(std::ostream& out, const StoredLineVersion& version);
std::ostream& operator<<(std::ostream& out, const LinePayload& payload);
std::ostream& operator<<(std::ostream& out, const Line& line);
void PrintTo(const LineVersion& version, std::ostream* out);
void PrintTo(const StoredLineVersion& version, std::ostream* out);
void PrintTo(const LinePayload& payload, std::ostream* out);
void PrintTo(const Line& line, std::ostream* out);

}  // namespace tirelo
