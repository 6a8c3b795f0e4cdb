#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "TireloCore/crypto/ContentCipher.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/store/StoredRecords.h"
#include "TireloCore/text/Text.h"
#include "TireloCore/vault/EntryCache.h"
#include "TireloCore/vault/Vault.h"

namespace tirelo {

namespace {

// Opening every record is the whole cost of a listing; large vaults share it among the cores.
// Each record is decoded on its own with the same key, so the result does not depend on this.
constexpr std::size_t recordsPerWorker = 256;

// The witness proves the key when it holds the entry's identifier as a JSON string. The form every
// writer makes, the identifier between quotes, is compared as it stands; any other is parsed.
bool witnessHolds(std::span<const std::uint8_t> box, const SymmetricKey& key, const Uuid& id) {
    const ContentCipher::ScratchPlaintext plaintext(box, key);
    const std::string expected = id.uuidString();
    const std::string_view text = plaintext.view();
    if (text.size() == expected.size() + 2 && text.front() == '"' && text.back() == '"' &&
        text.substr(1, expected.size()) == expected) {
        return true;
    }
    json::Json value;
    try {
        value = json::parse(plaintext.bytes());
    } catch (const std::exception&) {
        throw TireloError::corruptedData;
    }
    const bool holds = value.is_string() && value.get_ref<const std::string&>() == expected;
    json::wipeStrings(value);
    if (!value.is_string()) throw TireloError::corruptedData;
    return holds;
}

// The positions of `entries` in list order, sorted without moving an entry: each is large.
std::vector<std::size_t> listOrder(const std::vector<Entry>& entries) {
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return Entry::precedes(entries[a], entries[b]); });
    return order;
}

}  // namespace

std::vector<Entry> Vault::loadEntries() const {
    const SymmetricKey& key = requireKey();
    std::vector<StoredLine> lines = store().loadLines();
    // One entry per identifier, whatever the store gives: the list and its index hold each once.
    keepOnePerIdentifier(lines);
    std::vector<const StoredLine*> all;
    all.reserve(lines.size());
    for (const StoredLine& line : lines) all.push_back(&line);
    std::vector<Entry> entries = decodeLines(all, key);
    // Put in list order in place, each entry moved about once, cycle by cycle.
    std::vector<std::size_t> order = listOrder(entries);
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;
        Entry held = std::move(entries[start]);
        std::size_t at = start;
        while (order[at] != start) {
            const std::size_t from = order[at];
            entries[at] = std::move(entries[from]);
            order[at] = at;
            at = from;
        }
        entries[at] = std::move(held);
        order[at] = at;
    }
    return entries;
}

std::vector<Entry> Vault::decodeLines(const std::vector<const StoredLine*>& lines, const SymmetricKey& key) {
    const std::size_t count = lines.size();
    const std::size_t workers =
        std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), count / recordsPerWorker);

    std::vector<Entry> entries;
    entries.reserve(count);
    if (workers <= 1) {
        for (const StoredLine* line : lines) entries.push_back(decodeEntry(*line, key));
    } else {
        std::vector<std::optional<Entry>> decoded(count);
        std::exception_ptr failure;
        std::mutex failureLock;
        {
            std::vector<std::jthread> threads;
            threads.reserve(workers);
            for (std::size_t w = 0; w < workers; ++w) {
                // A thread the system cannot start leaves its records to the calling thread.
                try {
                    threads.emplace_back([&, w] {
                        try {
                            for (std::size_t i = w; i < count; i += workers) {
                                decoded[i].emplace(decodeEntry(*lines[i], key));
                            }
                        } catch (...) {
                            std::lock_guard guard(failureLock);
                            if (!failure) failure = std::current_exception();
                        }
                    });
                } catch (const std::system_error&) {
                    break;
                }
            }
        }
        if (failure) std::rethrow_exception(failure);
        for (std::size_t i = 0; i < count; ++i) {
            if (!decoded[i]) decoded[i].emplace(decodeEntry(*lines[i], key));
            entries.push_back(std::move(*decoded[i]));
        }
    }
    return entries;
}

