// Whatever came before (a job that handed over its listing, a restore, a reset, another program's
// write), the main thread never reads the whole vault: after a job the lists are the store's
// content, so the next changes read only their own entries; when they are not, a worker relists.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Tirelo/session/BackgroundWork.h"
#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/EntriesListModel.h"
#include "Tirelo/session/ImportDeTableau.h"
#include "Tirelo/session/VaultSessionAnalysis.h"
#include "Tirelo/session/VaultSessionAttachments.h"
#include "Tirelo/session/VaultSessionImport.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionRestore.h"
#include "Tirelo/store/PersistentVaultStore.h"
#include "TireloCore/backup/Backup.h"
#include "TireloCore/readers/OnePasswordImport.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {
namespace {

namespace fs = std::filesystem;
using Op = StoreOperation;

constexpr std::string_view resetPhrase = "NMDAQVGRV YXX JTLMJC XTDXDVN";

class MainThreadListingTest : public SessionFixture {
public:
    // The jobs and changes of the tables below reach them.
    using SessionFixture::folder;
    using SessionFixture::password;
    using SessionFixture::spy;

    // The program's own store, in a file, whose stamps move with every scope as they do there.
    MainThreadListingTest() {
        now::ensureEventLoop();
        spy = std::make_shared<SpyStore>(std::make_shared<PersistentVaultStore>(
            PersistentVaultStore::makeContainer(false, folder / "v.sqlite")));
        spy->forwardsChangeStamp = true;
    }

    // Families of few and of many entries, loose entries and one in the trash, written past the
    // session and then listed.
    void fill(VaultSession& s) {
        Vault& vault = *s.vault();
        petite = vault.createFamily("Petite").id;
        grande = vault.createFamily("Grande").id;
        vaste = vault.createFamily("Vaste").id;
        const auto add = [&](const std::string& title, std::optional<Uuid> family) {
            return vault
                .createEntry({{EntryField::subject, title}, {EntryField::login, "alice"}}, family,
                             Date(at += 1))
                .id();
        };
        for (int i = 0; i < 3; ++i) add("Petit " + std::to_string(i), petite);
        for (int i = 0; i < 70; ++i) add("Grand " + std::to_string(i), grande);
        for (int i = 0; i < 70; ++i) add("Vaste " + std::to_string(i), vaste);
        loose = add("Banque", std::nullopt);
        other = add("Club", std::nullopt);
        trashed = add("Jeté", std::nullopt);
        vault.trashEntry(trashed, Date(at += 1));
        s.refresh();
    }

    void idle(VaultSession& s) {
        ASSERT_TRUE(waitForWork(s, [&] { return !s.travail(); }));
        ASSERT_EQ(s.errorMessage(), std::nullopt);
    }

