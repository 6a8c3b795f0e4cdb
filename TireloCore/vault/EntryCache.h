#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "TireloCore/base/Uuid.h"
#include "TireloCore/model/Entry.h"
#include "TireloCore/store/StoredRecords.h"
#include "TireloCore/store/VaultStore.h"

namespace tirelo {

// One step of a listing brought up to date entry by entry (Vault::relisted): the entry `id` that
// stood at `from` (none: it was not in the list) stands at `to` (none: it left the list), those
// between moving by one place; `from` is a position before the step, `to` after it.
struct ListingStep {
    Uuid id;
    std::optional<std::size_t> from;
    std::optional<std::size_t> to;
};

// Applies `step` to a vector kept parallel to the listing: the element at `from` goes and `value`
// comes in at `to`; for a move, the element at `from` becomes `value` and takes its place at `to`,
// those between shifting by one. `value` is needed only when the step has a `to`.
template <typename T>
void applyListingStep(std::vector<T>& parallel, const ListingStep& step,
                      std::type_identity_t<std::optional<T>> value = std::nullopt) {
    const auto at = [&](std::size_t i) { return parallel.begin() + static_cast<std::ptrdiff_t>(i); };
    if (step.from && step.to) {
        const std::size_t from = *step.from;
        const std::size_t to = *step.to;
        parallel[from] = std::move(*value);
        if (from < to) std::rotate(at(from), at(from + 1), at(to + 1));
        if (to < from) std::rotate(at(to), at(from), at(from + 1));
    } else if (step.from) {
        parallel.erase(at(*step.from));
    } else if (step.to) {
        parallel.insert(at(*step.to), std::move(*value));
    }
}

// What the last listing through it read: each record exactly as stored, with where its entry
// went (a position in the list it returned, or the entry itself for one in the trash). The next
// listing decodes only the records that are new or changed and takes the other entries from the
// list it is given back, without copying them. It holds the trashed entries' decrypted texts:
// they are wiped when they leave it, when it is cleared and when it is destroyed. One cache per
// open vault; clear it when the vault changes.
class EntryCache {
public:
    EntryCache() = default;
    EntryCache(const EntryCache&) = delete;
    EntryCache& operator=(const EntryCache&) = delete;
    ~EntryCache() { clear(); }

    void clear();
    // Overwrites the decrypted texts it holds (the trashed entries'), keeping the records.
    void wipeTrashed();
    // The same over one share of the records, `part` of `parts`: threads that each take their own
    // share overwrite them all at once.
    void wipeTrashed(std::size_t part, std::size_t parts);
    // Exchanges everything kept with `other` (a listing made elsewhere is taken whole): the
    // records, and the stamp and list they were read for, without which the listing taken would
    // never count as the store's content.
    void swap(EntryCache& other) noexcept {
        kept_.swap(other.kept_);
        stamp_.swap(other.stamp_);
        listed_.swap(other.listed_);
        rewritten_.swap(other.rewritten_);
    }
    // The records read by the last listing.
    std::size_t size() const { return kept_.size(); }
    // The identifiers whose record the last listing found new, or different byte for byte from the
    // one kept before: only their entries can differ from the earlier listing's, whatever their
    // update dates say (another program may rewrite a record and keep its dates). Sorted.
    const std::vector<Uuid>& rewritten() const { return rewritten_; }
    // Tells as rewritten every record kept here that `before` did not keep byte for byte: a
    // listing made through another cache (by a worker) is measured against the one whose list it
    // replaces, whatever that cache read in between.
    void rewrittenSince(const EntryCache& before);

private:
    friend class Vault;

    struct Kept {
        StoredLine record;             // identifier, both sealed boxes and the three dates, as read
        std::size_t position = 0;      // in the returned list, for a live entry
        std::optional<Entry> trashed;  // the entry itself, for one in the trash
    };
    // `entries` is the last listing's list, by identifier and update date.
    bool lists(const std::vector<Entry>& entries) const;
    // The same record, byte for byte.
    static bool sameRecord(const StoredLine& a, const StoredLine& b);

    std::unordered_map<Uuid, Kept> kept_;
    // The store's stamp taken before the last listing read it, and that listing's entries: while
    // the stamp and the list given back are the same, the store is not read again.
    std::optional<ChangeStamp> stamp_;
    std::vector<std::pair<Uuid, Date>> listed_;
    std::vector<Uuid> rewritten_;
};

}  // namespace tirelo
