// A vault whose store gives an entry's record more than once, as a file whose entry table another
// program rebuilt without its key does: the vault opens with each entry once, the newest copy,
// writes nothing by opening, and every later step (a sort, a filter, a relisting on a worker after
// another program's write, a draft saved, a move, the trash) keeps the lists and the list model
// sound, never showing an older copy as the entry.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAbstractItemModelTester>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/EntriesListModel.h"
#include "Tirelo/session/ImportDeTableau.h"
#include "Tirelo/session/VaultSessionAttachments.h"
#include "Tirelo/session/VaultSessionFamilies.h"
#include "Tirelo/session/VaultSessionImport.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionReset.h"
#include "Tirelo/session/VaultSessionRestore.h"
#include "Tirelo/store/PersistentVaultStore.h"
#include "Tirelo/store/Sqlite.h"
#include "TireloCore/backup/Backup.h"
#include "TireloCore/base/BoundedFile.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/session/SessionFixture.h"
#include "tests/support/session/StoreFile.h"

namespace tirelo::test {
namespace {

namespace fs = std::filesystem;

std::vector<Uuid> rows(const EntriesListModel& model) {
    std::vector<Uuid> out;
    for (int r = 0; r < model.rowCount(); ++r) out.push_back(*model.identifier(r));
    return out;
}

class RecordGivenTwiceTest : public SessionFixture {
protected:
    RecordGivenTwiceTest() { now::ensureEventLoop(); }

    fs::path file() const { return folder / "v.sqlite"; }
    StoreFile onFile() const { return {file()}; }
    std::shared_ptr<SpyStore> storeOnFile() const { return onFile().open(); }
    void rewrite(const std::string& sql) const { onFile().rewrite(sql); }

    // The entry table rebuilt without its key, as another program could: every record, then the
    // second and fourth again. `first` fills the new table before them.
    void rebuildGivingTwice(const std::string& first = "") const {
        rewrite(R"sql(
            PRAGMA wal_checkpoint(TRUNCATE);
            BEGIN;
            CREATE TABLE L2 AS SELECT * FROM LineRecord;
            DROP TABLE LineRecord;
            CREATE TABLE LineRecord (id BLOB NOT NULL, witnessCiphertext BLOB NOT NULL,
                payloadCiphertext BLOB NOT NULL, createdAt ANY NOT NULL, updatedAt ANY NOT NULL,
                orderedAt ANY NOT NULL) STRICT;
        )sql" + first +
                R"sql(
            INSERT INTO LineRecord SELECT * FROM L2 ORDER BY rowid;
            INSERT INTO LineRecord SELECT * FROM L2 WHERE rowid IN (2, 4);
            DROP TABLE L2;
            COMMIT;
        )sql");
    }

    std::int64_t count(const std::string& query) const { return onFile().count(query); }

    void idle(VaultSession& s) {
        ASSERT_TRUE(waitForWork(s, [&] { return !s.travail() && !s.brouillon(); }));
        ASSERT_EQ(s.errorMessage(), std::nullopt);
    }

    // The session's lists hold each entry once, the model shows them, and a whole listing of the
    // store gives the same.
    void expectSound(VaultSession& s, const EntriesListModel& model) {
        std::vector<Uuid> listed;
        for (const Entry& fiche : s.fiches()) listed.push_back(fiche.id());
        EXPECT_EQ(std::set<Uuid>(listed.begin(), listed.end()).size(), listed.size());
        EXPECT_EQ(rows(model), entries::fichesAffichees(s));
        std::vector<Uuid> stored;
        for (const Entry& entry : s.vault()->entries()) stored.push_back(entry.id());
        EXPECT_EQ(listed, stored);
        for (const Entry& fiche : s.fiches()) {
            EXPECT_EQ(fiche.fields, s.vault()->entry(fiche.id()).fields) << fiche.title();
        }
    }

    // Alpha to Echo, one second apart.
    std::vector<Uuid> addFive(Vault& vault) {
        std::vector<Uuid> ids;
        for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta", "Echo"}) {
            ids.push_back(vault
                              .createEntry({{EntryField::subject, name}, {EntryField::login, "alice"}},
                                           std::nullopt, Date(at += 1))
                              .id());
        }
        return ids;
    }

