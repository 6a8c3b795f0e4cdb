/*
 * Turns attachment records into JSON, comparisons, diagnostics and display text, and picks the
 * name a file is kept under. Sizes go through formatFileSize(), which splits off the sign and
 * leaves unit and rounding to formatMagnitude(), all in integers so that no floating-point error
 * shows. Equality compares the plain members first and the file names last, through
 * canonicallyEqual(), while the printed forms leave the name out.
 */
#include "TireloCore/model/Attachment.h"

#include <array>
#include <cstdint>

#include "TireloCore/text/Text.h"

namespace tirelo {
namespace {

constexpr std::string_view noBreakSpace = "\xC2\xA0";

struct Unit {
    std::string_view name;
    int decimals;
};
// Index e is the unit of 1000^e bytes.
constexpr std::array<Unit, 7> units{
    {{"octets", 0}, {"Ko", 0}, {"Mo", 1}, {"Go", 2}, {"To", 2}, {"Po", 2}, {"Eo", 2}}};

// Does not check for overflow: the largest value asked for here is 1000^6 = 10^18, which fits in
// 64 bits.
std::uint64_t power(std::uint64_t base, int exponent) {
    std::uint64_t result = 1;
    while (exponent-- > 0) result *= base;
    return result;
}

std::string formatMagnitude(std::uint64_t n) {
    if (n == 0) return "Z\xC3\xA9ro" + std::string(noBreakSpace) + "Ko";
    if (n < 1000) return std::to_string(n) + std::string(noBreakSpace) + (n == 1 ? "octet" : "octets");
    // Smaller values have returned, so the search starts at kilo-octets; it stops at the last
    // unit, so nothing beyond 1000^6 is computed.
    std::size_t e = 1;
    while (e + 1 < units.size() && n >= power(1000, static_cast<int>(e + 1))) ++e;
    for (;;) {
        const int decimals = units[e].decimals;
        const std::uint64_t scale = power(10, decimals);
        // n / 1000^e in steps of 10^-decimals, rounded half up; no overflow since the divisor
        // is at least 1000.
        const std::uint64_t divisor = power(1000, static_cast<int>(e)) / scale;
        const std::uint64_t scaled = n / divisor + (n % divisor >= divisor - divisor / 2 ? 1 : 0);
        // Rounding can reach 1000 of a unit, so the value is redone from n in the next one: 999500
        // gives 1000 Ko, then 10 tenths of Mo, printed as "1 Mo".
        if (scaled >= 1000 * scale && e + 1 < units.size()) {
            ++e;
            continue;
        }
        std::string out = std::to_string(scaled / scale);
        // Adding scale keeps leading zeros and substr(1) drops the added 1: with scale 100, a
        // remainder of 5 becomes 105, then 05. With scale 1 the fraction is empty.
        std::string fraction = std::to_string(scaled % scale + scale).substr(1);
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
        if (!fraction.empty()) out += "," + fraction;
        return out + std::string(noBreakSpace) + std::string(units[e].name);
    }
}

}  // namespace

json::Json AttachmentHeader::toJson() const {
    return json::Json{{"entryID", json::fromUuid(entryID)},
                      {"filename", filename},
                      {"byteCount", byteCount},
                      {"addedAt", json::fromDate(addedAt)}};
}

AttachmentHeader AttachmentHeader::fromJson(const json::Json& value) {
    return AttachmentHeader{
        json::uuid(json::required(value, "entryID")), json::string(json::required(value, "filename")),
        json::integer(json::required(value, "byteCount")), json::date(json::required(value, "addedAt"))};
}

bool operator==(const AttachmentHeader& a, const AttachmentHeader& b) {
    return a.entryID == b.entryID && a.byteCount == b.byteCount && a.addedAt == b.addedAt &&
           text::canonicallyEqual(a.filename, b.filename);
}

std::ostream& operator<<(std::ostream& out, const AttachmentHeader& header) {
    return out << "AttachmentHeader(entryID: " << header.entryID.uuidString()
               << ", octets: " << header.byteCount << ")";
}

void PrintTo(const AttachmentHeader& header, std::ostream* out) {
    *out << "AttachmentHeader(entryID: " << header.entryID.uuidString() << ", byteCount: " << header.byteCount
         << ", addedAt: " << header.addedAt.description() << ")";
}

std::string Attachment::formattedSize() const { return formatFileSize(byteCount); }

bool operator==(const Attachment& a, const Attachment& b) {
    return a.id == b.id && a.entryID == b.entryID && a.byteCount == b.byteCount && a.addedAt == b.addedAt &&
           a.isDamaged == b.isDamaged && text::canonicallyEqual(a.filename, b.filename);
}

std::ostream& operator<<(std::ostream& out, const Attachment& attachment) {
    out << "Attachment(id: " << attachment.id.uuidString() << ", entryID: " << attachment.entryID.uuidString()
        << ", octets: " << attachment.byteCount << ", addedAt: " << attachment.addedAt.description();
    if (attachment.isDamaged) out << ", damaged";
    return out << ")";
}

std::string formatFileSize(std::int64_t byteCount) {
    if (byteCount >= 0) return formatMagnitude(static_cast<std::uint64_t>(byteCount));
    // Negated as unsigned, because the lowest int64 has no positive counterpart in its own type:
    // it becomes 2^63 here.
    return "-" + formatMagnitude(0 - static_cast<std::uint64_t>(byteCount));
}

std::string keptFileName(std::string_view name) {
    std::size_t end = name.size();
    while (end > 0 && name[end - 1] == '/') --end;
    if (end == 0) return name.empty() ? std::string("fichier") : std::string("/");
    // Starts at the last character kept, so trailing slashes are not found again: for "a/b/", end
    // is 3 and the result is "b".
    const std::size_t slash = name.rfind('/', end - 1);
    const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    return std::string(name.substr(begin, end - begin));
}

}  // namespace tirelo