    fs::path write(const std::string& name, const std::string& contents) {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

    void importSheet(VaultSession& s, const std::string& csv) {
        imports::ouvrirUnTableau(s, write("comptes.csv", csv));
        ASSERT_TRUE(s.importDeTableau());
        imports::importerLaFeuille(s, Date(at += 1));
        idle(s);
    }

    void save(VaultSession& s, const Uuid& id, const std::string& title) {
        drafts::ouvrirLaFiche(s, id);
        ASSERT_TRUE(s.brouillon());
        s.brouillon()->setChamp(EntryField::subject, title);
        drafts::enregistrerLeBrouillon(s, Date(at += 1));
    }

    // The lists as a whole relisting of the store gives them.
    void expectTheStoresContent(VaultSession& s) {
        std::vector<Uuid> listed, stored;
        for (const Entry& e : s.fiches()) listed.push_back(e.id());
        for (const Entry& e : s.vault()->entries()) stored.push_back(e.id());
        EXPECT_EQ(listed, stored);
        EXPECT_TRUE(VaultSession::sameFamilies(s.families(), s.vault()->families()));
    }

    Uuid petite, grande, vaste, loose, other, trashed;
    double at = 1000;
};

struct Job {
    const char* name;
    std::function<void(MainThreadListingTest&, VaultSession&)> run;
};
void PrintTo(const Job& job, std::ostream* out) { *out << job.name; }

// The changes that follow a job: each reads only its entries, the many-entry deletion on a
// worker; none reads the whole vault on the main thread.
struct Change {
    const char* name;
    std::function<void(MainThreadListingTest&, VaultSession&)> run;
    bool onAWorker;
};

class AfterEachJob : public MainThreadListingTest, public ::testing::WithParamInterface<Job> {};

TEST_P(AfterEachJob, TheChangesThatFollowReadOnlyTheirEntriesAndNeverTheVaultOnTheMainThread) {
    VaultSession& s = unlockedSession();
    fill(s);
    GetParam().run(*this, s);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(s.stage(), VaultSession::Stage::unlocked);
    EXPECT_TRUE(s.beforeWriting().listingCurrent);
    const std::vector<Change> changes = {
        {"save", [](auto& t, VaultSession& v) { t.save(v, t.loose, "Banque en ligne"); }, false},
        {"rename", [](auto& t, VaultSession& v) { families::renommerLaFamille(v, t.petite, "Menue"); },
         false},
        {"deletion of a family of few entries",
         [](auto& t, VaultSession& v) { families::supprimerLaFamille(v, t.petite); }, false},
        {"deletion of a family of many entries",
         [](auto& t, VaultSession& v) { families::supprimerLaFamille(v, t.grande); }, true},
        {"trash", [](auto& t, VaultSession& v) { entries::supprimerLaFiche(v, t.other, Date(t.at += 1)); },
         false},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        spy->clearCalls();
        change.run(*this, s);
        EXPECT_EQ(s.travail() != nullptr, change.onAWorker);
        idle(s);
        EXPECT_EQ(spy->countOnMainThread(Op::loadLines), 0);
        // The lists were the store's content: the change read only its own entries.
        if (!change.onAWorker) {
            EXPECT_EQ(spy->count(Op::loadLines), 0);
        }
        expectTheStoresContent(s);
        EXPECT_TRUE(s.beforeWriting().listingCurrent);
    }
}

std::string onePasswordRecord(const std::string& title) {
    return R"({"typeName":"webforms.WebForm","title":")" + title +
           R"(","secureContents":{}})"
           "\n" +
           std::string(OnePasswordImport::recordSeparator) + "\n";
}

const Job jobs[] = {
    Job{"sheetImportOfDuplicatesOnly",
        [](auto& t, VaultSession& s) { t.importSheet(s, "Libellé;Identifiant\nBanque;alice\n"); }},
    Job{"sheetImport",
        [](auto& t, VaultSession& s) {
            t.importSheet(s, "Libellé;Identifiant;Famille\nMutuelle;bob;Santé\nPoste;carol;\n");
        }},
    Job{"onePasswordImport",
        [](auto& t, VaultSession& s) {
            std::optional<std::optional<std::string>> bilan;
            imports::importerUnFichier1PIF(s, t.write("export.1pif", onePasswordRecord("Courriel")),
                                           Date(t.at += 1),
                                           [&](std::optional<std::string> b) { bilan = std::move(b); });
            t.idle(s);
            ASSERT_TRUE(bilan && *bilan);
        }},
    Job{"trashRestore",
        [](auto& t, VaultSession& s) {
            ASSERT_TRUE(now::awaited([&](std::function<void(bool)> done) {
                analysis::faireRevenirLaFiche(s, t.trashed, Date(t.at += 1), std::move(done));
            }));
        }},
    Job{"familyDeletionOnAWorker",
        [](auto& t, VaultSession& s) {
            families::supprimerLaFamille(s, t.vaste);
            ASSERT_TRUE(s.travail());
            t.idle(s);
        }},
    // Its walk writes nothing: the listing after it is the one read before it.
    Job{"emptyFamilyDeletionOnAWorker",
        [](auto& t, VaultSession& s) {
            const Uuid vide = s.vault()->createFamily("Vide").id;
            ++t.spy->otherWrites;
            families::supprimerLaFamille(s, vide);
            ASSERT_TRUE(s.travail());
            t.idle(s);
        }},
    Job{"relistingAfterAnotherProgramWrote",
        [](auto& t, VaultSession& s) {
            ++t.spy->otherWrites;
            t.save(s, t.loose, "Banque du coin");
            ASSERT_TRUE(s.travail());
            EXPECT_EQ(s.travail()->kind(), BackgroundWork::Kind::relisting);
            t.idle(s);
        }},
    // A restore and a reset end locked: the unlock (or creation) that follows lists anew.
    Job{"restoreThenUnlock",
        [](auto& t, VaultSession& s) {
            const fs::path file = t.folder / "sauvegarde.tirelo";
            Backup::exportTo(t.spy->inner(), file);
            std::optional<bool> restored;
            auto task = restore::restaurerUneSauvegarde(s, file, [&](bool r) { restored = r; });
            ASSERT_TRUE(waitForWork(s, [&] { return restored.has_value() && !s.travail(); }));
            ASSERT_TRUE(*restored);
            ASSERT_TRUE(now::unlock(s, MainThreadListingTest::password));
        }},
    Job{"resetThenNewVault",
        [](auto& t, VaultSession& s) {
            ASSERT_TRUE(now::remettreAZero(s, MainThreadListingTest::password, resetPhrase));
            t.idle(s);
            ASSERT_TRUE(now::createVault(s, MainThreadListingTest::password, MainThreadListingTest::password,
                                         true, false));
            t.fill(s);
        }},
};