Entry Vault::decodeEntry(const StoredLine& line, const SymmetricKey& key) {
    try {
        if (!witnessHolds(line.witnessCiphertext, key, line.id)) throw TireloError::corruptedData;
        EntryListing content;
        {
            const ContentCipher::ScratchPlaintext plaintext(line.payloadCiphertext, key);
            try {
                content = readEntryListing(plaintext.view());
            } catch (const std::exception&) {
                throw TireloError::corruptedData;
            }
        }
        return Entry(line.id, std::move(content.fields), content.familyID, std::move(content.versions),
                     content.deletedAt, line.createdAt, line.updatedAt, line.orderedAt, false);
    } catch (const TireloError&) {
        return Entry(line.id, {}, std::nullopt, {}, std::nullopt, line.createdAt, line.updatedAt,
                     line.orderedAt, true);
    }
}

std::vector<Entry> Vault::entries() const {
    std::vector<Entry> all = loadEntries();
    std::erase_if(all, [](const Entry& e) { return e.deletedAt.has_value(); });
    return all;
}

std::vector<Entry> Vault::trashedEntries() const {
    std::vector<Entry> all = loadEntries();
    std::erase_if(all, [](const Entry& e) { return !e.deletedAt.has_value(); });
    std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
        if (*a.deletedAt != *b.deletedAt) return *a.deletedAt > *b.deletedAt;
        return a.id() < b.id();
    });
    return all;
}

Entry Vault::entry(const Uuid& id) const {
    const SymmetricKey& key = requireKey();
    auto line = store().loadLine(id);
    if (!line) throw TireloError::entryNotFound;
    return decodeEntry(*line, key);
}

void Vault::saveEntry(const Entry& entry) {
    requireKey();
    if (entry.isDamaged) throw TireloError::corruptedData;
    std::optional<Date> storedCreatedAt;
    if (auto stored = store().loadLine(entry.id())) storedCreatedAt = stored->createdAt;
    Bytes witness = seal(json::Json(entry.id().uuidString()));
    // The entry's texts, copied twice on the way to the cipher: both copies go as zeros.
    struct Copies {
        EntryPayload fields;
        json::Json document;
        ~Copies() {
            json::wipeStrings(document);
            wipeTexts(fields);
        }
    } copies{entry.payload(), {}};
    copies.document = copies.fields.toJson();
    Bytes payload = seal(copies.document);
    store().saveLine(StoredLine{entry.id(), std::move(witness), std::move(payload),
                                storedCreatedAt.value_or(entry.createdAt), entry.updatedAt, entry.orderedAt});
}

namespace {

// A password is kept byte for byte: its spaces may be part of it. Blank still means absent.
std::string normalizedValue(EntryField field, const std::string& value) {
    if (field == EntryField::password) return text::isBlank(value) ? std::string() : value;
    return text::trimmed(value);
}

}  // namespace

EntryFields Vault::normalizedFields(const EntryFields& fields) {
    EntryFields out;
    for (const auto& [field, value] : fields) {
        std::string normalized = normalizedValue(field, value);
        if (!normalized.empty()) out.emplace(field, std::move(normalized));
    }
    return out;
}

void Vault::requireFamily(const std::optional<Uuid>& familyID) const {
    if (!familyID) return;
    requireKey();
    // Only the record's presence matters: one lookup, nothing to open (an import checks once
    // per row).
    if (!store().loadFamily(*familyID)) throw TireloError::familyNotFound;
}

Entry Vault::createEntry(const EntryFields& fields, const std::optional<Uuid>& familyID, Date now,
                         std::optional<Date> orderedAt) {
    requireFamily(familyID);
    EntryFields normalized = normalizedFields(fields);
    Entry entry(Uuid::random(), std::move(normalized), familyID, {}, std::nullopt, now, now,
                orderedAt.value_or(now), false);
    if (entry.fields.empty()) throw TireloError::emptyEntry;
    saveEntry(entry);
    return entry;
}

