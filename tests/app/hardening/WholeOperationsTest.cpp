/*
 * Interrupts operations that replace or change much of a vault, and checks that the outcome is the
 * old vault or the new one and no mixture. found() turns a vault into sorted text, and all
 * comparisons are made on that text. A pristine copy is put back before each run, so every run
 * starts from the same files. One group kills a child program at random moments; the other runs a
 * restore and an import in this process under a file size limit and expects the disk-full message
 * and an unchanged vault.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Tirelo/session/Preferences.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionImport.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionRestore.h"
#include "Tirelo/shell/TireloApp.h"
#include "TireloCore/backup/Backup.h"
#include "TireloCore/store/InMemoryVaultStore.h"
#include "TireloCore/vault/Vault.h"
#include "tests/app/hardening/ChildProcess.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/session/FakeKeyCache.h"
#include "tests/support/session/SessionWaits.h"

namespace tirelo::test {
namespace {

namespace fs = std::filesystem;

constexpr int killsPerOperation = 25;
// The backup's vault opens with the same password: a header of one vault over the records of the
// other would show as entries that do not open.
const std::string password = "cheval correct agrafe";

// Three families, `count` entries spread over them and over none, files on the first few.
void fill(Vault& vault, const std::string& prefix, int count, int files) {
    std::vector<Uuid> families;
    for (int f = 0; f < 3; ++f) families.push_back(vault.createFamily("Famille " + std::to_string(f)).id);
    const Date now(760000000);
    for (int i = 0; i < count; ++i) {
        // Remainders 0, 1 and 2 choose a family and 3 chooses none, so 300 entries give 75 to each
        // family and 75 without one.
        const std::optional<Uuid> family = i % 4 == 3 ? std::nullopt : std::optional(families[i % 4]);
        const Entry entry = vault.createEntry({{EntryField::subject, prefix + " " + std::to_string(i)},
                                               {EntryField::password, "mdp-" + prefix + std::to_string(i)}},
                                              family, now);
        if (i < files) {
            // Sizes run from 512 bytes for file 0 to 19455 for file 19, all different. The prefix
            // length enters the seed, so the two vaults, whose prefixes differ in length, get
            // different contents for the same index.
            const auto seed = static_cast<std::uint32_t>(i * 31 + prefix.size());
            vault.addAttachment(entry.id(), prefix + std::to_string(i) + ".bin",
                                attachmentBytes(seed, 512 + static_cast<std::size_t>(i) * 997), now);
        }
    }
}

// Folds a content into one number that fits on a line of found(). The multiplication wraps at 64
// bits and follows each exclusive or, so the order of the bytes matters as well as their values.
// This serves comparison only and is no cryptographic hash.
std::uint64_t hashOf(const std::uint8_t* data, std::size_t size) {
    std::uint64_t hash = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

// A vault on disk behind the program's composition root, and a copy of it to put back.
class VaultOnDisk : public ::testing::Test {
protected:
    VaultOnDisk() {
        folder = fs::temp_directory_path() / ("tirelo-whole-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "vault");
        fs::create_directories(folder / "pristine");
    }
    ~VaultOnDisk() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // The backup, the sheet and the child's output lie beside this folder and not in it, so
    // putBack() does not remove them.
    fs::path vaultFolder() const { return folder / "vault"; }

    std::unique_ptr<TireloApp> restart() {
        AppOptions options;
        options.testRun = true;
        auto cache = std::make_shared<FakeKeyCache>();
        cache->available = false;
        options.keyCacheFactory = [cache] { return cache; };
        // Preferences and rescue folder are inside the vault folder too, so putBack() clears
        // whatever a run changed there.
        options.preferences = SettingsPreferences::atFile((vaultFolder() / "preferences.ini").string());
        options.storeFile = vaultFolder() / "tirelo.sqlite";
        options.rescueFolder = vaultFolder() / "Tirelo";
        options.kdfParams = KdfParams::cheapest();
        QString failure;
        auto root = TireloApp::create(std::move(options), &failure);
        EXPECT_TRUE(root) << failure.toStdString();
        return root;
    }

    // The vault the operations start from, kept aside to be put back.
    void makeVault(int entries = 300, int files = 20) {
        {
            // The block closes the program before the files are copied; a copy of a database still
            // in use could lack changes that SQLite holds in a file beside it.
            auto root = restart();
            ASSERT_TRUE(root);
            now::createVault(root->session(), password, password, true, false);
            ASSERT_EQ(root->session().stage(), VaultSession::Stage::unlocked);
            fill(*root->session().vault(), "Ancienne", entries, files);
        }
        // Only files directly in the folder are kept. Subfolders are left out, so a run starts
        // without them.
        for (const auto& item : fs::directory_iterator(vaultFolder()))
            if (item.is_regular_file())
                fs::copy_file(item.path(), folder / "pristine" / item.path().filename(),
                              fs::copy_options::overwrite_existing);
    }
    void putBack() {
        // The whole folder goes, not just the database: a journal left by a killed run could
        // otherwise be applied to the fresh copy. No program may have the vault open at this
        // point.
        fs::remove_all(vaultFolder());
        fs::create_directories(vaultFolder());
        for (const auto& item : fs::directory_iterator(folder / "pristine"))
            fs::copy_file(item.path(), vaultFolder() / item.path().filename());
    }

    // What the user finds: no vault, or every entry (all of which the password opens), family
    // and file with the bytes of its content.
    std::string found() {
        // Failures come back as text like everything else, so the callers compare one string. None
        // of these texts contains " lines\n", which is how killAtRandomMoments recognises a
        // readable vault.
        auto root = restart();
        if (!root) return "the program does not start";
        VaultSession& session = root->session();
        if (session.stage() == VaultSession::Stage::firstRun) return "no vault";
        now::unlock(session, password);
        if (session.stage() != VaultSession::Stage::unlocked) return "the password does not open it";
        std::map<Uuid, std::string> familyNames;
        for (const Family& family : session.vault()->families()) familyNames[family.id] = family.name;
        std::map<Uuid, std::string> subjects;
        std::vector<std::string> lines;
        for (const Entry& entry : session.fiches()) {
            if (entry.isDamaged) return "an entry does not open";
            subjects[entry.id()] = entry.value(EntryField::subject);
            // Names are written instead of identifiers, so the text depends on what the user sees.
            lines.push_back(entry.value(EntryField::subject) + " " + entry.value(EntryField::password) + " " +
                            (entry.familyID ? familyNames[*entry.familyID] : "-"));
        }
        for (const auto& [id, name] : familyNames) lines.push_back("famille " + name);
        for (const Attachment& attachment : session.vault()->attachments()) {
            if (attachment.isDamaged) return "a file does not open";
            const SecureBytes content = session.vault()->attachmentContent(attachment.id);
            // Needs `subjects` filled by the loop above. A file whose entry is gone shows an empty
            // subject, and so makes the text differ.
            lines.push_back("fichier " + subjects[attachment.entryID] + " " + attachment.filename + " " +
                            std::to_string(hashOf(content.data(), content.size())));
        }
        // Entries, families and files come in an order that need not be the same from one opening
        // to the next; sorting takes it out of the comparison. What fill() makes by default
        // accounts for 323 lines: 300 entries, 3 families and 20 files.
        std::sort(lines.begin(), lines.end());
        std::string text = std::to_string(lines.size()) + " lines\n";
        for (const auto& line : lines) text += line + "\n";
        return text;
    }

    std::unique_ptr<TireloApp> unlocked() {
        auto root = restart();
        if (root) now::unlock(root->session(), password);
        EXPECT_EQ(root->session().stage(), VaultSession::Stage::unlocked);
        return root;
    }

    fs::path folder;
};

class WholeOperationsSlowTest : public VaultOnDisk {
protected:
    std::vector<std::string> command(const std::string& operation, const fs::path& file = {}) const {
        std::vector<std::string> args{TIRELO_HARDENING_CHILD, "whole", vaultFolder().string(), password,
                                      operation};
        // A reset and a family deletion work on the vault alone and get no file argument.
        if (!file.empty()) args.push_back(file.string());
        return args;
    }

    // One run to its end gives the new vault and how long the operation takes; then each run is
    // killed at a random moment of that time, and finds the vault exactly old or exactly new.
    void killAtRandomMoments(const std::string& operation, const fs::path& file = {}) {
        makeVault();
        if (HasFatalFailure()) return;
        const std::string before = found();
        // Without this, a vault that fails to open would become the reference text that later runs
        // are compared with.
        ASSERT_NE(before.find(" lines\n"), std::string::npos) << before;

        putBack();
        std::chrono::milliseconds length{};
        {
            ChildProcess child(command(operation, file), {}, folder / "out.txt", folder / "err.txt");
            ASSERT_TRUE(child.started());
            ASSERT_EQ(child.nextLine(20000), "ready") << fileText(folder / "err.txt");
            // Timed from "ready" to "done", the same starting point as the kill moments below, so
            // start-up time is in neither.
            const auto start = std::chrono::steady_clock::now();
            ASSERT_EQ(child.nextLine(60000), "done") << fileText(folder / "err.txt");
            length = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                           start);
            EXPECT_EQ(child.wait(), 0);
        }
        const std::string after = found();
        // An operation that changed nothing would make every later comparison succeed without
        // proving anything.
        ASSERT_NE(after, before);
        RecordProperty(operation + "_ms", static_cast<int>(length.count()));

        const auto seed = static_cast<std::uint32_t>(std::random_device{}());
        SCOPED_TRACE("seed " + std::to_string(seed));
        // An operation measured at 400 ms is killed between 0 and 500 ms. One measured at 0 or 1
        // ms still gets the range 0 to 2.
        std::mt19937 generator(seed);
        // Past the end too: a kill after the commit finds the new vault.
        std::uniform_int_distribution<long> moment(0, std::max<long>(2, length.count() * 5 / 4));
        int old = 0, whole = 0;
        for (int run = 0; run < killsPerOperation; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            putBack();
            ChildProcess child(command(operation, file), {}, folder / "out.txt", folder / "err.txt");
            ASSERT_TRUE(child.started());
            ASSERT_EQ(child.nextLine(20000), "ready") << fileText(folder / "err.txt");
            const auto killAt =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(moment(generator));
            std::optional<std::string> said;
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    killAt - std::chrono::steady_clock::now());
                // Once a report has come there is nothing left to interrupt, so the kill follows
                // without waiting for its moment.
                if (left.count() <= 0 || said) break;
                said = child.nextLine(static_cast<int>(left.count()));
            }
            child.kill(SIGKILL);
            child.wait();
            if (said) {
                // The only report allowed after "ready"; any other line, a failure for instance,
                // stops the test.
                ASSERT_EQ(*said, "done");
            }

            // integrityOf does not create a missing file, so this also requires that the database
            // still exists, after a reset as well.
            ASSERT_EQ(integrityOf(vaultFolder() / "tirelo.sqlite"), "ok");
            const std::string now = found();
            if (now == before) {
                ++old;
            } else {
                ASSERT_EQ(now, after) << "neither the old vault nor the new one";
                ++whole;
            }
        }
        // How the runs divide between old and new depends on timing, so the counts are recorded
        // and not asserted.
        RecordProperty(operation + "_old", old);
        RecordProperty(operation + "_new", whole);
    }
};

fs::path backupFile(const fs::path& folder, std::size_t fileSize) {
    const fs::path backup = folder / "sauvegarde.json";
    // The other vault is built in memory, so nothing but the exported file touches the disk.
    auto store = std::make_shared<InMemoryVaultStore>();
    Vault other = Vault::create(store, password, KdfParams::cheapest());
    fill(other, "Sauvegardée", 300, 20);
    const Entry first = other.entries().front();
    // A size of 0 adds no large files. With 200 * 1024 the four come to 819200 bytes of content,
    // each from its own seed.
    for (std::uint32_t i = 0; i < 4 && fileSize > 0; ++i)
        other.addAttachment(first.id(), "grand" + std::to_string(i) + ".bin", attachmentBytes(i, fileSize),
                            Date(760000000));
    Backup::exportTo(*store, backup);
    return backup;
}

fs::path sheetFile(const fs::path& folder, int rows) {
    const fs::path sheet = folder / "comptes.csv";
    std::ofstream out(sheet, std::ios::binary);
    out << "Libellé;Mot de passe;Famille\n";
    // Odd rows name a family that fill() has made, even rows one that it has not, so the import
    // meets both cases.
    for (int i = 0; i < rows; ++i)
        out << "Importée " << i << ";mdp-i" << i << ";" << (i % 2 ? "Famille 1" : "Nouvelle") << "\n";
    return sheet;
}

TEST_F(WholeOperationsSlowTest, ARestoreKilledAtAnyMomentLeavesTheOldVaultOrTheBackupsWhole) {
    // Entry subjects and file names in the backup have another prefix than those in the vault, so
    // a mixture would match neither accepted text.
    killAtRandomMoments("restore", backupFile(folder, 0));
}

TEST_F(WholeOperationsSlowTest, AResetKilledAtAnyMomentLeavesTheVaultWholeOrNone) {
    killAtRandomMoments("reset");
}

TEST_F(WholeOperationsSlowTest, AFamilyDeletionKilledAtAnyMomentTakesOutAllItsEntriesOrNone) {
    // Each family holds 75 of the 300 entries, so a deletion stopped part way would give a line
    // count between the two accepted ones.
    killAtRandomMoments("family");
}

TEST_F(WholeOperationsSlowTest, AnImportKilledAtAnyMomentLeavesTheSheetWholeOrNone) {
    killAtRandomMoments("import", sheetFile(folder, 5000));
}

// Files may not grow past `bytes` while it lives, and writes beyond fail (EFBIG) rather than
// end the process: a disk that fills up.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // The signal is ignored before the limit is lowered, since by default SIGXFSZ ends the
        // process.
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit is lowered. With the hard limit untouched, the destructor can raise
        // the soft one again without special rights.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse order, so the signal is still ignored for as long as the low limit holds.
    // Both settings belong to the whole process, not just to the code under test.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, handler_);
    }

private:
    rlimit saved_{};
    void (*handler_)(int) = nullptr;
};

using DiskFullTest = VaultOnDisk;

// The safety copy of the small vault fits; the replacement or the sheet does not.
TEST_F(DiskFullTest, ARestoreOrAnImportThatFillsTheDiskSaysSoAndWritesNothing) {
    // Both source files are written before any limit is in force.
    const fs::path backup = backupFile(folder, 200 * 1024);
    const fs::path sheet = sheetFile(folder, 4000);
    makeVault(20, 2);
    ASSERT_FALSE(HasFatalFailure());
    const std::string before = found();

    struct Case {
        const char* name;
        std::function<void(VaultSession&)> run;
    };
    const std::vector<Case> cases{
        {"restore",
         [&](VaultSession& session) {
             // Empty until the callback has run, which tells "not finished yet" from "finished
             // with false".
             std::optional<bool> restored;
             auto task =
                 restore::restaurerUneSauvegarde(session, backup, [&](bool done) { restored = done; });
             ASSERT_TRUE(waitUntil([&] { return restored.has_value(); }));
             EXPECT_FALSE(*restored);
         }},
        {"import",
         [&](VaultSession& session) {
             imports::ouvrirUnTableau(session, sheet);
             ASSERT_TRUE(session.importDeTableau());
             imports::importerLaFeuille(session, Date(760000000));
             // The import goes on after the call returns, so the event loop runs until travail()
             // is empty again; only then does the absence of a result mean anything.
             ASSERT_TRUE(waitUntil([&] { return !session.travail(); }));
             EXPECT_FALSE(session.finDImportDeTableau());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putBack();
        auto root = unlocked();
        ASSERT_TRUE(root);
        // The limit applies to each file separately, not to their sum. Starting from the largest
        // existing file leaves room to copy any of them, with 128 KiB to spare.
        std::uintmax_t largest = 0;
        for (const auto& item : fs::recursive_directory_iterator(vaultFolder()))
            if (item.is_regular_file()) largest = std::max(largest, item.file_size());
        {
            // The limit ends with this block, so the checks below can open and write the vault
            // normally.
            FileSizeLimit limit(largest + 128 * 1024);
            c.run(root->session());
        }
        EXPECT_EQ(root->session().errorMessage(), std::string(messages::diskFull));
        // The message had to be read while the session was alive. Now the program must let go of
        // the database before integrityOf() and found() open it.
        root.reset();
        EXPECT_EQ(integrityOf(vaultFolder() / "tirelo.sqlite"), "ok");
        EXPECT_EQ(found(), before);
    }
}

}  // namespace
}  // namespace tirelo::test
