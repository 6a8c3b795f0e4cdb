#pragma once

#include <mutex>
#include <optional>
#include <unordered_map>

#include "TireloCore/store/VaultStore.h"

namespace tirelo {

// A store held entirely in this object's memory; it writes nothing anywhere. The restore checks
// an archive in one before touching the real store, and tests build vaults over it.
// Every operation holds `verrou` for the whole of its work, so it may be called from any thread.
// The lock is not recursive: no operation calls another.
class InMemoryVaultStore final : public VaultStore {
public:
    InMemoryVaultStore() = default;

    std::optional<VaultHeader> loadHeader() override;
    void saveHeader(const VaultHeader& header) override;
    void deleteHeader() override;

    std::vector<StoredFamily> loadFamilies() override;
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

private:
    std::mutex verrou;
    std::optional<VaultHeader> header;
    std::unordered_map<Uuid, StoredFamily> familles;
    std::unordered_map<Uuid, StoredLine> lignes;
    std::unordered_map<Uuid, StoredAttachment> piecesJointes;
};

}  // namespace tirelo