void Vault::updateEntry(const Uuid& id, const EntryFields& fields, Date at) {
    Entry current = entry(id);
    if (current.isDamaged) throw TireloError::corruptedData;
    EntryFields merged = current.fields;
    for (const auto& [field, value] : fields) {
        std::string normalized = normalizedValue(field, value);
        if (normalized.empty())
            merged.erase(field);
        else
            merged[field] = std::move(normalized);
    }
    if (fieldsEqual(merged, current.fields)) return;
    if (merged.empty()) throw TireloError::emptyEntry;
    current.versions.emplace_back(current.fields, at);
    current.fields = std::move(merged);
    current.updatedAt = at;
    saveEntry(current);
}

void Vault::moveEntry(const Uuid& id, const std::optional<Uuid>& toFamily, Date at) {
    requireFamily(toFamily);
    Entry current = entry(id);
    if (current.isDamaged) throw TireloError::corruptedData;
    if (current.familyID == toFamily) return;
    current.familyID = toFamily;
    current.updatedAt = at;
    saveEntry(current);
}

void Vault::trashEntry(const Uuid& id, Date at) {
    Entry current = entry(id);
    if (current.deletedAt) return;
    if (current.isDamaged) {
        store().deleteLine(id);
        return;
    }
    current.deletedAt = at;
    current.updatedAt = at;
    saveEntry(current);
}

void Vault::restoreEntry(const Uuid& id, Date at) {
    Entry current = entry(id);
    if (current.isDamaged) throw TireloError::corruptedData;
    if (!current.deletedAt) return;
    current.deletedAt.reset();
    current.updatedAt = at;
    saveEntry(current);
}

void Vault::restoreVersion(const Uuid& entryID, std::int64_t versionIndex, Date at) {
    Entry current = entry(entryID);
    if (current.isDamaged) throw TireloError::corruptedData;
    if (versionIndex < 0 || static_cast<std::uint64_t>(versionIndex) >= current.versions.size()) {
        throw TireloError::entryNotFound;
    }
    const EntryVersion& version = current.versions[static_cast<std::size_t>(versionIndex)];
    EntryFields all;
    for (EntryField field : EntryField::allCases()) {
        auto it = version.fields.find(field);
        all.emplace(field, it == version.fields.end() ? std::string() : it->second);
    }
    updateEntry(entryID, all, at);
}

void Vault::reorderEntry(const Uuid& id, Date orderedAt, Date at) {
    Entry current = entry(id);
    if (current.isDamaged) throw TireloError::corruptedData;
    if (current.orderedAt == orderedAt) return;
    current.orderedAt = orderedAt;
    current.updatedAt = at;
    saveEntry(current);
}

bool Vault::listingUnchanged(const EntryCache& cache, const std::vector<Entry>& previous) const {
    if (!isUnlocked() || !cache.stamp_) return false;
    return store().changeStamp() == cache.stamp_ && cache.lists(previous);
}