    std::string title(VaultSession& s, const Uuid& id) {
        const Entry* fiche = s.fiche(id);
        return fiche ? fiche->title() : "(absent)";
    }

    double at = 1000;
};

TEST_F(RecordGivenTwiceTest, AFileWhoseTableGivesRecordsTwiceOpensWithEachEntryOnceAndStaysSound) {
    // Five entries; the fourth is changed once the record it had is kept aside.
    std::vector<Uuid> ids;
    {
        spy = storeOnFile();
        auto vault = createVault();
        ids = addFive(*vault);
        rewrite("CREATE TABLE Before AS SELECT * FROM LineRecord WHERE id = " + hex(ids[3]));
        vault->updateEntry(ids[3], {{EntryField::subject, "Delta 2"}}, Date(at += 1));
    }
    spy.reset();
    // The table rebuilt without its key: Bravo and Delta twice, and Delta's earlier record read
    // before them all.
    rebuildGivingTwice("INSERT INTO LineRecord SELECT * FROM Before;");
    rewrite("DROP TABLE Before");
    ASSERT_EQ(count("SELECT count(*) FROM LineRecord"), 8);

    spy = storeOnFile();
    VaultSession& s = makeSession();
    ASSERT_TRUE(now::unlock(s, password));
    ASSERT_EQ(s.stage(), VaultSession::Stage::unlocked);
    ASSERT_EQ(s.errorMessage(), std::nullopt);
    EXPECT_EQ(s.fiches().size(), 5U);
    EXPECT_EQ(title(s, ids[3]), "Delta 2");
    // Opening wrote nothing: every copy is still in the file.
    EXPECT_EQ(count("SELECT count(*) FROM LineRecord"), 8);
    EntriesListModel model(s);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 5);
    expectSound(s, model);

    // A new sort and filter.
    s.setTriDescendant(true);
    s.setQuery("a");
    expectSound(s, model);

    // Another program's write, which the program relists on a worker through its entry cache.
    {
        auto otherStore =
            std::make_shared<PersistentVaultStore>(PersistentVaultStore::makeContainer(false, file()));
        Vault other(otherStore, kdf);
        other.unlock(password);
        other.updateEntry(ids[0], {{EntryField::subject, "Alpha 2"}}, Date(at += 1));
    }
    entries::clearQuery(s);
    idle(s);
    EXPECT_EQ(title(s, ids[0]), "Alpha 2");
    expectSound(s, model);

    // Drafts of both doubled entries saved: every copy takes the save, and the history holds what
    // the list showed, not the earlier copy.
    for (const auto& [id, name] : {std::pair{ids[1], "Bravo 2"}, std::pair{ids[3], "Delta 3"}}) {
        SCOPED_TRACE(name);
        drafts::ouvrirLaFiche(s, id);
        ASSERT_TRUE(s.brouillon());
        s.brouillon()->setChamp(EntryField::subject, name);
        drafts::enregistrerLeBrouillon(s, Date(at += 1));
        idle(s);
        EXPECT_EQ(title(s, id), name);
        EXPECT_EQ(count("SELECT count(DISTINCT payloadCiphertext) FROM LineRecord WHERE id = " + hex(id)), 1);
        expectSound(s, model);
    }
    const Entry delta = s.vault()->entry(ids[3]);
    ASSERT_FALSE(delta.versions.empty());
    EXPECT_EQ(delta.versions.back().fields.at(EntryField::subject), "Delta 2");

    // A move into a family and the trash.
    const Family travail = s.vault()->createFamily("Travail");
    entries::rangerLaFiche(s, ids[3], travail.id, Date(at += 1));
    idle(s);
    ASSERT_NE(s.fiche(ids[3]), nullptr);
    EXPECT_EQ(s.fiche(ids[3])->familyID, travail.id);
    entries::supprimerLaFiche(s, ids[1], Date(at += 1));
    idle(s);
    EXPECT_EQ(s.fiche(ids[1]), nullptr);
    expectSound(s, model);
    const std::vector<Entry> trashed = s.vault()->trashedEntries();
    ASSERT_EQ(trashed.size(), 1U);
    EXPECT_EQ(trashed[0].id(), ids[1]);

    // The next start lists the same.
    access::lock(s, true);
    ASSERT_TRUE(now::unlock(s, password));
    ASSERT_EQ(s.errorMessage(), std::nullopt);
    std::vector<std::string> titles;
    for (const Entry& fiche : s.fiches()) titles.push_back(fiche.title());
    EXPECT_EQ(titles, (std::vector<std::string>{"Alpha 2", "Charlie", "Delta 3", "Echo"}));
    expectSound(s, model);
}

