/*
 * Runs the shared StoreContract suite over PersistentVaultStore in three settings: in memory, on a
 * file with one connection, and on a file reopened between operations. Each fixture type offers
 * make(), which hands out the store as a VaultStore, so the suite does not depend on the setting.
 * The file fixtures own their temporary folder, so a fixture has to outlive the use of its stores.
 */
#include "Tirelo/store/PersistentVaultStore.h"
#include "tests/app/store/TempFolder.h"
#include "tests/support/StoreContract.h"

namespace tirelo::test {
namespace {

struct InMemoryDatabase {
    std::shared_ptr<VaultStore> make() {
        return std::make_shared<PersistentVaultStore>(PersistentVaultStore::makeContainer(true));
    }
};

struct DatabaseFile {
    TempFolder temp;
    std::shared_ptr<VaultStore> make() {
        return std::make_shared<PersistentVaultStore>(
            PersistentVaultStore::makeContainer(false, temp / "tirelo.sqlite"));
    }
};

// Every operation on a connection of its own, so that each load reads back from the file what
// earlier operations left there; a scope keeps one connection from start to end.
class ReopeningStore final : public VaultStore {
public:
    explicit ReopeningStore(std::filesystem::path file) : file_(std::move(file)) {}

    // fresh() comes before the count goes up: with the count already raised it would hand back
    // current_, which is empty before the first operation. Calls made by `work` then find the
    // count above 0 and stay on this connection, inside its transaction.
    void inOneCommit(const std::function<void()>& work) override {
        auto& store = fresh();
        ++scopes_;
        struct Leave {
            int& scopes;
            // Runs when `work` throws too; otherwise the count would stay up and later operations
            // would never reopen the file.
            ~Leave() { --scopes; }
        } leave{scopes_};
        store.inOneCommit(work);
    }

    std::optional<VaultHeader> loadHeader() override { return fresh().loadHeader(); }
    void saveHeader(const VaultHeader& header) override { fresh().saveHeader(header); }
    void deleteHeader() override { fresh().deleteHeader(); }
    std::vector<StoredFamily> loadFamilies() override { return fresh().loadFamilies(); }
    std::optional<StoredFamily> loadFamily(const Uuid& id) override { return fresh().loadFamily(id); }
    void saveFamily(const StoredFamily& family) override { fresh().saveFamily(family); }
    void deleteFamily(const Uuid& id) override { fresh().deleteFamily(id); }
    std::vector<StoredLine> loadLines() override { return fresh().loadLines(); }
    std::optional<StoredLine> loadLine(const Uuid& id) override { return fresh().loadLine(id); }
    void saveLine(const StoredLine& line) override { fresh().saveLine(line); }
    void deleteLine(const Uuid& id) override { fresh().deleteLine(id); }
    std::vector<StoredAttachment> loadAttachments() override { return fresh().loadAttachments(); }
    std::optional<Bytes> loadAttachmentContent(const Uuid& id) override {
        return fresh().loadAttachmentContent(id);
    }
    void saveAttachment(const StoredAttachment& attachment) override { fresh().saveAttachment(attachment); }
    void deleteAttachment(const Uuid& id) override { fresh().deleteAttachment(id); }

private:
    // Outside a scope the returned reference lasts until the next operation, which destroys the
    // store behind it.
    PersistentVaultStore& fresh() {
        if (scopes_ > 0) return *current_;
        // Closes the old connection first. emplace alone would open the new container before
        // destroying the old store, and the two connections would overlap.
        current_.reset();
        current_.emplace(ModelContainer::open(file_));
        return *current_;
    }

    std::filesystem::path file_;
    std::optional<PersistentVaultStore> current_;
    // A depth and not a flag, so that the end of a nested scope does not release the connection of
    // the outer one.
    int scopes_ = 0;
};

struct ReopenedFile {
    TempFolder temp;
    std::shared_ptr<VaultStore> make() { return std::make_shared<ReopeningStore>(temp / "tirelo.sqlite"); }
};

using Databases = ::testing::Types<InMemoryDatabase, DatabaseFile, ReopenedFile>;

}  // namespace

// Runs each test of the contract once for each type in Databases; another setting needs a type
// with make() added to that list.
INSTANTIATE_TYPED_TEST_SUITE_P(PersistentStore, StoreContract, Databases);

}  // namespace tirelo::test
