/*
 * Lists, creates and renames families, whose names are stored sealed. Uniqueness is therefore
 * checked here, by opening every name through families() and comparing, before anything is
 * written. Names are trimmed first and may not be empty.
 */
#include <algorithm>

#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/store/StoredRecords.h"
#include "TireloCore/text/Text.h"
#include "TireloCore/vault/Vault.h"

namespace tirelo {

std::vector<Family> Vault::families() const {
    const SymmetricKey& key = requireKey();
    std::vector<StoredFamily> records = store().loadFamilies();
    // One family per identifier, whatever the store gives: the list and its names hold each once.
    keepOnePerIdentifier(records);
    std::vector<Family> families;
    families.reserve(records.size());
    for (const StoredFamily& record : records) {
        try {
            families.push_back({record.id, ContentCipher::openString(record.nameCiphertext, key), false});
        } catch (const TireloError&) {
            // The family stays listed without its name, so checks by identifier, as in insertLine
            // and renameFamily, still find it.
            families.push_back({record.id, std::string(), true});
        }
    }
    // Stable, so names that compare equal, such as the empty ones of damaged families, keep their
    // loaded order.
    std::stable_sort(families.begin(), families.end(), [](const Family& a, const Family& b) {
        return text::compareLocalized(a.name, b.name) < 0;
    });
    return families;
}

Family Vault::createFamily(std::string_view name) {
    requireKey();
    std::string trimmedName = text::trimmed(name);
    if (trimmedName.empty()) throw TireloError::familyNameEmpty;
    for (const Family& family : families()) {
        if (Family::namesMatch(family.name, trimmedName)) throw TireloError::familyNameTaken;
    }
    Family family{Uuid::random(), trimmedName, false};
    store().saveFamily(StoredFamily{family.id, seal(json::Json(trimmedName))});
    return family;
}

void Vault::renameFamily(const Uuid& id, std::string_view name) {
    requireKey();
    std::string trimmedName = text::trimmed(name);
    if (trimmedName.empty()) throw TireloError::familyNameEmpty;
    std::vector<Family> all = families();
    auto it = std::find_if(all.begin(), all.end(), [&](const Family& f) { return f.id == id; });
    if (it == all.end()) throw TireloError::familyNotFound;
    for (const Family& other : all) {
        // The family's own name does not count as taken, so a new spelling that still matches the
        // old one is allowed.
        if (other.id != id && Family::namesMatch(other.name, trimmedName)) throw TireloError::familyNameTaken;
    }
    // The same name again writes nothing. A damaged family's name is empty here, so its rename
    // goes on to the save.
    if (text::canonicallyEqual(it->name, trimmedName)) return;
    store().saveFamily(StoredFamily{id, seal(json::Json(trimmedName))});
}

}  // namespace tirelo
