#include "TireloCore/vault/EntryCache.h"

#include <algorithm>

#include "TireloCore/vault/Vault.h"

namespace tirelo {

void EntryCache::clear() {
    for (auto& [id, kept] : kept_) {
        if (kept.trashed) wipeTexts(*kept.trashed);
    }
    kept_.clear();
    stamp_.reset();
    listed_.clear();
}

bool EntryCache::sameRecord(const StoredLine& a, const StoredLine& b) {
    return a.id == b.id && a.createdAt == b.createdAt && a.updatedAt == b.updatedAt &&
           a.orderedAt == b.orderedAt && a.payloadCiphertext == b.payloadCiphertext &&
           a.witnessCiphertext == b.witnessCiphertext;
}

bool EntryCache::lists(const std::vector<Entry>& entries) const {
    if (entries.size() != listed_.size()) return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].id() != listed_[i].first || !(entries[i].updatedAt == listed_[i].second)) return false;
    }
    return true;
}

bool Vault::listingUnchanged(const EntryCache& cache, const std::vector<Entry>& previous) const {
    if (!isUnlocked() || !cache.stamp_) return false;
    return store().changeStamp() == cache.stamp_ && cache.lists(previous);
}

std::vector<Entry> Vault::entries(EntryCache& cache, std::vector<Entry>& previous) const {
    const SymmetricKey& key = requireKey();
    // Taken before the records are read: a write that comes between makes the next stamp differ.
    const std::optional<ChangeStamp> stamp = store().changeStamp();
    if (stamp && cache.stamp_ == stamp && cache.lists(previous)) {
        // Nothing written since: the same list, its entries moved as in any listing.
        std::vector<Entry> same;
        same.reserve(previous.size());
        for (Entry& entry : previous) same.push_back(std::move(entry));
        return same;
    }
    std::vector<StoredLine> lines = store().loadLines();

    // Each record read: unchanged, with its entry in `previous` or in the cache, or to decode.
    struct Source {
        EntryCache::Kept* earlier = nullptr;
        std::size_t decoded = 0;
    };
    std::vector<Source> sources(lines.size());
    std::vector<const StoredLine*> fresh;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto found = cache.kept_.find(lines[i].id);
        if (found != cache.kept_.end() && EntryCache::sameRecord(found->second.record, lines[i])) {
            EntryCache::Kept& kept = found->second;
            // A live entry counts only while the list given back still holds it where it was.
            const bool held = kept.trashed || (kept.position < previous.size() &&
                                               previous[kept.position].id() == lines[i].id &&
                                               previous[kept.position].updatedAt == lines[i].updatedAt);
            if (held) {
                sources[i].earlier = &kept;
                continue;
            }
        }
        sources[i].decoded = fresh.size();
        fresh.push_back(&lines[i]);
    }
    std::vector<Entry> decoded = decodeLines(fresh, key);

    // Nothing fails from here on: the entries move out of `previous` and the cache.
    std::vector<Entry> all;
    all.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (EntryCache::Kept* kept = sources[i].earlier) {
            all.push_back(kept->trashed ? std::move(*kept->trashed) : std::move(previous[kept->position]));
        } else {
            all.push_back(std::move(decoded[sources[i].decoded]));
        }
    }
    std::sort(all.begin(), all.end(), Entry::precedes);

    std::unordered_map<Uuid, EntryCache::Kept> kept;
    kept.reserve(lines.size());
    for (StoredLine& line : lines) {
        const Uuid id = line.id;
        kept.emplace(id, EntryCache::Kept{std::move(line), 0, std::nullopt});
    }
    std::vector<Entry> live;
    live.reserve(all.size());
    for (Entry& entry : all) {
        EntryCache::Kept& k = kept.at(entry.id());
        if (entry.deletedAt) {
            k.trashed.emplace(std::move(entry));
        } else {
            k.position = live.size();
            live.push_back(std::move(entry));
        }
    }
    // What is left of the earlier cache is gone from the store or changed.
    cache.clear();
    cache.kept_ = std::move(kept);
    cache.stamp_ = stamp;
    cache.listed_.reserve(live.size());
    for (const Entry& entry : live) cache.listed_.emplace_back(entry.id(), entry.updatedAt);
    return live;
}

}  // namespace tirelo
