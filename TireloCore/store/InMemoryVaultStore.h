#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "TireloCore/store/VaultStore.h"

namespace tirelo {

// A store held entirely in this object's memory; it writes nothing anywhere, and has no file form
// to copy (writeCopy gives nothing). The restore checks
// an archive in one before touching the real store, and tests build vaults over it.
// Every operation holds `verrou` for the whole of its work, so it may be called from any thread;
// a scope holds it from start to end. Inside a scope, each write first keeps the value it
// replaces, and a failed scope puts those values back.
class InMemoryVaultStore final : public VaultStore {
public:
    InMemoryVaultStore() = default;

    void inOneCommit(const std::function<void()>& work) override;

    std::optional<VaultHeader> loadHeader() override;
    void saveHeader(const VaultHeader& header) override;
    void deleteHeader() override;

    std::vector<StoredFamily> loadFamilies() override;
    std::optional<StoredFamily> loadFamily(const Uuid& id) override;
    void saveFamily(const StoredFamily& family) override;
    void deleteFamily(const Uuid& id) override;

    std::vector<StoredLine> loadLines() override;
    std::optional<StoredLine> loadLine(const Uuid& id) override;
    void saveLine(const StoredLine& line) override;
    void deleteLine(const Uuid& id) override;

    // Sorted by createdAt, earlier first; equal dates keep the map's order.
    std::vector<StoredAttachment> loadAttachments() override;
    std::optional<Bytes> loadAttachmentContent(const Uuid& id) override;
    void saveAttachment(const StoredAttachment& attachment) override;
    void deleteAttachment(const Uuid& id) override;
    // A count of the writes made (and of scopes put back).
    std::optional<ChangeStamp> changeStamp() override;

private:
    // What the open scope replaced, as it was before: nothing for a record that did not exist.
    struct Prior {
        std::optional<std::optional<VaultHeader>> header;
        std::unordered_map<Uuid, std::optional<StoredFamily>> familles;
        std::unordered_map<Uuid, std::optional<StoredLine>> lignes;
        std::unordered_map<Uuid, std::optional<StoredAttachment>> piecesJointes;
    };
    void keepHeader();
    void rollBack();

    std::recursive_mutex verrou;
    int depth = 0;
    std::uint64_t ecritures = 0;
    Prior avant;
    std::optional<VaultHeader> header;
    std::unordered_map<Uuid, StoredFamily> familles;
    std::unordered_map<Uuid, StoredLine> lignes;
    std::unordered_map<Uuid, StoredAttachment> piecesJointes;
};

}  // namespace tirelo