std::string jobName(const ::testing::TestParamInfo<Job>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Jobs, AfterEachJob, ::testing::ValuesIn(jobs), jobName);

// Another program renamed an entry keeping its update date, then a job ran: the job's listing
// tells that record as rewritten against what the session showed, so the entry's search text,
// title key and place are the store's, in the session and in the list model, as a fresh session
// would list them.
class AnotherProgramsWriteBeforeEachJob : public MainThreadListingTest,
                                          public ::testing::WithParamInterface<Job> {};

TEST_P(AnotherProgramsWriteBeforeEachJob, ShowsInTheListingTheJobHandsOver) {
    VaultSession& s = unlockedSession();
    fill(s);
    EntriesListModel model(s);
    {
        auto other = std::make_shared<Vault>(spy, kdf);
        other->unlock(password);
        Entry renamed = other->entry(this->other);
        renamed.fields[EntryField::subject] = "Zebre";
        other->saveEntry(renamed);
        ++spy->otherWrites;
    }
    GetParam().run(*this, s);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(s.stage(), VaultSession::Stage::unlocked);
    const VaultSession::Listing fresh = VaultSession::Listing::prepare(s.vault()->entries());
    ASSERT_EQ(s.fiches().size(), fresh.entries.size());
    for (std::size_t i = 0; i < fresh.entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.fiches()[i].id(), fresh.entries[i].id());
        EXPECT_EQ(s.fiches()[i].fields, fresh.entries[i].fields);
        EXPECT_EQ(s.searchText(i), *fresh.derived[i].searchText);
        EXPECT_EQ(s.titleSortKey(i), *fresh.derived[i].titleKey);
    }
    EXPECT_EQ(s.titleOrder(), fresh.titleOrder);
    s.setQuery("Zebre");
    // A reset leaves nothing of the renamed entry.
    const std::size_t expected = std::string(GetParam().name) == "resetThenNewVault" ? 0 : 1;
    EXPECT_EQ(entries::fichesAffichees(s).size(), expected);
    EXPECT_EQ(model.rowCount(), static_cast<int>(expected));
    if (expected) {
        EXPECT_EQ(model.identifier(0), this->other);
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, AnotherProgramsWriteBeforeEachJob, ::testing::ValuesIn(jobs), jobName);

