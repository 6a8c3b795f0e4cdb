#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>

#include "Tirelo/store/ModelContainer.h"
#include "TireloCore/store/VaultStore.h"

namespace tirelo {

struct PersistentVaultStoreAccess;

// The vault's store on disk. Each operation is one SQLite transaction, committed before it
// returns and rolled back on any failure, so a crash leaves every record either as it was or as
// the last returned save wrote it. A scope is one transaction too (BEGIN IMMEDIATE ... COMMIT),
// inside which each write is a savepoint, so that one failed write alone changes nothing.
// Storage failures come out as sqlite::Error, unchanged.
//
// Beyond the contract: replacing a line or an attachment keeps its first createdAt; a stored
// header that cannot be decoded is TireloError::corruptedData. A table that holds one record more
// than once (rebuilt by another program, a broken index) gives it once, as keepOnePerIdentifier
// keeps it (an attachment's content: the copy in the same place as the record kept), and a save
// or deletion of it reaches every copy.
class PersistentVaultStore final : public VaultStore {
public:
    // The database kept in memory (a test run) or in `file`.
    static ModelContainer makeContainer(bool inMemory, const std::filesystem::path& file = {});

    explicit PersistentVaultStore(ModelContainer container) : container_(std::move(container)) {}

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

    std::vector<StoredAttachment> loadAttachments() override;
    std::optional<Bytes> loadAttachmentContent(const Uuid& id) override;
    void saveAttachment(const StoredAttachment& attachment) override;
    void deleteAttachment(const Uuid& id) override;
    // The database as it is now, through SQLite's backup into `file`: a database this store opens.
    std::optional<std::string> writeCopy(const std::filesystem::path& file) override;
    // SQLite's data version of this connection (it moves with the commits of every other
    // connection to the file) with a count of this store's own writes, which it does not see.
    std::optional<ChangeStamp> changeStamp() override;

private:
    // Tests and benchmarks reach the connection past the lock through it.
    friend struct PersistentVaultStoreAccess;

    template <class Work>
    auto read(Work&& work);
    template <class Work>
    void write(Work&& work, bool checkpointAfter = false);

    ModelContainer container_;
    // Makes each operation and each scope whole when the store is reached from more than one
    // thread; a scope's own operations take it again.
    std::recursive_mutex lock_;
    // Scopes open on this connection, the failure that ended the outer one's transaction early
    // (SQLite rolls back by itself after a full disk, for one), and a header replaced in it.
    int depth_ = 0;
    std::uint64_t ownWrites_ = 0;
    std::exception_ptr broken_;
    bool checkpointDue_ = false;
};

}  // namespace tirelo
