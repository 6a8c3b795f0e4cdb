#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/vault/Vault.h"

namespace tirelo {

void Vault::deleteFamily(const Uuid& id, Date at) {
    requireKey();
    // The entries taken out and the family's record are one commit: a failure leaves the family
    // with all its entries. A family the store no longer has still lets go of its entries.
    bool unknown = false;
    store().inOneCommit([&] {
        for (const Entry& entry : entries()) {
            if (entry.familyID == id) moveEntry(entry.id(), std::nullopt, at);
        }
        try {
            store().deleteFamily(id);
        } catch (const TireloError& error) {
            if (error != TireloError::familyNotFound) throw;
            unknown = true;
        }
    });
    if (unknown) throw TireloError::familyNotFound;
}

void Vault::purgeEntry(const Uuid& id) {
    requireKey();
    store().inOneCommit([&] {
        deleteAttachments(id);
        store().deleteLine(id);
    });
}

}  // namespace tirelo