// The file of the report: Bravo and Delta twice. An import onto it, a backup of it restored over
// it, and an unlock after each leave each entry once; the restore leaves each record once in the
// file.
TEST_F(RecordGivenTwiceTest, AnImportAndABackupRestoredOverTheFileKeepEachEntryOnce) {
    std::vector<Uuid> ids;
    {
        spy = storeOnFile();
        auto vault = createVault();
        ids = addFive(*vault);
    }
    spy.reset();
    rebuildGivingTwice();
    ASSERT_EQ(count("SELECT count(*) FROM LineRecord"), 7);

    spy = storeOnFile();
    VaultSession& s = makeSession();
    ASSERT_TRUE(now::unlock(s, password));
    ASSERT_EQ(s.errorMessage(), std::nullopt);
    EntriesListModel model(s);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 5);

    // A sheet holding a doubled entry and a new one: the first is known, the second comes in.
    const fs::path sheet = folder / "comptes.csv";
    std::ofstream(sheet) << "Libellé;Identifiant\nBravo;alice\nFoxtrot;alice\n";
    imports::ouvrirUnTableau(s, sheet);
    ASSERT_TRUE(s.importDeTableau()) << s.errorMessage().value_or("");
    imports::importerLaFeuille(s, Date(at += 1));
    idle(s);
    ASSERT_TRUE(s.finDImportDeTableau());
    EXPECT_EQ(s.finDImportDeTableau()->bilan,
              "1 secret importé. 1 déjà présent dans le tirelo, laissé tel quel.");
    EXPECT_EQ(model.rowCount(), 6);
    expectSound(s, model);

    // A backup of it, restored over it.
    const fs::path backup = folder / "copie.tirelo";
    std::optional<bool> exported;
    restore::exportBackup(s, backup, [&](bool ok) { exported = ok; });
    ASSERT_TRUE(waitForWork(s, [&] { return exported.has_value(); }));
    ASSERT_EQ(exported, true) << s.errorMessage().value_or("");
    std::optional<bool> restored;
    auto task = restore::restaurerUneSauvegarde(s, backup, [&](bool ok) { restored = ok; });
    ASSERT_TRUE(waitForWork(s, [&] { return restored.has_value() && !s.travail(); }));
    ASSERT_EQ(restored, true) << s.errorMessage().value_or("");
    EXPECT_EQ(count("SELECT count(*) FROM LineRecord"), 6);
    EXPECT_EQ(count("SELECT count(DISTINCT id) FROM LineRecord"), 6);

    ASSERT_TRUE(now::unlock(s, password));
    ASSERT_EQ(s.errorMessage(), std::nullopt);
    std::vector<std::string> titles;
    for (const Entry& fiche : s.fiches()) titles.push_back(fiche.title());
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"}));
    expectSound(s, model);
}

// A store in memory that lists one record twice: the entry is listed once, and a draft of it
// saved leaves the lists and the model sound.
TEST_F(RecordGivenTwiceTest, AStoreListingARecordTwiceListsItOnceThroughADraftSaved) {
    VaultSession& s = unlockedSession();
    std::vector<Uuid> ids;
    for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta"}) {
        ids.push_back(
            s.vault()->createEntry({{EntryField::subject, name}}, std::nullopt, Date(at += 1)).id());
    }
    spy->listedTwice = {ids[1], ids[2]};
    s.refresh();
    EntriesListModel model(s);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 4);
    expectSound(s, model);
    s.setTriDescendant(true);
    expectSound(s, model);

    drafts::ouvrirLaFiche(s, ids[1]);
    ASSERT_TRUE(s.brouillon());
    s.brouillon()->setChamp(EntryField::subject, "Zoulou");
    drafts::enregistrerLeBrouillon(s, Date(at += 1));
    idle(s);
    EXPECT_EQ(title(s, ids[1]), "Zoulou");
    expectSound(s, model);
    s.setTriDescendant(false);
    s.setQuery("o");
    expectSound(s, model);
    entries::supprimerLaFiche(s, ids[2], Date(at += 1));
    idle(s);
    EXPECT_EQ(s.fiche(ids[2]), nullptr);
    s.setQuery("");
    expectSound(s, model);
}

