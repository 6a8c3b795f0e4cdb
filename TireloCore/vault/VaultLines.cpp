/*
 * Reads and writes the vault's lines, each stored as a sealed witness and a sealed payload beside
 * unsealed dates. Reads go through decodeLine, which marks a corrupted record as damaged instead
 * of failing. A change loads one line, checks it, alters that copy and hands it to saveLine, which
 * seals the whole record again. Changes that would alter nothing return before the save, leaving
 * updatedAt as it was.
 */
#include <algorithm>
#include <utility>

#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/store/StoredRecords.h"
#include "TireloCore/text/Text.h"
#include "TireloCore/vault/Vault.h"

namespace tirelo {
namespace {

bool isCorrupted(const TireloError& error) { return error.code() == TireloError::Code::corruptedData; }

void sortByRank(std::vector<Line>& lines) { std::stable_sort(lines.begin(), lines.end(), Line::precedes); }

// The identifier and the created, updated and ordered dates are not part of the payload; saveLine
// stores them beside it.
LinePayload payloadOf(const Line& line) {
    LinePayload payload{line.kind, line.value, line.familyID, {}, line.deletedAt, line.depth};
    payload.versions.reserve(line.versions.size());
    for (const auto& v : line.versions) payload.versions.push_back({v.kind, v.value, v.changedAt});
    return payload;
}

}  // namespace

Line Vault::decodeLine(const StoredLine& record) const {
    requireKey();
    // These defaults stay when the payload does not open, so a damaged line still has its
    // identifier, dates and place in the order.
    Line line(record.id, LineKind::description, std::string(), std::nullopt, {}, std::nullopt,
              record.createdAt, record.updatedAt, record.orderedAt, 0, false);
    try {
        openString(record.witnessCiphertext);  // any string: format-6 witnesses are not compared
    } catch (const TireloError& error) {
        // Only corruption becomes a damaged line; any other error goes to the caller.
        if (!isCorrupted(error)) throw;
        // The payload is still tried after this, so a damaged line may carry its real value.
        line.isDamaged = true;
    }
    try {
        // Opened completely before the first assignment, so a failure here does not leave the line
        // half filled.
        auto payload = unseal<LinePayload>(record.payloadCiphertext);
        line.kind = payload.kind;
        line.value = std::move(payload.value);
        line.familyID = payload.familyID;
        line.versions.reserve(payload.versions.size());
        for (auto& v : payload.versions) line.versions.push_back({v.kind, std::move(v.value), v.changedAt});
        line.deletedAt = payload.deletedAt;
        line.depth = payload.depth.value_or(0);
    } catch (const TireloError& error) {
        if (!isCorrupted(error)) throw;
        line.isDamaged = true;
    }
    return line;
}

std::vector<Line> Vault::loadLines() const {
    requireKey();
    auto records = store().loadLines();
    keepOnePerIdentifier(records);
    std::vector<Line> lines;
    lines.reserve(records.size());
    for (const auto& record : records) lines.push_back(decodeLine(record));
    sortByRank(lines);
    return lines;
}

std::vector<Line> Vault::visibleLines() const {
    auto lines = loadLines();
    // A line whose payload did not open has no deletedAt, so it counts as visible.
    std::erase_if(lines, [](const Line& l) { return l.deletedAt.has_value(); });
    return lines;
}

std::vector<Line> Vault::trashedLines() const {
    auto lines = loadLines();
    std::erase_if(lines, [](const Line& l) { return !l.deletedAt.has_value(); });
    // Latest deletion first, ties by identifier. The filter above guarantees that both dates
    // exist.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        if (*a.deletedAt != *b.deletedAt) return *a.deletedAt > *b.deletedAt;
        return a.id < b.id;
    });
    return lines;
}

Line Vault::line(const Uuid& id) const {
    requireKey();
    auto record = store().loadLine(id);
    if (!record) throw TireloError::lineNotFound;
    return decodeLine(*record);
}

void Vault::saveLine(const Line& line) {
    requireKey();
    // Saving a damaged line would replace its sealed content with the defaults from decodeLine.
    if (line.isDamaged) throw TireloError::corruptedData;
    // The creation date already in the store wins over the caller's; line.createdAt counts only
    // for a first save.
    auto existing = store().loadLine(line.id);
    StoredLine record{line.id,
                      seal(json::Json(line.id.uuidString())),
                      seal(payloadOf(line).toJson()),
                      existing ? existing->createdAt : line.createdAt,
                      line.updatedAt,
                      line.orderedAt};
    store().saveLine(record);
}

void Vault::reorderLine(const Uuid& id, Date orderedAt, Date at) {
    auto current = line(id);
    if (current.isDamaged) throw TireloError::corruptedData;
    if (current.orderedAt == orderedAt) return;
    current.orderedAt = orderedAt;
    current.updatedAt = at;
    saveLine(current);
}

void Vault::setGroupDepth(const Uuid& id, std::int64_t depth, Date at) {
    auto current = line(id);
    if (current.isDamaged) throw TireloError::corruptedData;
    if (current.kind != LineKind::group) throw TireloError::lineNotFound;
    // A depth of -3 becomes 0, and a group already at 0 is then not written.
    const std::int64_t newDepth = std::max<std::int64_t>(depth, 0);
    if (newDepth == current.depth) return;
    current.depth = newDepth;
    current.updatedAt = at;
    saveLine(current);
}

void Vault::editLine(const Uuid& id, LineKind kind, std::string value, Date at) {
    auto current = line(id);
    if (current.isDamaged) throw TireloError::corruptedData;
    if (current.kind == kind && text::canonicallyEqual(current.value, value)) return;
    // The outgoing kind and value are kept before they are overwritten; the version's date is when
    // it was replaced, not when it was written.
    current.versions.push_back({current.kind, current.value, at});
    current.kind = kind;
    current.value = std::move(value);
    current.updatedAt = at;
    // The family link survives only on family lines; for other kinds even an edit of the value
    // alone drops it.
    if (kind != LineKind::family) current.familyID.reset();
    saveLine(current);
}

void Vault::restoreLineVersion(const Uuid& id, std::int64_t versionIndex, Date at) {
    auto current = line(id);
    if (current.isDamaged) throw TireloError::corruptedData;
    // With three versions, indexes 0 to 2 are valid; -1 and 3 are refused.
    if (versionIndex < 0 || versionIndex >= static_cast<std::int64_t>(current.versions.size())) {
        throw TireloError::lineNotFound;
    }
    const auto& version = current.versions[static_cast<std::size_t>(versionIndex)];
    // Going through editLine makes the present text a version of its own, so a restore adds to the
    // history and can itself be undone.
    editLine(id, version.kind, version.value, at);
}

void Vault::trashLine(const Uuid& id, Date at) {
    auto current = line(id);
    if (current.isDamaged) throw TireloError::corruptedData;
    // A second call keeps the first deletion date, which trashedLines sorts by.
    if (current.deletedAt) return;
    current.deletedAt = at;
    current.updatedAt = at;
    saveLine(current);
}

void Vault::purgeLine(const Uuid& id) {
    requireKey();
    try {
        store().deleteLine(id);
    } catch (const TireloError& error) {
        // A line already gone counts as purged, so the call can be repeated. Nothing is decoded,
        // so damaged lines can be purged too.
        if (error.code() != TireloError::Code::lineNotFound) throw;
    }
}

}  // namespace tirelo