// Another program wrote before each change: the lists are not the store's content, and the whole
// relisting (with a family deletion's walk) is a job, which holds the session busy meanwhile.
TEST_F(MainThreadListingTest, ListsThatAnotherProgramMadeStaleAreReadAgainByAWorker) {
    VaultSession& s = unlockedSession();
    fill(s);
    const std::vector<Change> changes = {
        {"save", [](auto& t, VaultSession& v) { t.save(v, t.loose, "Banque en ligne"); }, true},
        {"rename", [](auto& t, VaultSession& v) { families::renommerLaFamille(v, t.petite, "Menue"); }, true},
        {"deletion of a family of few entries",
         [](auto& t, VaultSession& v) { families::supprimerLaFamille(v, t.petite); }, true},
        {"deletion of a family of many entries",
         [](auto& t, VaultSession& v) { families::supprimerLaFamille(v, t.grande); }, true},
        {"trash", [](auto& t, VaultSession& v) { entries::supprimerLaFiche(v, t.other, Date(t.at += 1)); },
         true},
        {"a cleared filter", [](auto&, VaultSession& v) { entries::clearQuery(v); }, true},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        ++spy->otherWrites;
        spy->clearCalls();
        change.run(*this, s);
        ASSERT_TRUE(s.travail());
        EXPECT_EQ(s.travail()->kind(), BackgroundWork::Kind::relisting);
        // Busy as for any long work: another change is refused meanwhile.
        families::renommerLaFamille(s, vaste, "Refusée");
        EXPECT_EQ(s.errorMessage(), std::string(messages::travailEnCours));
        s.setErrorMessage(std::nullopt);
        idle(s);
        EXPECT_EQ(spy->countOnMainThread(Op::loadLines), 0);
        EXPECT_GE(spy->count(Op::loadLines), 1);
        expectTheStoresContent(s);
        EXPECT_TRUE(s.beforeWriting().listingCurrent);
    }
    EXPECT_FALSE(s.vault()->families().empty());
    for (const Family& family : s.vault()->families()) {
        EXPECT_NE(family.id, petite);
        EXPECT_NE(family.id, grande);
        EXPECT_NE(family.name, "Refusée");
    }
}

// Every way of unlocking has a worker decode and sort the whole vault and read its families: the
// main thread takes the listing ready, and the lists are the store's content. A lock asked while
// the worker lists follows the list's arrival.
TEST_F(MainThreadListingTest, EveryUnlockListsTheVaultOnAWorker) {
    VaultSession& s = unlockedSession();
    fill(s);
    const std::vector<std::pair<const char*, std::function<bool()>>> unlocks = {
        {"password", [&] { return now::unlock(s, password); }},
        {"fingerprint", [&] { return now::unlockWithTouchID(s, true); }},
    };
    for (const auto& [name, unlock] : unlocks) {
        SCOPED_TRACE(name);
        access::lock(s, true);
        ASSERT_EQ(s.stage(), VaultSession::Stage::locked);
        ASSERT_TRUE(s.fiches().empty());
        spy->clearCalls();
        ASSERT_TRUE(unlock());
        EXPECT_EQ(s.stage(), VaultSession::Stage::unlocked);
        EXPECT_EQ(spy->countOnMainThread(Op::loadLines), 0);
        EXPECT_EQ(spy->countOnMainThread(Op::loadFamilies), 0);
        EXPECT_GE(spy->count(Op::loadLines), 1);
        expectTheStoresContent(s);
        EXPECT_TRUE(s.beforeWriting().listingCurrent);
    }
    access::lock(s, true);
    std::optional<bool> opened;
    // As the screen locks the moment the worker starts listing.
    const QMetaObject::Connection lockAtTheListingsStart =
        QObject::connect(&s, &VaultSession::travailChanged, [&] {
            if (s.travail()) access::lock(s, true);
        });
    access::unlock(s, now::secret(password), [&](bool done) { opened = done; });
    ASSERT_TRUE(waitForWork(s, [&] { return opened.has_value() && !s.travail(); }));
    QObject::disconnect(lockAtTheListingsStart);
    EXPECT_EQ(s.stage(), VaultSession::Stage::locked);
    EXPECT_TRUE(s.fiches().empty());
    EXPECT_EQ(s.vault(), nullptr);
}

// After another program wrote, the user's first save has the program relist on its own: a save
// made meanwhile is not refused as busy, it waits for that relisting and is kept, before a lock
// asked meanwhile.
TEST_F(MainThreadListingTest, ASaveDuringTheProgramsOwnRelistingWaitsForItAndIsKept) {
    VaultSession& s = unlockedSession();
    fill(s);
    for (const bool thenALock : {false, true}) {
        SCOPED_TRACE(thenALock ? "then a lock" : "alone");
        ++spy->otherWrites;
        save(s, loose, thenALock ? "Banque B" : "Banque A");
        ASSERT_TRUE(s.travail());
        ASSERT_EQ(s.travail()->kind(), BackgroundWork::Kind::relisting);
        save(s, other, thenALock ? "Club B" : "Club A");
        EXPECT_EQ(s.errorMessage(), std::nullopt);
        if (thenALock) access::lock(s, true);
        ASSERT_TRUE(waitForWork(s, [&] { return !s.travail() && !s.brouillon(); }));
        EXPECT_EQ(s.errorMessage(), std::nullopt);
        if (thenALock) {
            EXPECT_EQ(s.stage(), VaultSession::Stage::locked);
            ASSERT_TRUE(now::unlock(s, password));
        }
        ASSERT_NE(s.fiche(other), nullptr);
        EXPECT_EQ(s.fiche(other)->title(), thenALock ? "Club B" : "Club A");
        EXPECT_EQ(s.vault()->entry(other).fields.at(EntryField::subject), thenALock ? "Club B" : "Club A");
        expectTheStoresContent(s);
    }
}