bool Vault::relisted(EntryCache& cache, std::vector<Entry>& list, const std::vector<Uuid>& changed,
                     const std::function<void(const ListingStep&)>& step) const {
    const SymmetricKey& key = requireKey();
    if (!cache.stamp_ || !cache.lists(list)) return false;
    const std::optional<ChangeStamp> stamp = store().changeStamp();
    // Another program's write could have touched any record.
    if (!stamp || stamp->others != cache.stamp_->others) return false;

    // Every record read and decoded first: a failure leaves the list and the cache as they were.
    struct Read {
        Uuid id;
        std::optional<StoredLine> record;  // none: gone from the store
        std::optional<Entry> entry;
    };
    std::vector<Read> reads;
    reads.reserve(changed.size());
    for (const Uuid& id : changed) {
        if (std::any_of(reads.begin(), reads.end(), [&](const Read& r) { return r.id == id; })) continue;
        std::optional<StoredLine> record = store().loadLine(id);
        const auto found = cache.kept_.find(id);
        const bool known = found != cache.kept_.end();
        // Written again as it was, or never there: nothing changes.
        if (record ? known && EntryCache::sameRecord(found->second.record, *record) : !known) continue;
        Read& read = reads.emplace_back(Read{id, std::move(record), std::nullopt});
        if (read.record) read.entry = decodeEntry(*read.record, key);
    }

    // Nothing fails from here on.
    const auto renumber = [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            cache.kept_.at(list[i].id()).position = i;
            cache.listed_[i] = {list[i].id(), list[i].updatedAt};
        }
    };
    for (Read& read : reads) {
        ListingStep told{read.id, std::nullopt, std::nullopt};
        const auto found = cache.kept_.find(read.id);
        if (found != cache.kept_.end()) {
            if (found->second.trashed)
                wipeTexts(*found->second.trashed);
            else
                told.from = found->second.position;
            cache.kept_.erase(found);
        }
        if (!read.record) {
            // Gone: out of the list.
        } else if (read.entry->deletedAt) {
            cache.kept_.emplace(read.id, EntryCache::Kept{std::move(*read.record), 0, std::move(read.entry)});
        } else {
            // Its place in list order among the others (the entry it replaces left out).
            const Entry& entry = *read.entry;
            const std::size_t skip = told.from.value_or(list.size());
            std::size_t lo = 0;
            std::size_t hi = list.size() - (told.from ? 1 : 0);
            while (lo < hi) {
                const std::size_t mid = lo + (hi - lo) / 2;
                if (Entry::precedes(list[mid >= skip ? mid + 1 : mid], entry))
                    lo = mid + 1;
                else
                    hi = mid;
            }
            told.to = lo;
            cache.kept_.emplace(read.id, EntryCache::Kept{std::move(*read.record), lo, std::nullopt});
        }
        if (!told.from && !told.to) continue;
        if (told.from) wipeTexts(list[*told.from]);
        applyListingStep(list, told, std::move(read.entry));
        applyListingStep(cache.listed_, told, std::pair(read.id, Date()));
        // Changed in place or moved, the entries between shift by one; after one added or gone,
        // all those after it.
        const std::size_t first = std::min(told.from.value_or(list.size()), told.to.value_or(list.size()));
        const std::size_t end = told.from && told.to ? std::max(*told.from, *told.to) + 1 : list.size();
        renumber(first, end);
        step(told);
    }
    cache.stamp_ = stamp;
    cache.rewritten_.clear();
    for (const Read& read : reads) cache.rewritten_.push_back(read.id);
    std::sort(cache.rewritten_.begin(), cache.rewritten_.end());
    return true;
}

std::vector<Entry> Vault::entries(EntryCache& cache, std::vector<Entry>& previous) const {
    const SymmetricKey& key = requireKey();
    // Taken before the records are read: a write that comes between makes the next stamp differ.
    const std::optional<ChangeStamp> stamp = store().changeStamp();
    if (stamp && cache.stamp_ == stamp && cache.lists(previous)) {
        // Nothing written since: the same list, its entries moved as in any listing.
        cache.rewritten_.clear();
        std::vector<Entry> same;
        same.reserve(previous.size());
        for (Entry& entry : previous) same.push_back(std::move(entry));
        return same;
    }
    std::vector<StoredLine> lines = store().loadLines();
    // The cache and the list hold each identifier once.
    keepOnePerIdentifier(lines);

    // Each record read: unchanged, with its entry in `previous` or in the cache, or to decode.
    struct Source {
        EntryCache::Kept* earlier = nullptr;
        std::size_t decoded = 0;
    };
    std::vector<Source> sources(lines.size());
    std::vector<const StoredLine*> fresh;
    std::vector<Uuid> rewritten;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto found = cache.kept_.find(lines[i].id);
        const bool sameRecord =
            found != cache.kept_.end() && EntryCache::sameRecord(found->second.record, lines[i]);
        if (!sameRecord) rewritten.push_back(lines[i].id);
        if (sameRecord) {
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

    std::unordered_map<Uuid, EntryCache::Kept> kept;
    kept.reserve(lines.size());
    for (StoredLine& line : lines) {
        const Uuid id = line.id;
        kept.emplace(id, EntryCache::Kept{std::move(line), 0, std::nullopt});
    }
    std::vector<Entry> live;
    live.reserve(all.size());
    for (std::size_t i : listOrder(all)) {
        Entry& entry = all[i];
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
    std::sort(rewritten.begin(), rewritten.end());
    cache.rewritten_ = std::move(rewritten);
    cache.listed_.reserve(live.size());
    for (const Entry& entry : live) cache.listed_.emplace_back(entry.id(), entry.updatedAt);
    return live;
}

}  // namespace tirelo
