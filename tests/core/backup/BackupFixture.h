#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TireloCore/backup/Backup.h"
#include "TireloCore/base/Json.h"
#include "TireloCore/store/InMemoryVaultStore.h"
#include "tests/support/Records.h"
#include "tests/support/SpyStore.h"
#include "tests/support/TestFolder.h"

namespace tirelo::test {

// The vault of the byte-exact document: records saved out of identifier order, byte strings
// whose Base64 holds solidi, dates that are integral, negative, fractional and tiny.
std::shared_ptr<InMemoryVaultStore> goldenStore();
extern const std::string goldenDocument;

// A small vault of arbitrary records: three lines, two families, two attachments.
void fillVault(VaultStore& store, std::int64_t version = 7);

// Applies `change` to the parsed document and writes it back in the archive's form.
Bytes edited(const Bytes& document, const std::function<void(json::Json&)>& change);

class BackupTest : public ::testing::Test {
protected:
    TestFolder folder;
    const fs::path& root = folder.root;
    const fs::path& rescue = folder.rescue;
};

// Forwards to an in-memory store but has lost the contents of the attachments listed in `lost`,
// as a damaged persistent store may have.
class ContentLosingStore final : public VaultStore {
public:
    std::vector<Uuid> lost;
    InMemoryVaultStore inner;

    void inOneCommit(const std::function<void()>& work) override { inner.inOneCommit(work); }
    std::optional<VaultHeader> loadHeader() override { return inner.loadHeader(); }
    void saveHeader(const VaultHeader& header) override { inner.saveHeader(header); }
    void deleteHeader() override { inner.deleteHeader(); }
    std::vector<StoredFamily> loadFamilies() override { return inner.loadFamilies(); }
    std::optional<StoredFamily> loadFamily(const Uuid& id) override { return inner.loadFamily(id); }
    void saveFamily(const StoredFamily& family) override { inner.saveFamily(family); }
    void deleteFamily(const Uuid& id) override { inner.deleteFamily(id); }
    std::vector<StoredLine> loadLines() override { return inner.loadLines(); }
    std::optional<StoredLine> loadLine(const Uuid& id) override { return inner.loadLine(id); }
    void saveLine(const StoredLine& line) override { inner.saveLine(line); }
    void deleteLine(const Uuid& id) override { inner.deleteLine(id); }
    std::vector<StoredAttachment> loadAttachments() override { return inner.loadAttachments(); }
    std::optional<Bytes> loadAttachmentContent(const Uuid& id) override;
    void saveAttachment(const StoredAttachment& attachment) override { inner.saveAttachment(attachment); }
    void deleteAttachment(const Uuid& id) override { inner.deleteAttachment(id); }
};

}  // namespace tirelo::test