// The draft on which « Enregistrer » is pressed while the program lists on its own: an entry, one
// also moved to a family, a new entry, and a new entry already made for its files.
struct PressedDraft {
    const char* name;
    // Opens it, before the listing starts; returns the entry it saves, when it has one.
    std::function<std::optional<Uuid>(MainThreadListingTest&, VaultSession&)> open;
    bool movesToAFamily = false;
};

const PressedDraft pressedDrafts[] = {
    {"an entry",
     [](auto& t, VaultSession& s) {
         drafts::ouvrirLaFiche(s, t.other);
         return std::optional<Uuid>(t.other);
     }},
    {"an entry moved to a family",
     [](auto& t, VaultSession& s) {
         drafts::ouvrirLaFiche(s, t.other);
         return std::optional<Uuid>(t.other);
     },
     true},
    {"a new entry",
     [](auto&, VaultSession& s) {
         drafts::nouvelleFiche(s);
         return std::optional<Uuid>();
     },
     true},
    {"a new entry made for its files",
     [](auto& t, VaultSession& s) {
         drafts::nouvelleFiche(s);
         s.brouillon()->setChamp(EntryField::subject, "Pour ses fichiers");
         const std::optional<Uuid> made = drafts::enregistrerAvantLesFichiersJoints(s, Date(t.at += 1));
         EXPECT_TRUE(made);
         return made;
     }},
};

// What the user does once « Enregistrer » was pressed, and the draft that must be open once the
// listing ended (none: the saved one was closed).
struct WhileASaveWaits {
    const char* name;
    std::function<std::shared_ptr<BrouillonDeFiche>(MainThreadListingTest&, VaultSession&,
                                                    const std::optional<Uuid>& saved)>
        then;
    bool locks = false;
    // The title that the one other entry, `loose`, was saved with meanwhile.
    const char* alsoSaved = nullptr;
};

