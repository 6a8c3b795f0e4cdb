#pragma once

#include <optional>
#include <vector>

#include "TireloCore/base/Date.h"
#include "TireloCore/base/Uuid.h"
#include "TireloCore/legacy/Line.h"
#include "TireloCore/model/Entry.h"

namespace tirelo {

// The walk of a format-6 outline into the drafts of its entries. The vault makes the entries
// and writes them (Vault::migrateToEntries).
namespace LineConversion {

// The draft of one entry while the outline is walked.
struct Brouillon {
    EntryFields champs;  // as collected, untrimmed
    std::optional<Uuid> familyID;
    Date rang;     // the entry's orderedAt
    Uuid origine;  // the line that opened the draft; the entry's identifier derives from it

    friend bool operator==(const Brouillon&, const Brouillon&) = default;
};

// The drafts the lines make, in the order of their first lines: the lines are taken in rank
// order (Line::precedes), damaged ones skipped. Lines in the trash count as any other, so the
// caller leaves them out. A draft may hold only blank values; it makes no entry.
std::vector<Brouillon> brouillons(const std::vector<Line>& lines);

}  // namespace LineConversion

}  // namespace tirelo
