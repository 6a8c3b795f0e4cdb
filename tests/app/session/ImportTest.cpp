/*
 * Checks how spreadsheets, delimited text and .1pif exports are read and brought into a vault
 * session, and what the user is told afterwards. A typical test writes a file, opens it as an
 * assistant held by the session, starts the import and pumps the event loop until the worker has
 * finished, then compares entries, families, error message and report. The .1pif path has no
 * assistant: its summary reaches a callback. Tests about timing hook the store spy before an
 * import starts, so that the worker stops at a chosen save or commit while the test acts. The
 * report sentences are also checked alone, without a session.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Tirelo/session/BackgroundWork.h"
#include "Tirelo/session/ImportDeTableau.h"
#include "Tirelo/session/VaultSessionImport.h"
#include "TireloCore/readers/OnePasswordImport.h"
#include "TireloCore/readers/SpreadsheetError.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/XlsxBuilder.h"
#include "tests/support/session/SessionFixture.h"
#include "tests/support/session/WorkerGate.h"

namespace tirelo {
namespace {

namespace fs = std::filesystem;
using test::XlsxBuilder;
using Role = SpreadsheetImport::ColumnRole;

// Shared by the tests of both kinds of file: a table that is not a regular file and a .1pif with
// invalid text end in this same sentence.
const std::string unreadable = "Ce fichier n'a pas pu être lu.";

// Holds what the tests share: writing input files, driving an import to its end and reading back
// the vault. GoogleTest builds a new instance for each test.
class Import : public test::SessionFixture {
protected:
    // The worker's results come back on the event loop, also when this suite runs alone.
    Import() { test::now::ensureEventLoop(); }
    // Binary mode keeps the bytes exactly as given. The temporary stream is closed at the end of
    // its statement, so the file is complete when the path is returned and can be resized or
    // opened at once. Writing to an existing name replaces its contents.
    fs::path write(const std::string& name, const std::string& contents) {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    // Built from a range and not from a C string, so zero bytes inside a workbook do not cut it
    // short.
    fs::path write(const std::string& name, const Bytes& contents) {
        return write(name, std::string(contents.begin(), contents.end()));
    }
    // ASSERT_TRUE does not compile in a function that returns a value, hence EXPECT_TRUE with the
    // session's message as explanation. The reference is to the assistant of the moment: opening
    // another file replaces it, so call this again afterwards.
    ImportDeTableau& assistant() {
        EXPECT_TRUE(session().importDeTableau()) << session().errorMessage().value_or("");
        return *session().importDeTableau();
    }
    // The sheet import, whose rows are written on a worker, to its end.
    void importer(VaultSession& s) {
        // Returns before the rows are written. The end is seen by the session having no work left,
        // which also holds at once when the import was refused and no worker started.
        imports::importerLaFeuille(s, now);
        ASSERT_TRUE(test::waitForWork(s, [&] { return !s.travail(); }));
    }
    // The .1pif import to its end: the summary it gave.
    std::optional<std::string> import1PIF(VaultSession& s, const fs::path& path) {
        // Two levels of optional tell two things apart: the outer one is filled when the callback
        // has run, the inner one is empty when the import gave no summary. A wait on the inner
        // value alone could not tell a refused import from an unfinished one.
        std::optional<std::optional<std::string>> bilan;
        imports::importerUnFichier1PIF(s, path, now,
                                       [&](std::optional<std::string> b) { bilan = std::move(b); });
        // The callback writes to a local variable, so it must not run once this function has
        // returned. A wait that expires stops the work, as
        // AWaitThatExpiresStopsTheImportAndTheNextStartsClean checks.
        EXPECT_TRUE(test::waitForWork(s, [&] { return bilan.has_value(); }));
        return bilan.value_or(std::nullopt);
    }
    // Asks the vault itself. Tests that care about the list the session shows compare fiches() as
    // well, because the two could differ.
    std::vector<Entry> entries() { return session().vault()->entries(); }
    std::vector<Family> families() { return session().vault()->families(); }
    // A fixed instant handed to the imports, so that creation dates and millisecond offsets can be
    // compared exactly.
    Date now = Date(760000000);
};

// A workbook of three sheets of two accounts each (no family column).
Bytes threeSheets() {
    XlsxBuilder book;
    for (const std::string name : {"Perso", "Travail", "Club"}) {
        // The sheet's name goes into each title and password, so no row of one sheet can pass for
        // a duplicate of another sheet's row. The order gives Perso index 0, Travail 1 and Club 2.
        book.sheet(name, XlsxBuilder::inlineRow(1, {"Libellé", "Identifiant", "Mot de passe"}) +
                             XlsxBuilder::inlineRow(2, {name + " un", "alice", "p-" + name + "-1"}) +
                             XlsxBuilder::inlineRow(3, {name + " deux", "bob", "p-" + name + "-2"}));
    }
    return book.build();
}

// The last column is set to be ignored, so the third row has no content.
const std::string accounts =
    "Libellé;Identifiant;Mot de passe;Famille;Divers\n"
    "Banque;alice;s3cret!;Argent;\n"
    ";;;;rien\n"
    "Assurance;alice;autre;argent;\n"
    "Courriel;alice@example.org;pw;;\n";

// --- Reading ------------------------------------------------------------------------------------

TEST_F(Import, TheReaderIsChosenByTheFirstBytesNeverByTheExtension) {
    // A workbook under a .csv name: three named sheets can only come from the workbook reader,
    // since text gives a single table.
    const auto asCsv = imports::lireLeTableau(write("classeur.csv", threeSheets()));
    ASSERT_EQ(asCsv.size(), 3u);
    EXPECT_EQ(asCsv[1].name(), "Travail");

    // Text under an .xlsx name. The table takes the file's name without its last extension only,
    // so "comptes.2024.xlsx" gives "comptes.2024". The five rows are the title row and four data
    // rows, the nearly empty ";;;;rien" included: reading drops nothing, the import does that
    // later.
    const auto asText = imports::lireLeTableau(write("comptes.2024.xlsx", accounts));
    ASSERT_EQ(asText.size(), 1u);
    EXPECT_EQ(asText[0].name(), "comptes.2024");
    EXPECT_EQ(asText[0].rows().size(), 5u);

    // "PK" alone is no zip signature: a table whose first title begins so is text.
    const auto startsWithPK =
        imports::lireLeTableau(write("export.csv", "PKID;Identifiant;Mot de passe\n1;alice;pw\n"));
    ASSERT_EQ(startsWithPK.size(), 1u);
    EXPECT_EQ(startsWithPK[0].rows().size(), 2u);

    // A compound document goes to the workbook reader, which knows it.
    const std::string compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(504, '\0'));
    // The eight signature bytes and 504 zeros make a file of 512 bytes. EXPECT_THROW sees only the
    // type of the exception, so the inner handler compares the code and throws again for the outer
    // check.
    EXPECT_THROW(
        {
            try {
                imports::lireLeTableau(write("vieux.csv", compound));
            } catch (const SpreadsheetError& e) {
                EXPECT_EQ(e.code(), SpreadsheetError::Code::legacyOrProtected);
                throw;
            }
        },
        SpreadsheetError);
}

// Both sizes fail, but for different reasons, and the reason is what is tested: at the limit the
// file reaches the workbook reader, one byte above it is refused as too large.
TEST_F(Import, AFileOfTheLimitIsReadAndOneByteMoreIsRefusedBeforeReading) {
    for (const std::uintmax_t size :
         {imports::tailleMaximaleDUnTableau, imports::tailleMaximaleDUnTableau + 1}) {
        // Sparse: a zip signature and then zeros, which the workbook reader refuses on its own.
        const fs::path path = write("grand.xlsx", std::string("PK\x03\x04"));
        fs::resize_file(path, size);
        try {
            imports::lireLeTableau(path);
            ADD_FAILURE() << "read " << size;
        } catch (const SpreadsheetError& e) {
            // Compares two booleans. At the limit the right side is false, so an error code other
            // than tooLarge is expected; one byte more makes it true, so only tooLarge passes.
            EXPECT_EQ(e.code() == SpreadsheetError::Code::tooLarge, size > imports::tailleMaximaleDUnTableau)
                << size;
        }
    }
}

// Opening a fifo that has no writer can block forever, and a device such as /dev/zero has no end,
// so both must be turned away before a plain read. A folder and a missing file get the same
// sentence.
TEST_F(Import, OnlyRegularFilesAreReadAndAFifoDoesNotHang) {
    VaultSession& s = unlockedSession();
    const fs::path fifo = folder / "tube.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        fs::path path;
    };
    for (const Case& c : std::vector<Case>{{"fifo", fifo},
                                           {"device", "/dev/zero"},
                                           {"folder", folder},
                                           {"missing", folder / "absent.csv"}}) {
        // Run on another thread so that a blocked open can be noticed. This thread leaves the
        // session alone until get() has returned, so the two do not use it at the same time.
        auto done = std::async(std::launch::async, [&] { imports::ouvrirUnTableau(s, c.path); });
        // The future of std::async waits for its task when destroyed, so reporting the failure
        // would not be enough: without a writer coming and going, a reader stuck on the fifo would
        // hang the whole suite.
        if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << c.name << " blocks";
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets the read end
        }
        // Joins the task and throws here whatever exception it ended with.
        done.get();
        EXPECT_EQ(s.errorMessage(), unreadable) << c.name;
        EXPECT_FALSE(s.importDeTableau()) << c.name;
    }
}

TEST_F(Import, ReaderFailuresHaveTheirSentencesAndLeaveAnOpenAssistantAlone) {
    VaultSession& s = unlockedSession();
    imports::ouvrirUnTableau(s, write("comptes.csv", accounts));
    // Holding the pointer keeps the first assistant alive to the end of the test. A later
    // assistant therefore cannot be placed at the same address, which makes the comparisons of
    // pointers below reliable.
    const auto open = s.importDeTableau();
    ASSERT_TRUE(open);

    // Cells with only spaces count as empty, so a file with a separator and line ends is still a
    // table without content.
    imports::ouvrirUnTableau(s, write("vide.csv", std::string(" ; \n\n")));
    EXPECT_EQ(s.errorMessage(), "Ce tableau ne contient rien.");
    EXPECT_EQ(s.importDeTableau(), open);
    // The zip signature sends this file to the workbook reader, which then fails on the rest. The
    // message must be the one for the reader's error, and the assistant opened before must stay.
    imports::ouvrirUnTableau(s, write("faux.xlsx", std::string("PK\x03\x04 pas un zip")));
    EXPECT_EQ(s.errorMessage(), messages::spreadsheetMessage(SpreadsheetError::unreadable));
    EXPECT_EQ(s.importDeTableau(), open);

    // Opening a good file clears the message and replaces the assistant.
    imports::ouvrirUnTableau(s, write("autres.csv", accounts));
    EXPECT_EQ(s.errorMessage(), std::nullopt);
    EXPECT_NE(s.importDeTableau(), open);
    EXPECT_EQ(s.importDeTableau()->adresse(), folder / "autres.csv");
}

// The three ways in must refuse with the same sentence. The .1pif import still calls its callback,
// with no summary, otherwise the wait in import1PIF would fail.
TEST_F(Import, ALockedVaultOpensAndImportsNothing) {
    VaultSession& s = makeSession();
    const fs::path path = write("comptes.csv", accounts);
    imports::ouvrirUnTableau(s, path);
    EXPECT_EQ(s.errorMessage(), "Le tirelo est verrouillé.");
    EXPECT_FALSE(s.importDeTableau());
    importer(s);
    EXPECT_EQ(s.errorMessage(), "Le tirelo est verrouillé.");
    EXPECT_EQ(import1PIF(s, path), std::nullopt);
    EXPECT_EQ(s.errorMessage(), "Le tirelo est verrouillé.");
}

// --- Sheet import -------------------------------------------------------------------------------

TEST_F(Import, RowsBecomeEntriesInOrderWithTheirFamiliesAndTheReportSaysSo) {
    VaultSession& s = unlockedSession();
    // Created in capitals beforehand, while the file says "Argent" and "argent". All three must
    // meet in this one family, and the report must not count it as created.
    const Family existing = s.vault()->createFamily("ARGENT");
    // The family was written straight to the vault, behind the session's back, so the session has
    // to reload before the import.
    s.refresh();
    imports::ouvrirUnTableau(s, write("comptes.csv", accounts));
    // Roles are proposed from the column titles. Only the first four are compared, because the
    // test fixes the role of "Divers" itself just below.
    const std::vector<Role> proposed = assistant().plan().roles;
    ASSERT_EQ(std::vector<Role>(proposed.begin(), proposed.begin() + 4),
              (std::vector<Role>{Role::subject, Role::login, Role::password, Role::family}));
    // Columns count from 0, so 4 is "Divers". With it ignored, ";;;;rien" has nothing left and
    // becomes the one row reported as without content.
    assistant().attribuer(Role::ignored, 4);
    // Only "Courriel" has no family of its own. This option puts it in a family named after the
    // sheet, "comptes", the single family created.
    assistant().setRangerDansLaFamilleDeLaFeuille(true);

    importer(s);

    std::vector<Entry> all = entries();
    ASSERT_EQ(all.size(), 3u);
    // Sorted by order date, so that the checks by index do not rely on the order in which the
    // vault lists its entries.
    std::sort(all.begin(), all.end(),
              [](const Entry& a, const Entry& b) { return a.orderedAt < b.orderedAt; });
    EXPECT_EQ(all[0].fields.at(EntryField::subject), "Banque");
    EXPECT_EQ(all[0].familyID, existing.id);  // "Argent" is the same name as "ARGENT"
    EXPECT_EQ(all[1].familyID, existing.id);
    EXPECT_EQ(all[2].fields.at(EntryField::password), "pw");
    ASSERT_EQ(families().size(), 2u);
    // The order of the two families is not relied on: the one that is not the existing family must
    // be the new one.
    const Family sheetFamily = families()[1].id == existing.id ? families()[0] : families()[1];
    EXPECT_EQ(sheetFamily.name, "comptes");
    EXPECT_EQ(all[2].familyID, sheetFamily.id);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].createdAt, now);
        // Imported rows are one millisecond apart: Banque at now, Assurance at now + 0.001 s,
        // Courriel at now + 0.002 s. The row without content between Banque and Assurance takes no
        // index, unlike a row skipped as a duplicate.
        EXPECT_EQ(all[i].orderedAt, now.addingSeconds(static_cast<double>(i) / 1000.0));
    }
    // One sheet: the assistant closed and published the report without a title.
    EXPECT_FALSE(s.importDeTableau());
    ASSERT_TRUE(s.finDImportDeTableau());
    EXPECT_EQ(s.finDImportDeTableau()->bilan,
              "3 secrets importés. 1 famille créée. 1 rangée sans contenu ignorée.");
    EXPECT_EQ(s.finDImportDeTableau()->adresse, folder / "comptes.csv");
    EXPECT_EQ(s.fiches().size(), 3u);
}

// The worker imports the rows the sheet had when it started: a change of plan meanwhile rebuilds
// the assistant's rows, never the worker's.
TEST_F(Import, TheWorkerKeepsTheRowsOfItsStartWhenThePlanChangesMeanwhile) {
    VaultSession& s = unlockedSession();
    imports::ouvrirUnTableau(s, write("comptes.csv", "Titre;Identifiant\nBanque;alice\nClub;bob\n"));
    ASSERT_EQ(assistant().lignesAImporter().rows.size(), 2u);
    test::WorkerGate gate;
    // Must be set before the import starts. The worker then stops at its first save, at a moment
    // when it has surely taken its rows and has written none.
    spy->beforeCall(test::StoreOperation::saveLine, 1, gate.arret());
    std::optional<bool> imported;
    const std::shared_ptr<ImportDeTableau> held = s.importDeTableau();
    imports::importerLaFeuille(s, now, [&](bool ok) { imported = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return gate.atteinte(); }));
    // The title row becomes a row to import, so the assistant now counts three. If the worker read
    // the assistant's rows, "Titre" would end up among the entries.
    held->setPremiereLigneEnTete(false);
    ASSERT_EQ(held->lignesAImporter().rows.size(), 3u);
    // Opened before the wait: the worker cannot finish while it is held at the gate.
    gate.ouvrir();
    ASSERT_TRUE(test::waitForWork(s, [&] { return imported.has_value(); }));
    EXPECT_TRUE(*imported);
    std::vector<std::string> titles;
    for (const Entry& entry : entries()) titles.push_back(entry.fields.at(EntryField::subject));
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Banque", "Club"}));
}

TEST_F(Import, AReImportAddsNothingAndASkippedRowStillUsesItsIndex) {
    VaultSession& s = unlockedSession();
    // The vault already holds the second row, decomposed; the file has it precomposed.
    s.vault()->createEntry({{EntryField::subject, "Cafe\u0301"}, {EntryField::login, "bob"}}, std::nullopt,
                           now);
    s.refresh();
    // Row 0 is new, row 1 is already in the vault, row 2 repeats row 0 of this same file and row 3
    // is new. That makes two imported and two already present, so duplicates are also looked for
    // among rows just imported.
    const std::string csv = "Libellé;Identifiant\nThé;alice\nCafé;bob\nThé;alice\nEau;carol\n";
    const fs::path path = write("boissons.csv", csv);

    imports::ouvrirUnTableau(s, path);
    importer(s);
    EXPECT_EQ(s.finDImportDeTableau()->bilan,
              "2 secrets importés. 2 déjà présents dans le tirelo, laissés tels quels.");
    std::optional<Date> eau;
    for (const Entry& e : entries())
        if (e.fields.at(EntryField::subject) == "Eau") eau = e.orderedAt;
    // Eau is the second entry created but the fourth row, so its offset is 3 ms and not 1 ms. If
    // the entry were missing, the empty optional would fail the comparison.
    EXPECT_EQ(eau, now.addingSeconds(3 / 1000.0));

    // On the second pass all four rows are found in the vault. The total stays at three entries:
    // the one created by hand, Thé and Eau.
    imports::ouvrirUnTableau(s, path);
    importer(s);
    EXPECT_EQ(s.finDImportDeTableau()->bilan,
              "Aucun secret importé. 4 déjà présents dans le tirelo, laissés tels quels.");
    EXPECT_EQ(entries().size(), 3u);
    EXPECT_TRUE(families().empty());
}

TEST_F(Import, APasswordIsComparedAndKeptWithItsSpaces) {
    VaultSession& s = unlockedSession();
    s.vault()->createEntry({{EntryField::subject, "Banque"}, {EntryField::password, "  a b "}}, std::nullopt,
                           now);
    s.refresh();
    // The first row equals the stored password space for space and is a duplicate; "a b" differs
    // from it only by its spaces and is a new secret. Trimming either side would make both rows
    // duplicates.
    imports::ouvrirUnTableau(
        s, write("m.csv", std::string("Libellé;Mot de passe\nBanque;  a b \nBanque;a b\n")));
    importer(s);
    EXPECT_EQ(s.finDImportDeTableau()->bilan,
              "1 secret importé. 1 déjà présent dans le tirelo, laissé tel quel.");
    // A multiset, so that a password imported twice would show up as a third element.
    std::multiset<std::string> passwords;
    for (const Entry& e : entries()) passwords.insert(e.fields.at(EntryField::password));
    EXPECT_EQ(passwords, (std::multiset<std::string>{"  a b ", "a b"}));
}

TEST_F(Import, DuplicatesIgnoreTheFamilyAndTheTrashAndRefusalsAreCounted) {
    VaultSession& s = unlockedSession();
    const Entry trashed = s.vault()->createEntry({{EntryField::subject, "Poste"}}, std::nullopt, now);
    // An entry in the trash does not count as already present, so the row "Poste" goes on to be
    // saved, and that save is the one made to fail below.
    s.vault()->trashEntry(trashed.id(), now);
    const Family other = s.vault()->createFamily("Ailleurs");
    s.vault()->createEntry({{EntryField::subject, "Banque"}}, other.id, now);
    s.refresh();
    // "Banque" asks for the family "Ici" but exists under "Ailleurs": it is a duplicate all the
    // same. Its row being left out, "Ici" is not created either, and the report names no family.
    imports::ouvrirUnTableau(s, write("l.csv", std::string("Libellé;Famille\nBanque;Ici\nPoste;\n")));
    ASSERT_TRUE(s.importDeTableau());
    // The next line save fails: the row is refused, the report says so.
    spy->failOn(test::StoreOperation::saveLine, 1, std::runtime_error("disque plein"));
    importer(s);
    EXPECT_EQ(s.finDImportDeTableau()->bilan,
              "Aucun secret importé. 1 déjà présent dans le tirelo, laissé tel quel. "
              "1 refusé.");
    // A refused row is told in the report only; the import as a whole did not fail.
    EXPECT_EQ(s.errorMessage(), std::nullopt);
}

TEST_F(Import, WithTheSheetOptionRowsWithoutAFamilyShareOneFamilyNamedAfterTheSheet) {
    VaultSession& s = unlockedSession();
    imports::ouvrirUnTableau(s, write("Feuille.csv", std::string("Libellé;Famille\nA;   \nB;Club\nC;\n")));
    ASSERT_TRUE(s.importDeTableau());
    assistant().setRangerDansLaFamilleDeLaFeuille(true);
    importer(s);
    std::map<std::string, std::optional<Uuid>> familyOf;
    for (const Entry& e : entries()) familyOf[e.fields.at(EntryField::subject)] = e.familyID;
    std::map<std::string, Uuid> named;
    for (const Family& f : families()) named.emplace(f.name, f.id);
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(familyOf.at("A"), named.at("Feuille"));  // a blank cell names no family of its own
    EXPECT_EQ(familyOf.at("B"), named.at("Club"));
    EXPECT_EQ(familyOf.at("C"), named.at("Feuille"));
    // The map above keeps one family per name and would hide a second "Feuille". The count in the
    // report is what shows that A and C really share one.
    EXPECT_EQ(s.finDImportDeTableau()->bilan, "3 secrets importés. 2 familles créées.");
}

TEST_F(Import, AWorkbookIsImportedSheetBySheetAndClosesAfterTheLast) {
    VaultSession& s = unlockedSession();
    imports::ouvrirUnTableau(s, write("comptes.xlsx", threeSheets()));
    ASSERT_TRUE(s.importDeTableau());
    // Starts with the middle sheet, to show that the order of import is the user's choice.
    assistant().choisirLaFeuille(1);
    importer(s);
    ASSERT_TRUE(s.importDeTableau());
    // After Travail the assistant moves by itself to a sheet not yet imported, here index 0, so
    // the two calls below take Perso and then Club without choosing.
    EXPECT_EQ(assistant().rangDeLaFeuille(), 0);
    importer(s);
    importer(s);
    EXPECT_FALSE(s.importDeTableau());
    ASSERT_TRUE(s.finDImportDeTableau());
    // With several sheets each line starts with the sheet's name, in the order of import. The
    // sheet option is not set by this test, yet each sheet gets a family of its own.
    EXPECT_EQ(s.finDImportDeTableau()->bilan,
              "Travail : 2 secrets importés. 1 famille créée.\n"
              "Perso : 2 secrets importés. 1 famille créée.\n"
              "Club : 2 secrets importés. 1 famille créée.");
    EXPECT_EQ(entries().size(), 6u);
    EXPECT_EQ(families().size(), 3u);
}

TEST_F(Import, CancellingBeforeAnyImportPublishesNoReport) {
    VaultSession& s = unlockedSession();
    imports::terminerLImportDeTableau(s);  // nothing open: nothing happens
    EXPECT_FALSE(s.finDImportDeTableau());
    imports::ouvrirUnTableau(s, write("comptes.csv", accounts));
    ASSERT_TRUE(s.importDeTableau());
    imports::terminerLImportDeTableau(s);
    EXPECT_FALSE(s.importDeTableau());
    EXPECT_FALSE(s.finDImportDeTableau());
}

// The first sentence is present even at zero; the others appear only for counts above zero.
// Families come right after the secrets although they are the fourth argument. One takes the
// singular, and 12000 is written without a separator.
TEST(ImportReport, SentencesComeInTheTablesOrder) {
    struct Case {
        std::int64_t importes, dejaPresents, refuses, famillesCreees, rangeesVides;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 0, 0, "Aucun secret importé."},
        {1, 1, 1, 1, 1,
         "1 secret importé. 1 famille créée. 1 déjà présent dans le tirelo, laissé tel quel. 1 refusé. 1 "
         "rangée "
         "sans contenu ignorée."},
        {3, 0, 0, 1, 2, "3 secrets importés. 1 famille créée. 2 rangées sans contenu ignorées."},
        {12000, 2, 3, 4, 0,
         "12000 secrets importés. 4 familles créées. 2 déjà présents dans le tirelo, laissés tels quels. 3 "
         "refusés."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(imports::bilanDeLaFeuille(c.importes, c.dejaPresents, c.refuses, c.famillesCreees,
                                            c.rangeesVides),
                  c.expected);
}

// --- Trash --------------------------------------------------------------------------------------

TEST_F(Import, TheImportedFileGoesToTheTrashOfTheDataFolder) {
    // The trash of the user running the tests must stay untouched, so the data folder is moved
    // under the test's own folder while this test runs.
    const fs::path data = folder / "share";
    fs::create_directories(data);
    const char* previous = std::getenv("XDG_DATA_HOME");
    // Copied before setenv, which may invalidate the text that getenv pointed to. From then on the
    // pointer serves only to tell whether the variable was set.
    const std::string saved = previous ? previous : "";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);

    VaultSession& s = unlockedSession();
    const fs::path path = write("comptes.csv", accounts);
    imports::mettreLeFichierALaCorbeille(s);  // no report: nothing happens
    EXPECT_TRUE(fs::exists(path));
    // The report is set by hand, without an import: the address it carries is what tells the trash
    // call which file to move.
    s.setFinDImportDeTableau(FinDImportDeTableau{Uuid::random(), "1 secret importé.", path});
    imports::mettreLeFichierALaCorbeille(s);
    EXPECT_FALSE(s.finDImportDeTableau());
    EXPECT_EQ(s.errorMessage(), std::nullopt);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(data / "Trash" / "files" / "comptes.csv"));

    // Gone already: the report goes all the same and the message says what to do.
    s.setFinDImportDeTableau(FinDImportDeTableau{Uuid::random(), "1 secret importé.", path});
    // The file was moved by the first call, so this one has nothing to move and fails, which is
    // how the failure sentence is reached.
    imports::mettreLeFichierALaCorbeille(s);
    EXPECT_FALSE(s.finDImportDeTableau());
    EXPECT_EQ(s.errorMessage(),
              "Le fichier « comptes.csv » n'a pas pu être mis à la corbeille. Supprimez-le depuis "
              "le gestionnaire de fichiers : il contient toujours vos mots de passe en clair.");

    // An unset variable is unset again and not left as an empty one, so later tests find the
    // environment as it was.
    if (previous)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

// --- 1Password ----------------------------------------------------------------------------------

std::string record(const std::string& json) {
    // One line of JSON followed by a separator line, the form in which the reader expects each
    // record.
    return json + "\n" + std::string(OnePasswordImport::recordSeparator) + "\n";
}

TEST_F(Import, A1pifFileGivesEntriesWithoutFamilyAndItsSummaryEachTime) {
    VaultSession& s = unlockedSession();
    // Eight records, each with one outcome: two imported, three of an unsupported type (both cards
    // and the identity), one in the trash although its type is supported, one that is not JSON,
    // and one refused for a title made of spaces.
    const std::string file =
        record(R"({"typeName":"webforms.WebForm","title":"Banque","location":"https://banque.example",)"
               R"("secureContents":{"fields":[{"designation":"username","value":"alice"},)"
               R"({"designation":"password","value":"s3cret"}]}})") +
        record(
            R"({"typeName":"securenotes.SecureNote","title":"Note","secureContents":{"notesPlain":"texte"}})") +
        record(R"({"typeName":"wallet.financial.CreditCard","title":"Carte","secureContents":{}})") +
        record(R"({"typeName":"wallet.financial.CreditCard","title":"Carte 2","secureContents":{}})") +
        record(R"({"typeName":"identities.Identity","title":"Moi","secureContents":{}})") +
        record(R"({"typeName":"webforms.WebForm","title":"Vieux","trashed":true,"secureContents":{}})") +
        record("pas du json") +
        record(R"({"typeName":"securenotes.SecureNote","title":"   ","secureContents":{}})");
    const fs::path path = write("export.1pif", file);

    EXPECT_EQ(
        import1PIF(s, path),
        "2 fiches importées. Ignorées : 3 d'un type non pris en charge, 1 à la corbeille, 1 illisibles, 1 "
        "refusées.");
    ASSERT_EQ(s.fiches().size(), 2u);
    std::map<std::string, Date> orderedAt;
    for (const Entry& e : s.fiches()) {
        EXPECT_EQ(e.familyID, std::nullopt);
        EXPECT_EQ(e.createdAt, now);
        orderedAt.emplace(e.title(), e.orderedAt);
    }
    // The file's order, one millisecond apart, whatever the identifiers drawn.
    EXPECT_EQ(orderedAt, (std::map<std::string, Date>{{"Banque", now}, {"Note", now.addingSeconds(0.001)}}));
    // No look for entries already there.
    import1PIF(s, path);
    // The same two records come in again, so two entries become four, where a sheet import would
    // have reported them as already present.
    EXPECT_EQ(s.fiches().size(), 4u);

    // 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue it. Such a file is refused
    // whole, instead of being counted as one unreadable record.
    EXPECT_EQ(import1PIF(s, write("invalide.1pif", std::string("{\"title\":\"\xC3\x28\"}"))), std::nullopt);
    EXPECT_EQ(s.errorMessage(), unreadable);
    // An empty file is an import that succeeds with nothing in it: it has a summary and clears the
    // message left by the refusal just before.
    EXPECT_EQ(import1PIF(s, write("vide.1pif", std::string())), "0 fiches importées.");
    EXPECT_EQ(s.errorMessage(), std::nullopt);
}

// A .1pif file of the limit is read whole; one byte more is refused on its size, unread.
TEST_F(Import, A1pifFileOverTheLimitIsRefusedBeforeReading) {
    VaultSession& s = unlockedSession();
    struct Case {
        std::uintmax_t size;
        std::optional<std::string> summary;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        // Sparse: one record, then zeros, which read as one line that is not a record.
        {imports::tailleMaximaleDUnFichier1PIF, "1 fiche importée. Ignorées : 1 illisibles.", std::nullopt},
        {imports::tailleMaximaleDUnFichier1PIF + 1, std::nullopt,
         "Ce fichier est trop grand pour être importé : la limite est de 64 Mio."},
    };
    for (const Case& c : cases) {
        // Both cases use the same session, so the count is taken afresh and each case is judged on
        // what it adds: one entry at the limit, none above it.
        const std::size_t before = s.fiches().size();
        const fs::path path =
            write("grand.1pif",
                  record(R"({"typeName":"securenotes.SecureNote","title":"Note","secureContents":{}})"));
        fs::resize_file(path, c.size);
        EXPECT_EQ(import1PIF(s, path), c.summary) << c.size;
        EXPECT_EQ(s.errorMessage(), c.message) << c.size;
        EXPECT_EQ(s.fiches().size(), before + (c.summary ? 1 : 0)) << c.size;
    }
}

// A wait for an import that expires stops it: nothing of it is kept and the next one starts as
// if it had never run, instead of meeting "Une opération est en cours".
TEST_F(Import, AWaitThatExpiresStopsTheImportAndTheNextStartsClean) {
    VaultSession& s = unlockedSession();
    const fs::path path = write(
        "note.1pif", record(R"({"typeName":"securenotes.SecureNote","title":"Note","secureContents":{}})"));
    // Written by this thread and read by the worker, hence atomic. It starts as null because the
    // first save can be reached before the pointer is stored.
    std::atomic<BackgroundWork*> held{nullptr};
    // The first record's save waits until a stop is asked.
    spy->beforeCall(test::StoreOperation::saveLine, 1, [&] {
        for (BackgroundWork* work = nullptr; !(work = held.load()) || !work->cancelRequested();)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::optional<std::optional<std::string>> bilan;
    imports::importerUnFichier1PIF(s, path, now, [&](std::optional<std::string> b) { bilan = std::move(b); });
    ASSERT_TRUE(s.travail());
    held = s.travail().get();
    // The save is let go only by a request to stop, so the condition cannot come true in time. The
    // wait expires, asks for the stop itself and thereby frees the worker.
    EXPECT_FALSE(test::waitForWork(
        s, [&] { return bilan.has_value(); }, 50));
    EXPECT_FALSE(s.travail());
    EXPECT_TRUE(s.fiches().empty());
    // The same file again, to its end: neither the stopped work nor its unsaved record gets in the
    // way.
    EXPECT_EQ(import1PIF(s, path), "1 fiche importée.");
    EXPECT_EQ(s.errorMessage(), std::nullopt);
}

// "Annuler" and the commit race for the last word, decided on the worker, for both imports that
// can be stopped: a stop before the point of no return keeps nothing; one after it is refused,
// and the user is told what was imported.
TEST_F(Import, AStopKeepsNothingBeforeThePointOfNoReturnAndIsRefusedAfterIt) {
    VaultSession& s = unlockedSession();
    const std::string sheet = "Libellé;Identifiant;Mot de passe\nBanque;alice;pw\nCourriel;bob;pw2\n";
    const std::string onePassword =
        record(R"({"typeName":"securenotes.SecureNote","title":"Note","secureContents":{"notesPlain":"x"}})");
    struct Case {
        const char* when;
        bool fromSheet;
        bool pastTheCommitsPoint;
        std::size_t kept;
        std::optional<std::string> message;
    };
    // For each kind of import the stopped case comes first. The expected counts are what each case
    // adds: 0 and 2 for the sheet, 0 and 1 for the .1pif.
    const Case cases[] = {
        {"sheet, while a row is saved", true, false, 0, std::nullopt},
        {"sheet, past the point of no return", true, true, 2,
         "L'annulation est arrivée trop tard : la feuille « comptes » a été importée. 2 secrets importés."},
        {".1pif, while a record is saved", false, false, 0, std::nullopt},
        {".1pif, past the point of no return", false, true, 1,
         "L'annulation est arrivée trop tard : « export.1pif » a été importé. 1 fiche importée."},
    };
    for (const Case& c : cases) {
        const std::size_t before = entries().size();
        test::WorkerGate gate;
        // The two gates stand on either side of the point of no return. At the first save a stop
        // can still be taken; when the commit is about to be made the decision has already fallen,
        // so the stop is refused though nothing is committed yet.
        if (c.pastTheCommitsPoint)
            spy->beforeCommit(gate.arret());
        else
            spy->beforeCall(test::StoreOperation::saveLine, 1, gate.arret());
        std::optional<bool> imported;
        if (c.fromSheet) {
            imports::ouvrirUnTableau(s, write("comptes.csv", sheet));
            ASSERT_TRUE(s.importDeTableau()) << c.when;
            imports::importerLaFeuille(s, now, [&](bool ok) { imported = ok; });
        } else {
            imports::importerUnFichier1PIF(
                s, write("export.1pif", onePassword), now,
                [&](std::optional<std::string> bilan) { imported = bilan.has_value(); });
        }
        // Only once the worker is known to be at the gate does the stop come at a definite moment;
        // otherwise the outcome would depend on which thread was faster.
        ASSERT_TRUE(test::waitUntil([&] { return gate.atteinte(); })) << c.when;
        ASSERT_TRUE(s.travail()) << c.when;
        s.travail()->cancel();
        // The answer is settled as soon as cancel() returns, while the worker is still held: a
        // stop is either requested or refused, not both.
        EXPECT_EQ(s.travail()->cancelRequested(), !c.pastTheCommitsPoint) << c.when;
        EXPECT_EQ(s.travail()->cancelRefused(), c.pastTheCommitsPoint) << c.when;
        gate.ouvrir();
        ASSERT_TRUE(test::waitForWork(s, [&] { return imported.has_value(); })) << c.when;
        EXPECT_EQ(*imported, c.pastTheCommitsPoint) << c.when;
        // The vault and the session's list must agree, so that a stopped import leaves no entry on
        // screen that was not kept.
        EXPECT_EQ(entries().size(), before + c.kept) << c.when;
        EXPECT_EQ(s.fiches().size(), before + c.kept) << c.when;
        EXPECT_EQ(s.errorMessage(), c.message) << c.when;
        if (c.fromSheet) {
            // Stopped, the assistant stays on the sheet; imported, it closes with its report.
            EXPECT_EQ(s.importDeTableau() != nullptr, !c.pastTheCommitsPoint) << c.when;
            EXPECT_EQ(s.finDImportDeTableau().has_value(), c.pastTheCommitsPoint) << c.when;
            // Closes the assistant a stopped sheet leaves open and drops the report an imported
            // one leaves, so the next case starts with neither.
            imports::terminerLImportDeTableau(s);
            s.setFinDImportDeTableau(std::nullopt);
        }
    }
}

// The ignored parts come as types, trash, unreadable, refused, although refusals are the second
// argument. Counts by type are summed, so {a: 2, b: 1} gives 3 and no type is named. Zero is
// written "0 fiches", unlike the "Aucun" of a sheet, and "illisibles" and "refusées" stay plural
// even for one.
TEST(Import1pifReport, PartsComeInOrderOnlyWhenTheyApply) {
    struct Case {
        std::int64_t importees, refusees;
        std::map<std::string, std::size_t> types;
        std::int64_t corbeille, illisibles;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {1, 0, {}, 0, 0, "1 fiche importée."},
        {0, 0, {}, 0, 0, "0 fiches importées."},
        {5, 0, {{"a", 2}, {"b", 1}}, 0, 0, "5 fiches importées. Ignorées : 3 d'un type non pris en charge."},
        {2,
         4,
         {{"a", 1}},
         1,
         7,
         "2 fiches importées. Ignorées : 1 d'un type non pris en charge, 1 à la corbeille, 7 illisibles, 4 "
         "refusées."},
        {2, 1, {}, 0, 0, "2 fiches importées. Ignorées : 1 refusées."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(imports::bilanDeLImport1PIF(c.importees, c.refusees, c.types, c.corbeille, c.illisibles),
                  c.expected);
}

}  // namespace
}  // namespace tirelo
