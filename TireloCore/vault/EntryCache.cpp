#include "TireloCore/vault/EntryCache.h"

#include <algorithm>

namespace tirelo {

void EntryCache::wipeTrashed() { wipeTrashed(0, 1); }

void EntryCache::wipeTrashed(std::size_t part, std::size_t parts) {
    const std::size_t buckets = kept_.bucket_count();
    const std::size_t end = buckets * (part + 1) / parts;
    for (std::size_t b = buckets * part / parts; b < end; ++b) {
        for (auto it = kept_.begin(b); it != kept_.end(b); ++it)
            if (it->second.trashed) wipeTexts(*it->second.trashed);
    }
}

void EntryCache::clear() {
    wipeTrashed();
    kept_.clear();
    stamp_.reset();
    listed_.clear();
    rewritten_.clear();
}

bool EntryCache::sameRecord(const StoredLine& a, const StoredLine& b) {
    return a.id == b.id && a.createdAt == b.createdAt && a.updatedAt == b.updatedAt &&
           a.orderedAt == b.orderedAt && a.payloadCiphertext == b.payloadCiphertext &&
           a.witnessCiphertext == b.witnessCiphertext;
}

void EntryCache::rewrittenSince(const EntryCache& before) {
    // Every record kept is measured, not only those the last listing found new: a cache that had
    // already listed the store once (a job that lists, writes, then lists again) has taken in
    // silently what another program wrote before its first listing.
    rewritten_.clear();
    for (const auto& [id, mine] : kept_) {
        const auto earlier = before.kept_.find(id);
        if (earlier == before.kept_.end() || !sameRecord(mine.record, earlier->second.record))
            rewritten_.push_back(id);
    }
    std::sort(rewritten_.begin(), rewritten_.end());
}

bool EntryCache::lists(const std::vector<Entry>& entries) const {
    if (entries.size() != listed_.size()) return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].id() != listed_[i].first || !(entries[i].updatedAt == listed_[i].second)) return false;
    }
    return true;
}

}  // namespace tirelo
