/*
 * Starts a child program a hundred times over the same vault file, kills it with SIGKILL at a
 * random moment and checks that what it had reported as saved can be read back. Report lines go
 * through Saves, which builds the expected content, and expectEverySaveKept then opens the vault
 * in this process and compares the two. Vault and expectations both carry over from run to run, so
 * each check also covers the saves of earlier runs. The child must be dead and its pipe drained
 * before a check starts.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QWidget>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "Tirelo/session/Preferences.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/shell/TireloApp.h"
#include "tests/app/hardening/ChildProcess.h"
#include "tests/support/session/FakeKeyCache.h"
#include "tests/support/session/SessionWaits.h"

namespace tirelo::test {
namespace {

constexpr int runs = 100;
const std::string password = "cheval correct agrafe";

// What the child said it saved: a save counts once its "D" arrived; the one it was killed in may
// or may not have happened, but never by halves.
struct Saves {
    // Size and seed are enough to rebuild the content with attachmentBytes, so the bytes
    // themselves are not kept.
    struct File {
        std::string subject;
        std::size_t size = 0;
        std::uint32_t seed = 0;
    };
    std::map<std::string, std::string> passwords;  // subject -> the password last reported saved
    std::map<std::string, File> files;             // name -> a file reported saved
    std::vector<std::string> pending;              // the words of a save begun, not reported
    // Counts confirmed saves only: a cut save found whole in the vault joins the maps without
    // adding to it.
    int done = 0;

    // "B new s p" followed by "D" ends as passwords[s] = p and done + 1. A "B" with no "D" stays
    // in `pending`, where expectEverySaveKept looks for the one save whose outcome is open.
    void take(const std::vector<std::string>& words) {
        if (words.empty()) return;
        if (words[0] == "B") {
            pending = words;
        } else if (words[0] == "D" && !pending.empty()) {
            apply(pending);
            pending.clear();
            ++done;
        }
    }
    // w[0] is the "B", so "B att s f 100 7" gives files[f] = {s, 100, 7}. Lines are split on white
    // space, so a subject, password or file name holding a space would change the word count and
    // the save would be dropped here.
    void apply(const std::vector<std::string>& w) {
        if ((w[1] == "new" || w[1] == "upd") && w.size() == 4) passwords[w[2]] = w[3];
        if (w[1] == "att" && w.size() == 6)
            files[w[3]] = {w[2], std::stoul(w[4]), static_cast<std::uint32_t>(std::stoul(w[5]))};
    }
};

class ProgramCrashSlowTest : public ::testing::Test {
protected:
    ProgramCrashSlowTest() {
        folder = std::filesystem::temp_directory_path() / ("tirelo-crash-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    // The overload with an error code does not throw when removal fails, as a destructor must not.
    ~ProgramCrashSlowTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The composition root the child builds, over the same file.
    std::unique_ptr<TireloApp> restart() {
        AppOptions options;
        options.testRun = true;
        auto cache = std::make_shared<FakeKeyCache>();
        cache->available = false;
        options.keyCacheFactory = [cache] { return cache; };
        options.preferences = SettingsPreferences::atFile((folder / "preferences.ini").string());
        options.storeFile = folder / "tirelo.sqlite";
        options.rescueFolder = folder / "Tirelo";
        options.kdfParams = KdfParams::cheapest();
        QString failure;
        auto root = TireloApp::create(std::move(options), &failure);
        // EXPECT, since ASSERT cannot be used in a function that returns a value. The caller may
        // thus receive null and has to check.
        EXPECT_TRUE(root) << failure.toStdString();
        return root;
    }

    // Everything reported saved is there, whole; the save cut short is there whole or not at all;
    // nothing else is. The outcome of the cut save joins what is known.
    void expectEverySaveKept(Saves& saves, std::set<std::string>& filesToRead) {
        // Opening the file for writing lets SQLite recover from a journal the killed child left,
        // before the program itself opens it.
        ASSERT_EQ(integrityOf(folder / "tirelo.sqlite"), "ok");
        auto root = restart();
        ASSERT_TRUE(root);
        VaultSession& session = root->session();
        ASSERT_EQ(session.stage(), VaultSession::Stage::locked);
        now::unlock(session, password);
        ASSERT_EQ(session.stage(), VaultSession::Stage::unlocked) << session.errorMessage().value_or("");

        // A reference, so `pending` may be cleared only after the last use of `cut`.
        const auto& cut = saves.pending;
        std::map<std::string, const Entry*> bySubject;
        for (const Entry& e : session.fiches()) {
            ASSERT_FALSE(e.isDamaged);
            const std::string subject = e.value(EntryField::subject);
            // emplace refuses a subject already present, which exposes a save applied twice.
            ASSERT_TRUE(bySubject.emplace(subject, &e).second) << "twice: " << subject;
        }
        for (const auto& [subject, entry] : bySubject) {
            const std::string stored = entry->value(EntryField::password);
            // In an "att" save word 2 names the entry that owns the file, whose password does not
            // change, so such a save excuses no difference here.
            const bool cutHere = !cut.empty() && cut[1] != "att" && cut[2] == subject;
            const auto known = saves.passwords.find(subject);
            // With p1 known and "B upd s p2" cut short, p1 and p2 are both accepted and a third
            // value is not. A subject not yet known is accepted only from a cut "new".
            if (known == saves.passwords.end()) {
                ASSERT_TRUE(cutHere && cut[1] == "new") << "unknown entry " << subject;
                EXPECT_EQ(stored, cut[3]);
            } else if (stored != known->second) {
                ASSERT_TRUE(cutHere) << subject << " lost its saved password";
                EXPECT_EQ(stored, cut[3]);
            }
            saves.passwords[subject] = stored;
        }
        // Every subject found has just been put in the map, so the sizes can differ only if a
        // known one is absent from the vault.
        EXPECT_EQ(bySubject.size(), saves.passwords.size()) << "an entry reported saved is missing";

        std::map<std::string, Attachment> byName;
        for (const Attachment& a : session.vault()->attachments()) {
            ASSERT_FALSE(a.isDamaged);
            ASSERT_TRUE(byName.emplace(a.filename, a).second) << "twice: " << a.filename;
        }
        if (!cut.empty() && cut[1] == "att" && byName.contains(cut[3])) {
            saves.apply(cut);
            filesToRead.insert(cut[3]);
        }
        // If it stayed, a next run killed before its first "B" could still use this save as an
        // excuse for a difference.
        saves.pending.clear();
        EXPECT_EQ(byName.size(), saves.files.size()) << "a file reported saved is missing, or one is unknown";
        for (const std::string& name : filesToRead) {
            if (!saves.files.contains(name)) continue;  // begun, cut short, not there
            const auto found = byName.find(name);
            ASSERT_NE(found, byName.end()) << "lost " << name;
            const Saves::File& file = saves.files.at(name);
            EXPECT_EQ(found->second.entryID, bySubject.at(file.subject)->id());
            const SecureBytes content = session.vault()->attachmentContent(found->second.id);
            const auto expected = attachmentBytes(file.seed, file.size);
            // The sizes come first, because std::equal would read past the end of a shorter
            // content.
            EXPECT_TRUE(content.size() == expected.size() &&
                        std::equal(expected.begin(), expected.end(), content.data()))
                << name;
        }
        // Each check reads only the files announced since the one before, which keeps a hundred
        // checks from rereading everything.
        filesToRead.clear();
    }

    std::filesystem::path folder;
};

TEST_F(ProgramCrashSlowTest, EverySaveReportedDoneSurvivesAKillAtAnyMoment) {
    {
        // The inner block destroys the root, so this process has let go of the vault before the
        // first child opens it.
        auto root = restart();
        ASSERT_TRUE(root);
        now::createVault(root->session(), password, password, true, false);
        ASSERT_EQ(root->session().stage(), VaultSession::Stage::unlocked);
    }
    const auto seed = static_cast<std::uint32_t>(std::random_device{}());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 generator(seed);
    // Kill moments spread over the first saves, the busiest stretch included.
    std::uniform_int_distribution<int> moment(0, 250);
    Saves saves;
    std::set<std::string> filesToRead;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ChildProcess child({TIRELO_HARDENING_CHILD, "saver", folder.string(), std::to_string(run), password},
                           {}, folder / "out.txt", folder / "err.txt");
        ASSERT_TRUE(child.started());
        const auto ready = child.nextLine(20000);
        ASSERT_EQ(ready, "ready") << fileText(folder / "err.txt");
        // The clock starts at "ready", so the child's start-up time takes nothing from the 0 to
        // 250 ms.
        const auto killAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(moment(generator));
        std::vector<std::string> lines;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                killAt - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            if (auto line = child.nextLine(static_cast<int>(left.count()))) lines.push_back(*line);
        }
        // Lines written before the kill are still in the pipe, and a "D" among them counts. They
        // are read after the child has ended, when the closed channel marks the end; without this
        // a finished save would pass for a cut one.
        child.kill(SIGKILL);
        const int status = child.wait();
        while (auto line = child.nextLine(2000)) lines.push_back(*line);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the program ended before the kill: " << (lines.empty() ? "" : lines.back());
        for (const std::string& line : lines) {
            ASSERT_NE(line.rfind("failed", 0), 0u) << line;
            const auto words = wordsOf(line);
            saves.take(words);
            // The name is noted at the "B" already, so the content is also checked when the cut
            // save turns out to be there.
            if (words.size() == 6 && words[1] == "att") filesToRead.insert(words[3]);
        }
        expectEverySaveKept(saves, filesToRead);
        // A failed ASSERT leaves only the helper it stands in, so the test has to stop by itself.
        if (HasFatalFailure()) return;
    }
    // Every file read back once more at the end, and the work was real.
    for (const auto& [name, file] : saves.files) filesToRead.insert(name);
    expectEverySaveKept(saves, filesToRead);
    EXPECT_GT(saves.done, runs);
    RecordProperty("saves", saves.done);
}

}  // namespace
}  // namespace tirelo::test