const WhileASaveWaits whileASaveWaits[] = {
    {"editor kept open",
     [](auto&, VaultSession&, const auto&) { return std::shared_ptr<BrouillonDeFiche>(); }},
    {"editor closed",
     [](auto&, VaultSession& s, const auto&) {
         drafts::closeDraft(s);
         return std::shared_ptr<BrouillonDeFiche>();
     }},
    {"editor closed, then a lock",
     [](auto&, VaultSession& s, const auto&) {
         drafts::closeDraft(s);
         access::lock(s, true);
         return std::shared_ptr<BrouillonDeFiche>();
     },
     true},
    // What is typed after the press is not what was saved, and a second press adds nothing.
    {"typed on and pressed again",
     [](auto&, VaultSession& s, const auto&) {
         s.brouillon()->setChamp(EntryField::subject, "Club changé");
         drafts::enregistrerLeBrouillon(s);
         return std::shared_ptr<BrouillonDeFiche>();
     }},
    // The generator's password is not shown as if it were saved, and files make no second entry.
    {"a password composed and files attached",
     [](auto&, VaultSession& s, const auto&) {
         drafts::composerLeMotDePasse(s, "Compose-9");
         EXPECT_EQ(s.brouillon()->champs().at(EntryField::password), "");
         drafts::enregistrerAvantLesFichiersJoints(s);
         return std::shared_ptr<BrouillonDeFiche>();
     }},
    // A restore and a reset are refused as busy: the save that waits is made on the store it was
    // pressed on.
    {"a restore and a reset asked",
     [](auto& t, VaultSession& s, const auto&) {
         std::optional<bool> restored;
         restore::restaurerUneSauvegarde(s, t.folder / "sauvegarde.tirelo", [&](bool r) { restored = r; });
         EXPECT_EQ(s.errorMessage(), std::string(messages::travailEnCours));
         s.setErrorMessage(std::nullopt);
         EXPECT_FALSE(now::remettreAZero(s, MainThreadListingTest::password, resetPhrase));
         EXPECT_EQ(s.errorMessage(), std::string(messages::travailEnCours));
         EXPECT_NE(restored, std::optional<bool>(true));
         return std::shared_ptr<BrouillonDeFiche>();
     }},
    // The list still shows the entry as it was: opened again, it shows the save that waits.
    {"editor closed, the entry opened again",
     [](auto&, VaultSession& s, const std::optional<Uuid>& saved) {
         const std::shared_ptr<BrouillonDeFiche> pressed = s.brouillon();
         const EntryFields fields = pressed->champsEnregistres();
         drafts::closeDraft(s);
         if (saved && s.fiche(*saved)) {
             drafts::ouvrirLaFiche(s, *saved);
             const std::shared_ptr<BrouillonDeFiche> again = s.brouillon();
             EXPECT_NE(again, pressed);
             EXPECT_TRUE(again && again->enregistrementEnAttente());
             if (again) {
                 EXPECT_EQ(again->champs(), fields);
                 EXPECT_EQ(again->familyID(), pressed->familyID());
                 EXPECT_EQ(again->champsEnregistres(), fields);
             }
             drafts::enregistrerLeBrouillon(s);
         }
         return std::shared_ptr<BrouillonDeFiche>();
     }},
    {"another entry opened and typed without saving",
     [](auto& t, VaultSession& s, const auto&) {
         drafts::closeDraft(s);
         drafts::ouvrirLaFiche(s, t.loose);
         s.brouillon()->setChamp(EntryField::subject, "Banq");
         return s.brouillon();
     }},
    // Another draft's save that waits too is made after it, each with its own values.
    {"another entry opened and saved too",
     [](auto& t, VaultSession& s, const auto&) {
         drafts::closeDraft(s);
         drafts::ouvrirLaFiche(s, t.loose);
         s.brouillon()->setChamp(EntryField::subject, "Banque aussi");
         drafts::enregistrerLeBrouillon(s);
         EXPECT_TRUE(s.brouillon()->enregistrementEnAttente());
         return std::shared_ptr<BrouillonDeFiche>();
     },
     false, "Banque aussi"},
    {"a new entry opened and typed without saving",
     [](auto&, VaultSession& s, const auto&) {
         drafts::closeDraft(s);
         drafts::nouvelleFiche(s);
         s.brouillon()->setChamp(EntryField::subject, "Nouv");
         return s.brouillon();
     }},
    {"a new entry opened, empty",
     [](auto&, VaultSession& s, const auto&) {
         drafts::closeDraft(s);
         drafts::nouvelleFiche(s);
         return s.brouillon();
     }},
};

std::vector<Job> statesBeforeAWaitingSave() {
    std::vector<Job> states(std::begin(jobs), std::end(jobs));
    states.push_back({"lockThenUnlock", [](auto&, VaultSession& s) {
                          access::lock(s, true);
                          ASSERT_TRUE(now::unlock(s, MainThreadListingTest::password));
                      }});
    return states;
}

// Whatever state the user reached first, then another program's write: « Enregistrer » pressed
// while the program lists on its own saves exactly the draft pressed, with its values of then
// (its free text applied, its family), once that listing ends; it closes that draft only, writes
// no other draft, makes a new entry once, and says nothing, even when the editor was closed
// meanwhile.
class AWaitingSave : public MainThreadListingTest, public ::testing::WithParamInterface<Job> {};

