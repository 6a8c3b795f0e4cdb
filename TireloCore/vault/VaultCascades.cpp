#include "TireloCore/vault/Vault.h"

namespace tirelo {

void Vault::deleteFamily(const Uuid& id, Date at) {
    requireKey();
    // Each entry is read again and written by itself: a failure leaves the earlier ones out of
    // the family, and calling again finishes the job since they no longer name it.
    for (const Entry& entry : entries()) {
        if (entry.familyID == id) moveEntry(entry.id(), std::nullopt, at);
    }
    store().deleteFamily(id);
}

void Vault::purgeEntry(const Uuid& id) {
    requireKey();
    deleteAttachments(id);
    store().deleteLine(id);
}

}  // namespace tirelo