// A family, an attachment or both given twice by a file whose table another program rebuilt
// without its key, the copies alike or not: each is listed once, a rename and a new attachment are
// written, an export is a backup that the check accepts, a restore over the file and a reset of it
// work, and their safety copies pass the check too.
struct Doubled {
    const char* name;
    bool family;
    bool attachment;
    bool differing;  // the second copy is another record's, given the first one's identifier
};

class FamilyOrAttachmentGivenTwiceTest : public RecordGivenTwiceTest,
                                         public ::testing::WithParamInterface<Doubled> {
protected:
    // The table rebuilt without its key: every row, then `id`'s again, or `other`'s under `id`'s
    // identifier (and `other`'s own rows gone).
    void rebuildGivingTwice(const std::string& table, const std::string& id, const std::string& other) const {
        const std::string columns =
            table == "FamilyRecord" ? "id BLOB NOT NULL, nameCiphertext BLOB NOT NULL"
            : table == "AttachmentRecord"
                ? "id BLOB NOT NULL, headerCiphertext BLOB NOT NULL, createdAt ANY NOT NULL"
                : "id BLOB NOT NULL, contentCiphertext BLOB NOT NULL";
        rewrite("PRAGMA wal_checkpoint(TRUNCATE); BEGIN; CREATE TABLE Other AS SELECT * FROM " + table +
                " WHERE id = " + other + "; UPDATE Other SET id = " + id +
                "; CREATE TABLE T2 AS SELECT * FROM " + table + " WHERE id != " + other + " OR id = " + id +
                "; DROP TABLE " + table + "; CREATE TABLE " + table + " (" + columns +
                ") STRICT; INSERT INTO " + table + " SELECT * FROM T2 ORDER BY rowid; INSERT INTO " + table +
                " SELECT * FROM Other; DROP TABLE T2; DROP TABLE Other; COMMIT;");
    }

    // Each identifier once in each of the three tables.
    void expectEachOnceInTheFile() const {
        for (const char* table : {"FamilyRecord", "AttachmentRecord", "AttachmentContent"}) {
            EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + table),
                      count(std::string("SELECT count(DISTINCT id) FROM ") + table))
                << table;
        }
    }

    static void expectAccepted(const std::optional<std::string>& file) {
        ASSERT_TRUE(file);
        EXPECT_NO_THROW(Backup::verify(files::readBytes(*file, BackupArchive::sizeLimit()))) << *file;
    }

    std::vector<std::string> familyNames(VaultSession& s) const {
        std::vector<std::string> names;
        for (const Family& family : s.families()) names.push_back(family.name);
        return names;
    }

    std::vector<std::string> fileNames(VaultSession& s, const Uuid& entry) const {
        std::vector<std::string> names;
        for (const Attachment& piece : s.vault()->attachments(entry)) names.push_back(piece.filename);
        return names;
    }
};