TEST_P(AWaitingSave, SavesTheDraftPressedWithItsValuesOfThenAndNothingElse) {
    VaultSession& s = unlockedSession();
    fill(s);
    GetParam().run(*this, s);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(s.stage(), VaultSession::Stage::unlocked);
    int n = 0;
    for (const PressedDraft& kind : pressedDrafts) {
        for (const WhileASaveWaits& c : whileASaveWaits) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            const std::string pressed = "Club " + std::to_string(++n);
            const std::optional<Uuid> target = kind.open(*this, s);
            ASSERT_FALSE(HasFatalFailure());
            const std::shared_ptr<BrouillonDeFiche> draft = s.brouillon();
            ASSERT_TRUE(draft && draft->modeTexteActif());
            // Filing an entry after another program's write has the program list on its own.
            ++spy->otherWrites;
            entries::rangerLaFiche(s, loose, n % 2 ? std::optional<Uuid>(petite) : std::nullopt,
                                   Date(at += 1));
            ASSERT_TRUE(s.travail());
            ASSERT_EQ(s.travail()->kind(), BackgroundWork::Kind::relisting);
            ASSERT_EQ(s.brouillon(), draft);
            const std::vector<Entry> before = s.vault()->entries();
            draft->setChamp(EntryField::subject, pressed);
            draft->setTexteLibre("Login : bob" + std::to_string(n));
            if (kind.movesToAFamily) draft->setFamilyID(grande);
            const std::optional<Uuid> family = draft->familyID();
            drafts::enregistrerLeBrouillon(s, Date(at += 1));
            EXPECT_EQ(s.errorMessage(), std::nullopt);
            EXPECT_TRUE(draft->enregistrementEnAttente());
            EXPECT_EQ(s.brouillon(), draft);
            const std::shared_ptr<BrouillonDeFiche> open = c.then(*this, s, target);
            ASSERT_TRUE(waitForWork(s, [&] { return !s.travail(); }));
            EXPECT_EQ(s.errorMessage(), std::nullopt);
            EXPECT_FALSE(draft->enregistrementEnAttente());
            if (c.locks) {
                EXPECT_EQ(s.stage(), VaultSession::Stage::locked);
                ASSERT_TRUE(now::unlock(s, password));
            }
            EXPECT_EQ(s.brouillon(), open);
            // The saved entry is the one pressed, or the one entry made; every other is as it was
            // before the press: the draft opened meanwhile is not written.
            std::vector<Entry> after = s.vault()->entries();
            std::vector<Entry> unchanged = before;
            std::optional<Uuid> saved = target;
            if (!saved) {
                std::vector<Entry> made = after;
                std::erase_if(made, [&](const Entry& e) {
                    return std::any_of(before.begin(), before.end(),
                                       [&](const Entry& b) { return b.id() == e.id(); });
                });
                ASSERT_EQ(made.size(), 1u);
                saved = made.front().id();
            }
            const auto written = [&](const Entry& e) {
                return e.id() == *saved || (c.alsoSaved && e.id() == loose);
            };
            std::erase_if(after, written);
            std::erase_if(unchanged, written);
            EXPECT_EQ(after, unchanged);
            if (c.alsoSaved) {
                EXPECT_EQ(s.vault()->entry(loose).title(), c.alsoSaved);
            }
            const Entry stored = s.vault()->entry(*saved);
            EXPECT_EQ(stored.fields.at(EntryField::subject), pressed);
            EXPECT_EQ(stored.fields.at(EntryField::login), "bob" + std::to_string(n));
            EXPECT_FALSE(stored.fields.contains(EntryField::password));
            EXPECT_EQ(stored.familyID, family);
            ASSERT_NE(s.fiche(*saved), nullptr);
            EXPECT_EQ(s.fiche(*saved)->title(), pressed);
            expectTheStoresContent(s);
            drafts::closeDraft(s);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(States, AWaitingSave, ::testing::ValuesIn(statesBeforeAWaitingSave()), jobName);

// A waiting save that cannot be made once the listing ends leaves the store as it was and says
// that nothing was saved: in its editor, still open for another try, once the editor was closed,
// and on the lock screen when a lock was asked meanwhile, which leaves nothing of the save. An
// entry deleted meanwhile goes from the lists.
TEST_F(MainThreadListingTest, AWaitingSaveThatCannotBeMadeSaysSo) {
    VaultSession& s = unlockedSession();
    fill(s);
    struct Failure {
        const char* name;
        std::function<void(MainThreadListingTest&, const Uuid&)> arm;
        std::string_view reason;
    };
    const Failure failures[] = {
        {"the entry deleted by another program",
         [](auto& t, const Uuid& id) {
             t.spy->beforeCall(Op::loadLine, 1, [&t, id] { t.spy->inner().deleteLine(id); });
         },
         messages::entryGone},
        {"a store failure", [](auto& t, const Uuid&) { t.spy->failOn(Op::saveLine, 1, StoreFailure()); },
         messages::anyError},
    };
    struct Then {
        const char* name;
        bool closed;
        bool locks;
    };
    const Then thens[] = {
        {"editor open", false, false},
        {"editor closed", true, false},
        {"editor open, then a lock", false, true},
        {"editor closed, then a lock", true, true},
    };
    int n = 0;
    for (const Failure& failure : failures) {
        for (const Then& then : thens) {
            SCOPED_TRACE(std::string(failure.name) + ", " + then.name);
            const Uuid target = s.vault()
                                    ->createEntry({{EntryField::subject, "Cible " + std::to_string(++n)}},
                                                  std::nullopt, Date(at += 1))
                                    .id();
            s.refresh();
            ++spy->otherWrites;
            save(s, loose, "Banque " + std::to_string(n));
            ASSERT_TRUE(s.travail());
            drafts::ouvrirLaFiche(s, target);
            const std::shared_ptr<BrouillonDeFiche> draft = s.brouillon();
            ASSERT_TRUE(draft);
            draft->setChamp(EntryField::subject, "Cible changée");
            drafts::enregistrerLeBrouillon(s, Date(at += 1));
            failure.arm(*this, target);
            if (then.closed) drafts::closeDraft(s);
            if (then.locks) access::lock(s, true);
            ASSERT_TRUE(waitForWork(s, [&] { return !s.travail(); }));
            spy->clearFailures();
            EXPECT_FALSE(draft->enregistrementEnAttente());
            EXPECT_EQ(s.brouillon(), then.closed || then.locks ? nullptr : draft);
            EXPECT_EQ(s.errorMessage(),
                      std::string(failure.reason) + " " + std::string(messages::nothingSaved));
            if (then.locks) {
                EXPECT_EQ(s.stage(), VaultSession::Stage::locked);
                // The values taken at the press went with the save, before the lock.
                EXPECT_TRUE(s.findChildren<QObject*>(QStringLiteral("enregistrementEnAttente")).isEmpty());
                ASSERT_TRUE(now::unlock(s, password));
            }
            const std::optional<StoredLine> line = spy->inner().loadLine(target);
            if (line) {
                EXPECT_EQ(s.vault()->entry(target).title(), "Cible " + std::to_string(n));
            } else {
                // Gone from the lists too, without waiting for another listing to be asked.
                ASSERT_TRUE(waitForWork(s, [&] { return !s.travail(); }));
                EXPECT_EQ(s.fiche(target), nullptr);
                expectTheStoresContent(s);
            }
            drafts::closeDraft(s);
            s.setErrorMessage(std::nullopt);
        }
    }
}

// The entry saved before its files while another program wrote: the files' job is not refused,
// and the relisting that the lists need follows it on a worker, whether a file was kept or none.
TEST_F(MainThreadListingTest, TheSaveBeforeFilesHasItsRelistingFollowTheFilesJob) {
    VaultSession& s = unlockedSession();
    fill(s);
    const fs::path releve = write("releve.txt", "relevé");
    for (const bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "file kept" : "file refused");
        drafts::nouvelleFiche(s);
        s.brouillon()->setChamp(EntryField::subject, readable ? "Assurance" : "Abonnement");
        ++spy->otherWrites;
        spy->clearCalls();
        const std::optional<Uuid> created = drafts::enregistrerAvantLesFichiersJoints(s, Date(at += 1));
        ASSERT_TRUE(created);
        EXPECT_FALSE(s.travail());
        std::optional<bool> joint;
        EXPECT_TRUE(attachments::joindreUnFichier(s, readable ? releve : folder / "absent.txt", *created,
                                                  Date(at += 1), std::nullopt, [&](bool ok) { joint = ok; }));
        ASSERT_TRUE(s.travail());
        EXPECT_EQ(s.travail()->kind(), BackgroundWork::Kind::attachmentAdding);
        ASSERT_TRUE(waitForWork(s, [&] { return joint.has_value() && !s.travail() && s.fiche(*created); }));
        EXPECT_EQ(*joint, readable);
        EXPECT_EQ(spy->countOnMainThread(Op::loadLines), 0);
        EXPECT_EQ(spy->count(Op::loadLines), 1);
        expectTheStoresContent(s);
        EXPECT_TRUE(s.beforeWriting().listingCurrent);
        drafts::closeDraft(s);
        s.setErrorMessage(std::nullopt);
    }
}

}  // namespace
}  // namespace tirelo::test
