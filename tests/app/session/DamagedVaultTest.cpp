// Vault files damaged in ways the program does not write itself but opens: a header whose recovery
// envelope the backup check refuses, an attachment without its content, a stray attachment
// record, identifiers stored as texts by another program's rebuild of a table. Through the session
// over the real SQLite store: every write lands where it is read, a reset and a restore work, each
// safety copy passes the check and restores what the vault held, and the message says what the
// copy could not carry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/VaultSessionAttachments.h"
#include "Tirelo/session/VaultSessionFamilies.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionRestore.h"
#include "TireloCore/backup/Backup.h"
#include "TireloCore/base/BoundedFile.h"
#include "TireloCore/crypto/TireloError.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/session/SessionFixture.h"
#include "tests/support/session/StoreFile.h"

namespace tirelo::test {
namespace {

namespace fs = std::filesystem;

// What a vault shows, by names and contents rather than identifiers.
struct Listing {
    std::set<std::string> entries;   // "title, family, versions"
    std::set<std::string> families;  // names
    std::set<std::string> files;     // "entry/filename=content", for those that can be read
    int unreadableFiles = 0;         // listed, damaged or without content

    friend bool operator==(const Listing&, const Listing&) = default;
};

void PrintTo(const Listing& l, std::ostream* out) {
    for (const auto& e : l.entries) *out << "[" << e << "] ";
    for (const auto& f : l.families) *out << "{" << f << "} ";
    for (const auto& f : l.files) *out << "<" << f << "> ";
    *out << l.unreadableFiles << " unreadable";
}

Listing listingOf(const Vault& vault) {
    Listing listing;
    std::map<Uuid, std::string> names;
    for (const Family& family : vault.families()) {
        names[family.id] = family.name;
        listing.families.insert(family.name);
    }
    std::map<Uuid, std::string> titles;
    for (const Entry& entry : vault.entries()) {
        titles[entry.id()] = entry.title();
        listing.entries.insert(entry.title() + ", " + (entry.familyID ? names[*entry.familyID] : "-") + ", " +
                               std::to_string(entry.versions.size()));
    }
    for (const Attachment& file : vault.attachments()) {
        try {
            if (file.isDamaged) throw TireloError::corruptedData;
            listing.files.insert(titles[file.entryID] + "/" + file.filename + "=" +
                                 std::string(vault.attachmentContent(file.id).view()));
        } catch (const TireloError&) {
            ++listing.unreadableFiles;
        }
    }
    return listing;
}

// The table rebuilt without STRICT by another program, its identifiers turned into texts of
// the same bytes.
std::string idsAsText(const std::string& table, const std::string& columns) {
    return "PRAGMA wal_checkpoint(TRUNCATE); BEGIN; CREATE TABLE T2 AS SELECT * FROM " + table +
           "; DROP TABLE " + table + "; CREATE TABLE " + table + " (id BLOB NOT NULL PRIMARY KEY, " +
           columns + "); INSERT INTO " + table + " SELECT * FROM T2; UPDATE " + table +
           " SET id = CAST(id AS TEXT); DROP TABLE T2; COMMIT;";
}

struct Damage {
    const char* name;
    std::string sql;
    CopyOmissions omitted;  // what a safety copy of the damaged vault cannot carry
};

const std::vector<Damage> damages = {
    {"RecoveryEnvelopeRefused",
     "UPDATE HeaderRecord SET json = CAST(json_set(CAST(json AS TEXT), '$.recoveryEnvelope', "
     "json('{\"memLimit\":8192,\"opsLimit\":1,\"salt\":\"AAAA\",\"wrappedKey\":\"AAAA\"}')) AS BLOB)",
     {.recoveryEnvelope = true}},
    {"AttachmentWithoutContent",
     "DELETE FROM AttachmentContent WHERE rowid = (SELECT min(rowid) FROM AttachmentContent)",
     {.attachmentsWithoutContent = 1}},
    {"StrayAttachmentRecord",
     "INSERT INTO AttachmentRecord (id, headerCiphertext, createdAt) VALUES (randomblob(16), x'0102', 5.0)",
     {.attachmentsWithoutContent = 1}},
    {"LineIdsAsText",
     idsAsText("LineRecord",
               "witnessCiphertext BLOB NOT NULL, payloadCiphertext BLOB NOT NULL, createdAt ANY NOT NULL, "
               "updatedAt ANY NOT NULL, orderedAt ANY NOT NULL"),
     {}},
    {"FamilyIdsAsText", idsAsText("FamilyRecord", "nameCiphertext BLOB NOT NULL"), {}},
    {"AttachmentIdsAsText",
     idsAsText("AttachmentRecord", "headerCiphertext BLOB NOT NULL, createdAt ANY NOT NULL") +
         idsAsText("AttachmentContent", "contentCiphertext BLOB NOT NULL"),
     {}},
    {"ContentIdsAsText", idsAsText("AttachmentContent", "contentCiphertext BLOB NOT NULL"), {}},
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class DamagedVaultTest : public SessionFixture,
                         public ::testing::WithParamInterface<std::tuple<Damage, bool>> {
protected:
    DamagedVaultTest() { now::ensureEventLoop(); }

    StoreFile file{folder / "v.sqlite"};
    double at = 1000;

    void idle(VaultSession& s) {
        ASSERT_TRUE(waitForWork(s, [&] { return !s.travail() && !s.brouillon(); }));
        ASSERT_EQ(s.errorMessage(), std::nullopt);
    }

    bool restoreFrom(VaultSession& s, const fs::path& backup) {
        std::optional<bool> restored;
        auto task = restore::restaurerUneSauvegarde(s, backup, [&](bool ok) { restored = ok; });
        EXPECT_TRUE(waitForWork(s, [&] { return restored.has_value() && !s.travail(); }));
        return restored.value_or(false);
    }

    static void expectAccepted(const std::optional<std::string>& copy) {
        ASSERT_TRUE(copy);
        EXPECT_NO_THROW(Backup::verify(files::readBytes(*copy, BackupArchive::sizeLimit()))) << *copy;
    }

    // The listing of the vault in the file, read anew.
    Listing relisted(VaultSession& s) {
        access::lock(s, true);
        EXPECT_TRUE(now::unlock(s, password));
        EXPECT_EQ(s.errorMessage(), std::nullopt);
        return s.vault() ? listingOf(*s.vault()) : Listing{};
    }

    // What a copy of `listing` holds once restored: everything that could be read.
    static Listing readablePart(Listing listing) {
        listing.unreadableFiles = 0;
        return listing;
    }
};

TEST_P(DamagedVaultTest, WritesLandAndAResetOrARestoreKeepsARestorableCopy) {
    const auto& [damage, byReset] = GetParam();
    // Two entries, one filed and with a history, two families, two files; a sound backup of it.
    const fs::path sound = folder / "saine.tirelo";
    Uuid alpha, perso, travail;
    {
        spy = file.open();
        auto vault = createVault();
        perso = vault->createFamily("Perso").id;
        travail = vault->createFamily("Travail").id;
        alpha = vault->createEntry({{EntryField::subject, "Alpha"}}, perso, Date(at += 1)).id();
        vault->updateEntry(alpha, {{EntryField::subject, "Alpha"}, {EntryField::login, "alice"}},
                           Date(at += 1));
        const Uuid bravo =
            vault->createEntry({{EntryField::subject, "Bravo"}}, std::nullopt, Date(at += 1)).id();
        vault->addAttachment(alpha, "a.txt", Bytes{'a'}, Date(at += 1));
        vault->addAttachment(bravo, "b.txt", Bytes{'b'}, Date(at += 1));
        Backup::exportTo(*spy, sound);
    }
    spy.reset();
    file.rewrite(damage.sql);

    spy = file.open();
    VaultSession& s = makeSession();
    ASSERT_TRUE(now::unlock(s, password));
    ASSERT_EQ(s.errorMessage(), std::nullopt);
    const Listing before = listingOf(*s.vault());
    ASSERT_EQ(before.entries.size(), 2U) << ::testing::PrintToString(before);

    // Each write lands on the row that is read, as the next start reads it, and adds no row.
    families::renommerLaFamille(s, perso, "Perso 2");
    ASSERT_EQ(s.errorMessage(), std::nullopt);
    families::supprimerLaFamille(s, travail);
    idle(s);
    drafts::ouvrirLaFiche(s, alpha);
    ASSERT_TRUE(s.brouillon());
    s.brouillon()->setChamp(EntryField::subject, "Alpha 2");
    drafts::enregistrerLeBrouillon(s, Date(at += 1));
    idle(s);
    const fs::path added = folder / "c.txt";
    std::ofstream(added) << "c";
    std::optional<bool> attached;
    attachments::joindreUnFichier(s, added, alpha, Date(at += 1), std::nullopt,
                                  [&](bool ok) { attached = ok; });
    ASSERT_TRUE(waitForWork(s, [&] { return attached.has_value() && !s.travail(); }));
    ASSERT_EQ(attached, true) << s.errorMessage().value_or("");
    const Listing damaged = relisted(s);
    EXPECT_EQ(damaged.families, (std::set<std::string>{"Perso 2"}));
    EXPECT_EQ(damaged.entries, (std::set<std::string>{"Alpha 2, Perso 2, 2", "Bravo, -, 0"}));
    EXPECT_TRUE(damaged.files.count("Alpha 2/c.txt=c")) << ::testing::PrintToString(damaged);
    EXPECT_EQ(file.count("SELECT count(*) FROM FamilyRecord"), 1);
    EXPECT_EQ(file.count("SELECT count(*) FROM LineRecord"), 2);
    EXPECT_EQ(file.count("SELECT count(*) FROM AttachmentContent"),
              file.count("SELECT count(*) FROM AttachmentRecord") - damage.omitted.attachmentsWithoutContent);

    // The step, with what its copy could not carry told, and nothing else.
    std::optional<std::string> copy;
    if (byReset) {
        ASSERT_TRUE(now::remettreAZero(s, password, messages::resetPhrase)) << s.errorMessage().value_or("");
        copy = s.resetSafetyCopyPath();
        for (const char* table : {"LineRecord", "FamilyRecord", "AttachmentRecord", "AttachmentContent"})
            EXPECT_EQ(file.count(std::string("SELECT count(*) FROM ") + table), 0) << table;
    } else {
        ASSERT_TRUE(restoreFrom(s, sound)) << s.errorMessage().value_or("");
        copy = s.lastSafetyCopyPath();
    }
    EXPECT_EQ(s.errorMessage(), messages::copyLeftOut(damage.omitted));
    expectAccepted(copy);
    if (!byReset) {
        ASSERT_TRUE(now::unlock(s, password));
        EXPECT_EQ(listingOf(*s.vault()).entries, (std::set<std::string>{"Alpha, Perso, 1", "Bravo, -, 0"}));
    }

    // The copy restores every entry, family, history and file the damaged vault could give.
    ASSERT_TRUE(restoreFrom(s, *copy)) << s.errorMessage().value_or("");
    EXPECT_EQ(s.errorMessage(), std::nullopt);
    ASSERT_TRUE(now::unlock(s, password));
    EXPECT_EQ(listingOf(*s.vault()), readablePart(damaged));
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedVaultTest,
                         ::testing::Combine(::testing::ValuesIn(damages), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_Reset" : "_Restore");
                         });

}  // namespace
}  // namespace tirelo::test
