#include "TireloCore/vault/EntryCache.h"

#include <algorithm>

namespace tirelo {

void EntryCache::clear() {
    for (auto& [id, kept] : kept_) {
        if (kept.trashed) wipeTexts(*kept.trashed);
    }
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
    std::erase_if(rewritten_, [&](const Uuid& id) {
        const auto mine = kept_.find(id);
        const auto earlier = before.kept_.find(id);
        return mine != kept_.end() && earlier != before.kept_.end() &&
               sameRecord(mine->second.record, earlier->second.record);
    });
}

bool EntryCache::lists(const std::vector<Entry>& entries) const {
    if (entries.size() != listed_.size()) return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].id() != listed_[i].first || !(entries[i].updatedAt == listed_[i].second)) return false;
    }
    return true;
}

}  // namespace tirelo
