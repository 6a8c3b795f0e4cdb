/*
 * Turns stored records into JSON objects and back, and reduces a list to one record per
 * identifier. Each toJson() writes the keys that its fromJson() requires, so a key has to change
 * in both. The reduction works in place, in one pass, with a hash table of positions, and leaves
 * the choice between two copies to the supersedes() overloads.
 */
#include "TireloCore/store/StoredRecords.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace tirelo {

using json::Json;

Json StoredLine::toJson() const {
    return Json{{"id", json::fromUuid(id)},
                {"witnessCiphertext", json::fromBytes(witnessCiphertext)},
                {"payloadCiphertext", json::fromBytes(payloadCiphertext)},
                {"createdAt", json::fromDate(createdAt)},
                {"updatedAt", json::fromDate(updatedAt)},
                {"orderedAt", json::fromDate(orderedAt)}};
}

// The values fill the fields in declaration order. The three dates share a type, so reordering
// them here or in the struct would still compile and would swap them silently.
StoredLine StoredLine::fromJson(const Json& value) {
    return StoredLine{json::uuid(json::required(value, "id")),
                      json::bytes(json::required(value, "witnessCiphertext")),
                      json::bytes(json::required(value, "payloadCiphertext")),
                      json::date(json::required(value, "createdAt")),
                      json::date(json::required(value, "updatedAt")),
                      json::date(json::required(value, "orderedAt"))};
}

Json StoredFamily::toJson() const {
    return Json{{"id", json::fromUuid(id)}, {"nameCiphertext", json::fromBytes(nameCiphertext)}};
}

StoredFamily StoredFamily::fromJson(const Json& value) {
    return StoredFamily{json::uuid(json::required(value, "id")),
                        json::bytes(json::required(value, "nameCiphertext"))};
}

Json StoredAttachment::toJson() const {
    return Json{{"id", json::fromUuid(id)},
                {"headerCiphertext", json::fromBytes(headerCiphertext)},
                {"contentCiphertext", json::fromBytes(contentCiphertext)},
                {"createdAt", json::fromDate(createdAt)}};
}

StoredAttachment StoredAttachment::fromJson(const Json& value) {
    return StoredAttachment{json::uuid(json::required(value, "id")),
                            json::bytes(json::required(value, "headerCiphertext")),
                            json::bytes(json::required(value, "contentCiphertext")),
                            json::date(json::required(value, "createdAt"))};
}

namespace {

template <typename Record>
void keepOnePer(std::vector<Record>& records) {
    // Every listing goes through here: an open table of positions, with no node per record. A
    // position takes 32 bits (each record is far larger than the 4 bytes it would need to reach
    // past them).
    constexpr std::uint32_t empty = std::numeric_limits<std::uint32_t>::max();
    // A power of two, so that `mask` can stand for a modulo, and at least twice the record count,
    // so that an empty slot always ends a probe: 20 records need 40 and get 64.
    std::size_t size = 16;
    while (size < 2 * records.size()) size *= 2;
    const std::size_t mask = size - 1;
    std::vector<std::uint32_t> slots(size, empty);  // positions among the records kept
    const auto slotOf = [mask](const Uuid& id) {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        std::memcpy(&low, id.bytes().data(), sizeof low);
        std::memcpy(&high, id.bytes().data() + sizeof low, sizeof high);
        // Both halves of the identifier enter the hash. The shift brings high bits down, because
        // the mask keeps low bits only.
        const std::uint64_t h = (low ^ (high * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL;
        return static_cast<std::size_t>(h ^ (h >> 31)) & mask;
    };
    // Records before `kept` are the distinct ones found so far, and the slots point only at them;
    // `kept` never passes `i`.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Linear probing: steps on, wrapping at the end, until it meets this identifier or an
        // empty slot.
        std::size_t at = slotOf(records[i].id);
        while (slots[at] != empty && records[slots[at]].id != records[i].id) at = (at + 1) & mask;
        if (slots[at] == empty) {
            slots[at] = static_cast<std::uint32_t>(kept);
            // The test avoids moving a record onto itself while no duplicate has been met.
            if (kept != i) records[kept] = std::move(records[i]);
            ++kept;
        } else if (supersedes(records[i], records[slots[at]])) {
            // Takes over the earlier copy's place, so its slot stays right: A1, B, A2 with A2
            // written later becomes A2, B.
            records[slots[at]] = std::move(records[i]);
        }
    }
    // Drops the tail, whose records were moved forward or lost to another copy.
    records.resize(kept);
}

}  // namespace

void keepOnePerIdentifier(std::vector<StoredLine>& lines) { keepOnePer(lines); }
void keepOnePerIdentifier(std::vector<StoredFamily>& families) { keepOnePer(families); }
void keepOnePerIdentifier(std::vector<StoredAttachment>& attachments) { keepOnePer(attachments); }

}  // namespace tirelo