TEST_P(FamilyOrAttachmentGivenTwiceTest, EachIsListedOnceAndEveryWriteAndBackupWorks) {
    const Doubled& c = GetParam();
    Uuid entry, perso, first;
    {
        spy = storeOnFile();
        auto vault = createVault();
        entry = vault->createEntry({{EntryField::subject, "Alpha"}}, std::nullopt, Date(at += 1)).id();
        perso = vault->createFamily("Perso").id;
        vault->createFamily("Travail");
        const Uuid ancien = vault->createFamily("Ancien").id;
        const Bytes a{'a'}, b{'b'};
        first = vault->addAttachment(entry, "a.txt", a, Date(at += 1)).id;
        const Uuid second = vault->addAttachment(entry, "b.txt", b, Date(at += 1)).id;
        spy.reset();
        // The same record again, or the other one's, later, under its identifier.
        if (c.family) rebuildGivingTwice("FamilyRecord", hex(perso), hex(c.differing ? ancien : perso));
        if (c.attachment) {
            for (const char* table : {"AttachmentRecord", "AttachmentContent"})
                rebuildGivingTwice(table, hex(first), hex(c.differing ? second : first));
        }
    }
    if (c.family) {
        ASSERT_EQ(count("SELECT count(*) FROM FamilyRecord WHERE id = " + hex(perso)), 2);
    }

    spy = storeOnFile();
    VaultSession& s = makeSession();
    ASSERT_TRUE(now::unlock(s, password));
    ASSERT_EQ(s.errorMessage(), std::nullopt);
    const std::vector<std::string> families = c.family && c.differing
                                                  ? std::vector<std::string>{"Perso", "Travail"}
                                                  : std::vector<std::string>{"Ancien", "Perso", "Travail"};
    EXPECT_EQ(familyNames(s), families);
    EXPECT_EQ(fileNames(s, entry),
              (c.attachment && c.differing ? std::vector<std::string>{"b.txt"}
                                           : std::vector<std::string>{"a.txt", "b.txt"}));
    // The bytes of the copy listed.
    const SecureBytes bytes = s.vault()->attachmentContent(first);
    EXPECT_EQ(bytes.view(), c.attachment && c.differing ? "b" : "a");

    // A rename and a file added, each written to every copy or beside them.
    families::renommerLaFamille(s, perso, "Perso 2");
    ASSERT_EQ(s.errorMessage(), std::nullopt);
    EXPECT_EQ(count("SELECT count(DISTINCT nameCiphertext) FROM FamilyRecord WHERE id = " + hex(perso)), 1);
    const fs::path added = folder / "c.txt";
    std::ofstream(added) << "contenu de c";
    std::optional<bool> attached;
    attachments::joindreUnFichier(s, added, entry, Date(at += 1), std::nullopt,
                                  [&](bool ok) { attached = ok; });
    ASSERT_TRUE(waitForWork(s, [&] { return attached.has_value() && !s.travail(); }));
    ASSERT_EQ(attached, true) << s.errorMessage().value_or("");
    ASSERT_EQ(s.errorMessage(), std::nullopt);
    std::vector<std::string> listed = familyNames(s);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "Perso 2"), 1);
    EXPECT_EQ(listed.size(), families.size());
    const std::vector<std::string> files = fileNames(s, entry);
    EXPECT_EQ(files.back(), "c.txt");
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()).size(), files.size());

    // An export, then that backup restored over the file.
    const fs::path backup = folder / "copie.tirelo";
    std::optional<bool> exported;
    restore::exportBackup(s, backup, [&](bool ok) { exported = ok; });
    ASSERT_TRUE(waitForWork(s, [&] { return exported.has_value(); }));
    ASSERT_EQ(exported, true) << s.errorMessage().value_or("");
    expectAccepted(backup.string());
    std::optional<bool> restored;
    auto task = restore::restaurerUneSauvegarde(s, backup, [&](bool ok) { restored = ok; });
    ASSERT_TRUE(waitForWork(s, [&] { return restored.has_value() && !s.travail(); }));
    ASSERT_EQ(restored, true) << s.errorMessage().value_or("");
    expectAccepted(s.lastSafetyCopyPath());
    expectEachOnceInTheFile();
    ASSERT_TRUE(now::unlock(s, password));
    ASSERT_EQ(s.errorMessage(), std::nullopt);
    EXPECT_EQ(familyNames(s), listed);
    EXPECT_EQ(fileNames(s, entry), files);

    // The same copies again, then a reset of the file.
    if (c.family) rewrite("INSERT INTO FamilyRecord SELECT * FROM FamilyRecord WHERE id = " + hex(perso));
    if (c.attachment) {
        for (const char* table : {"AttachmentRecord", "AttachmentContent"})
            rewrite(std::string("INSERT INTO ") + table + " SELECT * FROM " + table);
    }
    ASSERT_TRUE(now::remettreAZero(s, password, messages::resetPhrase)) << s.errorMessage().value_or("");
    expectAccepted(s.resetSafetyCopyPath());
    EXPECT_EQ(count("SELECT count(*) FROM FamilyRecord") + count("SELECT count(*) FROM AttachmentRecord") +
                  count("SELECT count(*) FROM AttachmentContent"),
              0);
}

INSTANTIATE_TEST_SUITE_P(Copies, FamilyOrAttachmentGivenTwiceTest,
                         ::testing::Values(Doubled{"AFamilyTwice", true, false, false},
                                           Doubled{"AnAttachmentTwice", false, true, false},
                                           Doubled{"Both", true, true, false},
                                           Doubled{"BothWithDifferentContents", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tirelo::test
