/*
 * Keeps the header and the records in this object's memory and makes groups of writes
 * all-or-nothing by means of an undo log. The public operations lock `verrou`; a write advances
 * `ecritures` and, while a scope is open (`depth` above 0), copies the value it is about to
 * replace into `avant`. That copy has to come before the change, or a rollback would restore the
 * new value. When the outermost work returns the log is dropped, and when it throws rollBack()
 * writes the log back over the live maps.
 */
#include "TireloCore/store/InMemoryVaultStore.h"

#include <algorithm>

#include "TireloCore/crypto/TireloError.h"

namespace tirelo {
namespace {

template <class Record>
std::vector<Record> valuesOf(const std::unordered_map<Uuid, Record>& records) {
    std::vector<Record> list;
    list.reserve(records.size());
    for (const auto& [id, record] : records) list.push_back(record);
    return list;
}

// The first time a scope touches `id`, what the record was before.
template <class Record>
void keep(std::unordered_map<Uuid, std::optional<Record>>& kept,
          const std::unordered_map<Uuid, Record>& records, const Uuid& id) {
    // A later touch must not overwrite the first: if one scope saves A, then B, then C under one
    // id, with A there before it, the log has to go on holding A.
    if (kept.contains(id)) return;
    auto it = records.find(id);
    // An id without a record is logged too, as an empty optional, which tells restore() to erase
    // whatever the scope inserted.
    kept.emplace(id, it == records.end() ? std::nullopt : std::optional<Record>(it->second));
}

template <class Record>
void restore(std::unordered_map<Uuid, Record>& records,
             std::unordered_map<Uuid, std::optional<Record>>& kept) {
    // Each id stands once in the log, so the order of the walk does not matter. Records are moved
    // out, which is why the log is emptied afterwards.
    for (auto& [id, record] : kept) {
        if (record)
            records.insert_or_assign(id, std::move(*record));
        else
            records.erase(id);
    }
    kept.clear();
}

}  // namespace

void InMemoryVaultStore::inOneCommit(const std::function<void()>& work) {
    // The mutex is recursive because `work` calls the store's own operations on this thread, and
    // each locks again.
    std::lock_guard guard(verrou);
    // An inner scope has no log of its own. If the outer work catches what the inner one threw,
    // the inner writes stay; `Leave` lowers `depth` on either way out.
    if (depth > 0) {
        ++depth;
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{depth};
        work();
        return;
    }
    depth = 1;
    try {
        work();
    } catch (...) {
        // Runs with the lock still held, so no other thread sees a half-restored state.
        rollBack();
        depth = 0;
        throw;
    }
    avant = Prior();
    depth = 0;
}

void InMemoryVaultStore::keepHeader() {
    // Two levels of optional: the outer one says whether the header was logged, the inner one
    // whether there was a header at all.
    if (depth > 0 && !avant.header) avant.header = header;
}

std::optional<ChangeStamp> InMemoryVaultStore::changeStamp() {
    std::lock_guard guard(verrou);
    return ChangeStamp{0, ecritures};
}

void InMemoryVaultStore::rollBack() {
    // Counted as a write: if the last write of a scope gave stamp 5, the content after the
    // rollback differs from it and must not carry 5 again.
    ++ecritures;
    if (avant.header) header = std::move(*avant.header);
    restore(familles, avant.familles);
    restore(lignes, avant.lignes);
    restore(piecesJointes, avant.piecesJointes);
    avant = Prior();
}

std::optional<VaultHeader> InMemoryVaultStore::loadHeader() {
    std::lock_guard guard(verrou);
    return header;
}

void InMemoryVaultStore::saveHeader(const VaultHeader& newHeader) {
    std::lock_guard guard(verrou);
    ++ecritures;
    keepHeader();
    header = newHeader;
}

void InMemoryVaultStore::deleteHeader() {
    std::lock_guard guard(verrou);
    ++ecritures;
    keepHeader();
    header.reset();
}

std::vector<StoredFamily> InMemoryVaultStore::loadFamilies() {
    std::lock_guard guard(verrou);
    return valuesOf(familles);
}

std::optional<StoredFamily> InMemoryVaultStore::loadFamily(const Uuid& id) {
    std::lock_guard guard(verrou);
    auto it = familles.find(id);
    if (it == familles.end()) return std::nullopt;
    return it->second;
}

void InMemoryVaultStore::saveFamily(const StoredFamily& family) {
    std::lock_guard guard(verrou);
    ++ecritures;
    if (depth > 0) keep(avant.familles, familles, family.id);
    familles.insert_or_assign(family.id, family);
}

void InMemoryVaultStore::deleteFamily(const Uuid& id) {
    std::lock_guard guard(verrou);
    ++ecritures;
    // Tested before anything is logged or erased, so a throw leaves the records as they were,
    // though the stamp has moved.
    if (!familles.contains(id)) throw TireloError::familyNotFound;
    if (depth > 0) keep(avant.familles, familles, id);
    familles.erase(id);
}

std::vector<StoredLine> InMemoryVaultStore::loadLines() {
    std::lock_guard guard(verrou);
    return valuesOf(lignes);
}

std::optional<StoredLine> InMemoryVaultStore::loadLine(const Uuid& id) {
    std::lock_guard guard(verrou);
    auto it = lignes.find(id);
    if (it == lignes.end()) return std::nullopt;
    return it->second;
}

void InMemoryVaultStore::saveLine(const StoredLine& line) {
    std::lock_guard guard(verrou);
    ++ecritures;
    if (depth > 0) keep(avant.lignes, lignes, line.id);
    lignes.insert_or_assign(line.id, line);
}

void InMemoryVaultStore::deleteLine(const Uuid& id) {
    std::lock_guard guard(verrou);
    ++ecritures;
    if (!lignes.contains(id)) throw TireloError::lineNotFound;
    if (depth > 0) keep(avant.lignes, lignes, id);
    lignes.erase(id);
}

std::vector<StoredAttachment> InMemoryVaultStore::loadAttachments() {
    std::lock_guard guard(verrou);
    std::vector<StoredAttachment> list;
    list.reserve(piecesJointes.size());
    for (const auto& [id, attachment] : piecesJointes) {
        list.push_back(
            StoredAttachment{attachment.id, attachment.headerCiphertext, {}, attachment.createdAt});
    }
    std::stable_sort(list.begin(), list.end(), [](const StoredAttachment& a, const StoredAttachment& b) {
        return a.createdAt < b.createdAt;
    });
    return list;
}

std::optional<Bytes> InMemoryVaultStore::loadAttachmentContent(const Uuid& id) {
    std::lock_guard guard(verrou);
    auto it = piecesJointes.find(id);
    if (it == piecesJointes.end()) return std::nullopt;
    return it->second.contentCiphertext;
}

void InMemoryVaultStore::saveAttachment(const StoredAttachment& attachment) {
    std::lock_guard guard(verrou);
    ++ecritures;
    if (depth > 0) keep(avant.piecesJointes, piecesJointes, attachment.id);
    piecesJointes.insert_or_assign(attachment.id, attachment);
}

void InMemoryVaultStore::deleteAttachment(const Uuid& id) {
    std::lock_guard guard(verrou);
    ++ecritures;
    if (depth > 0) keep(avant.piecesJointes, piecesJointes, id);
    piecesJointes.erase(id);
}

}  // namespace tirelo
