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

}  // namespace

std::optional<VaultHeader> InMemoryVaultStore::loadHeader() {
    std::lock_guard guard(verrou);
    return header;
}

void InMemoryVaultStore::saveHeader(const VaultHeader& newHeader) {
    std::lock_guard guard(verrou);
    header = newHeader;
}

void InMemoryVaultStore::deleteHeader() {
    std::lock_guard guard(verrou);
    header.reset();
}

std::vector<StoredFamily> InMemoryVaultStore::loadFamilies() {
    std::lock_guard guard(verrou);
    return valuesOf(familles);
}

void InMemoryVaultStore::saveFamily(const StoredFamily& family) {
    std::lock_guard guard(verrou);
    familles.insert_or_assign(family.id, family);
}

void InMemoryVaultStore::deleteFamily(const Uuid& id) {
    std::lock_guard guard(verrou);
    if (familles.erase(id) == 0) throw TireloError::familyNotFound;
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
    lignes.insert_or_assign(line.id, line);
}

void InMemoryVaultStore::deleteLine(const Uuid& id) {
    std::lock_guard guard(verrou);
    if (lignes.erase(id) == 0) throw TireloError::lineNotFound;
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
    piecesJointes.insert_or_assign(attachment.id, attachment);
}

void InMemoryVaultStore::deleteAttachment(const Uuid& id) {
    std::lock_guard guard(verrou);
    piecesJointes.erase(id);
}

}  // namespace tirelo
