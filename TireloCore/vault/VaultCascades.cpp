#include <optional>
#include <vector>

#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/vault/Vault.h"

namespace tirelo {

void Vault::deleteFamily(const Uuid& id, Date at) { releaseAndDeleteFamily(id, at, nullptr, nullptr); }

void Vault::deleteFamily(const Uuid& id, Date at, const EntryCache& cache, const std::vector<Entry>& listed) {
    releaseAndDeleteFamily(id, at, &cache, &listed);
}

bool Vault::deleteListedFamily(const Uuid& id, Date at, const EntryCache& cache,
                               const std::vector<Entry>& listed) {
    return releaseAndDeleteFamily(id, at, &cache, &listed, false);
}

bool Vault::releaseAndDeleteFamily(const Uuid& id, Date at, const EntryCache* cache,
                                   const std::vector<Entry>* listed, bool mayWalk) {
    requireKey();
    // Taken before the commit, whose start moves this store's own stamp.
    bool fromListing = cache && listed && listingUnchanged(*cache, *listed);
    if (!fromListing && !mayWalk) return false;
    // The entries taken out and the family's record are one commit: a failure leaves the family
    // with all its entries. A family the store no longer has still lets go of its entries.
    bool unknown = false;
    store().inOneCommit([&] {
        // Another program may have written since the check: then the store is read whole.
        if (fromListing) {
            const std::optional<ChangeStamp> stamp = store().changeStamp();
            fromListing = stamp && stamp->others == cache->stamp_->others;
        }
        if (!fromListing && !mayWalk) return;
        std::vector<Entry> walked;
        if (!fromListing) walked = entries();
        for (const Entry& entry : fromListing ? *listed : walked) {
            if (entry.familyID == id) moveEntry(entry.id(), std::nullopt, at);
        }
        try {
            store().deleteFamily(id);
        } catch (const TireloError& error) {
            if (error != TireloError::familyNotFound) throw;
            unknown = true;
        }
    });
    if (!fromListing && !mayWalk) return false;
    if (unknown) throw TireloError::familyNotFound;
    return true;
}

void Vault::purgeEntry(const Uuid& id) {
    requireKey();
    store().inOneCommit([&] {
        deleteAttachments(id);
        store().deleteLine(id);
    });
}

}  // namespace tirelo
