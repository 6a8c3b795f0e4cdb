/*
 * Gives outline lines and their earlier versions their equality, JSON form, rank order and text
 * output. A payload writes itself and its stored versions as nested JSON, and the reading side
 * rebuilds the same structure, with kinds turned into texts and back by one pair of functions.
 * Text values compare by canonical equivalence, so values with different bytes can be equal.
 * Printing and display go through one masking helper, which replaces a password's value with a
 * fixed mask.
 */
#include "TireloCore/legacy/Line.h"

#include <utility>

#include "TireloCore/text/Text.h"

namespace tirelo {
namespace {

// Returns a view into value unless the kind is password, so the result must not outlive the string
// passed in; displayValue copies it for that reason.
std::string_view shown(LineKind kind, const std::string& value) {
    return kind == LineKind::password ? Line::passwordMask : std::string_view(value);
}

std::string optionalText(const std::optional<Uuid>& id) { return id ? id->uuidString() : "aucune"; }

std::string optionalText(const std::optional<Date>& date) { return date ? date->description() : "aucune"; }

// An unknown text is an error here, not a fallback: a record with an unfamiliar kind fails to
// decode instead of turning into a description.
LineKind kindFromJson(const json::Json& value) {
    auto kind = lineKindFromRawValue(json::string(value));
    if (!kind) throw json::DecodeError("unknown line kind");
    return *kind;
}

}  // namespace

std::string_view rawValue(LineKind kind) {
    switch (kind) {
        case LineKind::family: return "family";
        case LineKind::group: return "group";
        case LineKind::login: return "login";
        case LineKind::password: return "password";
        case LineKind::description: return "description";
        case LineKind::comment: return "comment";
    }
    // Reached only when the enum holds a number outside its six enumerators, for example after a
    // cast.
    return "description";
}

// Searches through rawValue itself, so the two directions cannot disagree. A new kind must also be
// added to allLineKinds, or its text will not be read back.
std::optional<LineKind> lineKindFromRawValue(std::string_view text) {
    for (LineKind kind : allLineKinds) {
        if (rawValue(kind) == text) return kind;
    }
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, LineKind kind) { return out << rawValue(kind); }

// Under canonical equivalence an é stored as one code point equals an e followed by a combining
// accent.
bool operator==(const LineVersion& a, const LineVersion& b) {
    return a.kind == b.kind && text::canonicallyEqual(a.value, b.value) && a.changedAt == b.changedAt;
}

bool operator==(const StoredLineVersion& a, const StoredLineVersion& b) {
    return a.kind == b.kind && text::canonicallyEqual(a.value, b.value) && a.changedAt == b.changedAt;
}

// The versions are compared in order with the operator above, and an unset depth differs from a
// depth of 0.
bool operator==(const LinePayload& a, const LinePayload& b) {
    return a.kind == b.kind && text::canonicallyEqual(a.value, b.value) && a.familyID == b.familyID &&
           a.versions == b.versions && a.deletedAt == b.deletedAt && a.depth == b.depth;
}

bool operator==(const Line& a, const Line& b) {
    return a.id == b.id && a.kind == b.kind && text::canonicallyEqual(a.value, b.value) &&
           a.familyID == b.familyID && a.versions == b.versions && a.deletedAt == b.deletedAt &&
           a.createdAt == b.createdAt && a.updatedAt == b.updatedAt && a.orderedAt == b.orderedAt &&
           a.depth == b.depth && a.isDamaged == b.isDamaged;
}

std::string LineVersion::displayValue() const { return std::string(shown(kind, value)); }

json::Json StoredLineVersion::toJson() const {
    return json::Json{{"kind", rawValue(kind)}, {"value", value}, {"changedAt", json::fromDate(changedAt)}};
}

StoredLineVersion StoredLineVersion::fromJson(const json::Json& value) {
    return StoredLineVersion{kindFromJson(json::required(value, "kind")),
                             json::string(json::required(value, "value")),
                             json::date(json::required(value, "changedAt"))};
}

json::Json LinePayload::toJson() const {
    // versions starts as an empty array because fromJson requires the key even when there is no
    // history.
    json::Json out{{"kind", rawValue(kind)}, {"value", value}, {"versions", json::Json::array()}};
    for (const auto& version : versions) out["versions"].push_back(version.toJson());
    if (familyID) out["familyID"] = json::fromUuid(*familyID);
    if (deletedAt) out["deletedAt"] = json::fromDate(*deletedAt);
    if (depth) out["depth"] = *depth;
    return out;
}

LinePayload LinePayload::fromJson(const json::Json& value) {
    LinePayload payload;
    payload.kind = kindFromJson(json::required(value, "kind"));
    payload.value = json::string(json::required(value, "value"));
    for (const auto& version : json::array(json::required(value, "versions"))) {
        payload.versions.push_back(StoredLineVersion::fromJson(version));
    }
    // When json::optional yields a null pointer the member stays unset, so an absent depth remains
    // distinguishable from 0.
    if (const auto* family = json::optional(value, "familyID")) payload.familyID = json::uuid(*family);
    if (const auto* deleted = json::optional(value, "deletedAt")) payload.deletedAt = json::date(*deleted);
    if (const auto* depth = json::optional(value, "depth")) payload.depth = json::integer(*depth);
    return payload;
}

// value_or reads the createdAt parameter, not the member of the same name, so the fallback does
// not depend on initialisation order.
Line::Line(Uuid id, LineKind kind, std::string value, std::optional<Uuid> familyID,
           std::vector<LineVersion> versions, std::optional<Date> deletedAt, Date createdAt, Date updatedAt,
           std::optional<Date> orderedAt, std::int64_t depth, bool isDamaged)
    : id(id),
      kind(kind),
      value(std::move(value)),
      familyID(familyID),
      versions(std::move(versions)),
      deletedAt(deletedAt),
      createdAt(createdAt),
      updatedAt(updatedAt),
      orderedAt(orderedAt.value_or(createdAt)),
      depth(depth),
      isDamaged(isDamaged) {}

// Equal ranks are settled by identifier, so lines with distinct identifiers keep one order however
// they arrive.
bool Line::precedes(const Line& a, const Line& b) {
    if (a.orderedAt != b.orderedAt) return a.orderedAt < b.orderedAt;
    return a.id < b.id;  // identifiers order like their uppercase text
}

std::string Line::displayValue() const { return std::string(shown(kind, value)); }

// Returns empty text rather than the mask, so a search for the mask's own characters does not
// match passwords either.
std::string Line::searchableValue() const { return kind == LineKind::password ? std::string() : value; }

std::ostream& operator<<(std::ostream& out, const LineVersion& version) {
    return out << "LineVersion(kind: " << version.kind << ", value: " << shown(version.kind, version.value)
               << ", changedAt: " << version.changedAt << ")";
}

std::ostream& operator<<(std::ostream& out, const StoredLineVersion& version) {
    return out << "StoredLineVersion(kind: " << version.kind
               << ", value: " << shown(version.kind, version.value) << ", changedAt: " << version.changedAt
               << ")";
}

// History is printed as a count, which keeps earlier values, passwords among them, out of the
// output.
std::ostream& operator<<(std::ostream& out, const LinePayload& payload) {
    return out << "LinePayload(kind: " << payload.kind << ", value: " << shown(payload.kind, payload.value)
               << ", familyID: " << optionalText(payload.familyID)
               << ", versions: " << payload.versions.size()
               << ", deletedAt: " << optionalText(payload.deletedAt) << ")";
}

std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << "Line(id: " << line.id.uuidString() << ", kind: " << line.kind
               << ", value: " << shown(line.kind, line.value) << ", familyID: " << optionalText(line.familyID)
               << ", versions: " << line.versions.size() << ", deletedAt: " << optionalText(line.deletedAt)
               << ", orderedAt: " << line.orderedAt << ", isDamaged: " << (line.isDamaged ? "true" : "false")
               << ")";
}

// GoogleTest finds PrintTo by argument-dependent lookup; forwarding to the stream operators keeps
// passwords masked in failure messages.
void PrintTo(const LineVersion& version, std::ostream* out) { *out << version; }
void PrintTo(const StoredLineVersion& version, std::ostream* out) { *out << version; }
void PrintTo(const LinePayload& payload, std::ostream* out) { *out << payload; }
void PrintTo(const Line& line, std::ostream* out) { *out << line; }

}  // namespace tirelo
