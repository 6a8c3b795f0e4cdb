// After each kind of change, the lists the session keeps are exactly those a whole relisting
// gives, though only the entries written were read again; the list model's rows follow by
// identifier, so that what a view holds stays on its entry.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Tirelo/session/BackgroundWork.h"
#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/EntriesListModel.h"
#include "Tirelo/session/FamiliesModel.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAnalysis.h"
#include "Tirelo/session/VaultSessionAttachments.h"
#include "Tirelo/session/VaultSessionDrafts.h"
#include "Tirelo/session/VaultSessionEntries.h"
#include "Tirelo/session/VaultSessionFamilies.h"
#include "Tirelo/session/VaultSessionRecovery.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {
namespace {

using Op = StoreOperation;

// The rows a model told changed (dataChanged for every role), and its structural signals.
struct ChangedRows {
    std::set<int> rows;
    int structural = 0;
    explicit ChangedRows(QAbstractItemModel& model) {
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
                             if (!roles.isEmpty()) return;
                             for (int r = first.row(); r <= last.row(); ++r) rows.insert(r);
                         });
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            QObject::connect(&model, signal, [this] { ++structural; });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, [this] { ++structural; });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, [this] { ++structural; });
    }
};

// Each family row's count against the list counted whole.
void expectCountsOfTheWholeList(const VaultSession& s, const FamiliesModel& model) {
    for (int row = 0; row < model.rowCount(); ++row) {
        const ChoixDeFamille choice = model.choice(row);
        const auto counted = std::count_if(s.fiches().begin(), s.fiches().end(), [&](const Entry& fiche) {
            switch (choice.kind()) {
                case ChoixDeFamille::Kind::toutes: return true;
                case ChoixDeFamille::Kind::sansFamille: return !fiche.familyID;
                case ChoixDeFamille::Kind::famille: return fiche.familyID == choice.familyID();
            }
            return false;
        });
        EXPECT_EQ(model.data(model.index(row), FamiliesModel::CountRole).toLongLong(), counted)
            << "row " << row;
        EXPECT_EQ(entries::nombreDeFiches(s, choice), counted) << "row " << row;
    }
}

class ListingAfterChangesTest : public SessionFixture {
protected:
    // A vault whose lists hold ties of titles, entries in two families, one with a history, and
    // two in the trash, one of them still in a family; the store tells its change stamps, as the program's
    // does.
    VaultSession& prepared() {
        now::ensureEventLoop();
        spy->forwardsChangeStamp = true;
        VaultSession& s = unlockedSession();
        Vault& vault = *s.vault();
        families["Banque"] = vault.createFamily("Banque").id;
        families["Maison"] = vault.createFamily("Maison").id;
        const auto add = [&](const std::string& name, const std::string& title, std::optional<Uuid> family) {
            entries[name] = vault
                                .createEntry({{EntryField::subject, title},
                                              {EntryField::login, name + "@example.org"},
                                              {EntryField::password, "secret-" + name}},
                                             family, Date(100 + static_cast<double>(entries.size())))
                                .id();
        };
        add("compte", "Compte courant", families["Banque"]);
        add("livret", "Livret", families["Banque"]);
        add("banque", "banque", std::nullopt);
        add("cafe", "Café", families["Maison"]);
        add("ecole", "École", std::nullopt);
        add("eau", "Eau", families["Maison"]);
        add("jeté", "Jeté", std::nullopt);
        add("grenier", "Grenier", families["Maison"]);
        vault.updateEntry(entries["cafe"], {{EntryField::subject, "Café du coin"}}, Date(200));
        vault.trashEntry(entries["jeté"], Date(210));
        vault.trashEntry(entries["grenier"], Date(220));
        s.refresh();
        return s;
    }

    // The lists, index, derived values and title order against a whole relisting of the store,
    // and the model's rows against the displayed list.
    void expectAsAWholeRelisting(const VaultSession& s, const EntriesListModel& model) {
        const VaultSession::Listing fresh = VaultSession::Listing::prepare(s.vault()->entries());
        ASSERT_EQ(s.fiches().size(), fresh.entries.size());
        for (std::size_t i = 0; i < fresh.entries.size(); ++i) {
            SCOPED_TRACE(i);
            const Entry& kept = s.fiches()[i];
            const Entry& read = fresh.entries[i];
            EXPECT_EQ(kept.id(), read.id());
            EXPECT_EQ(kept.updatedAt, read.updatedAt);
            EXPECT_EQ(kept.orderedAt, read.orderedAt);
            EXPECT_EQ(kept.fields, read.fields);
            EXPECT_EQ(kept.familyID, read.familyID);
            EXPECT_EQ(kept.versions.size(), read.versions.size());
            EXPECT_EQ(kept.deletedAt, read.deletedAt);
            EXPECT_EQ(s.fiche(read.id()), &kept);
            EXPECT_EQ(s.titleSortKey(i), *fresh.derived[i].titleKey);
            EXPECT_EQ(s.searchText(i), *fresh.derived[i].searchText);
        }
        EXPECT_EQ(s.titleOrder(), fresh.titleOrder);
        EXPECT_TRUE(VaultSession::sameFamilies(s.families(), s.vault()->families()));
        std::vector<Uuid> rows;
        for (int row = 0; row < model.rowCount(); ++row) rows.push_back(*model.identifier(row));
        EXPECT_EQ(rows, entries::fichesAffichees(s));
    }

    // An entry rewritten by another program with a new label (and family), its dates kept: only
    // the record's bytes tell the change.
    void rewriteBehind(VaultSession& s, const std::string& name, const std::string& label,
                       std::optional<std::optional<Uuid>> family = std::nullopt) {
        const std::shared_ptr<Vault> other = createVaultHandle(s);
        Entry entry = other->entry(entries.at(name));
        entry.fields[EntryField::subject] = label;
        if (family) entry.familyID = *family;
        other->saveEntry(entry);
        ++spy->otherWrites;
    }
    // A second handle on the session's store, unlocked with the same password.
    std::shared_ptr<Vault> createVaultHandle(const VaultSession&) {
        auto other = std::make_shared<Vault>(spy, kdf);
        other->unlock(password);
        return other;
    }

    void edit(VaultSession& s, const std::string& name,
              const std::function<void(BrouillonDeFiche&)>& change) {
        drafts::ouvrirLaFiche(s, entries.at(name));
        ASSERT_TRUE(s.brouillon());
        change(*s.brouillon());
        drafts::enregistrerLeBrouillon(s, Date(at += 10));
    }

    std::map<std::string, Uuid> entries;
    std::map<std::string, Uuid> families;
    double at = 1000;
};

TEST_F(ListingAfterChangesTest, EachChangeGivesTheListsOfAWholeRelistingReadingOnlyItsEntries) {
    VaultSession& s = prepared();
    EntriesListModel model(s);
    struct Case {
        const char* name;
        std::function<void(VaultSession&)> change;
        int listingsRead;  // whole listings of the store the change itself makes
        bool listChanges;
    };
    const std::vector<Case> cases = {
        {"new entry",
         [&](VaultSession& v) {
             drafts::nouvelleFiche(v);
             v.brouillon()->setChamp(EntryField::subject, "Mutuelle");
             v.brouillon()->setFamilyID(families["Maison"]);
             drafts::enregistrerLeBrouillon(v, Date(at += 10));
         },
         0, true},
        {"label that moves it to the end of the title order",
         [&](VaultSession& v) { edit(v, "banque", [](auto& d) { d.setChamp(EntryField::subject, "Zoé"); }); },
         0, true},
        {"label that moves it to the start",
         [&](VaultSession& v) {
             edit(v, "eau", [](auto& d) { d.setChamp(EntryField::subject, "Abeille"); });
         },
         0, true},
        {"label equal to another's",
         [&](VaultSession& v) {
             edit(v, "ecole", [](auto& d) { d.setChamp(EntryField::subject, "Livret"); });
         },
         0, true},
        {"saved unchanged", [&](VaultSession& v) { edit(v, "livret", [](auto&) {}); }, 0, false},
        {"new label and family in one save",
         [&](VaultSession& v) {
             edit(v, "compte", [&](auto& d) {
                 d.setChamp(EntryField::subject, "Compte joint");
                 d.setFamilyID(families["Maison"]);
             });
         },
         0, true},
        {"filed in another family",
         [&](VaultSession& v) {
             entries::rangerLaFiche(v, entries["livret"], families["Maison"], Date(at += 10));
         },
         0, true},
        {"family renamed",
         [&](VaultSession& v) { families::renommerLaFamille(v, families["Banque"], "Finances"); }, 0, false},
        {"family chosen by a new name", [&](VaultSession& v) { families::choisirLaFamille(v, "Voyages"); }, 0,
         false},
        {"family deleted with its entries",
         [&](VaultSession& v) { families::supprimerLaFamille(v, families["Maison"]); }, 0, true},
        {"reverted to an earlier value",
         [&](VaultSession& v) { analysis::restaurerLaVersion(v, entries["cafe"], 0, Date(at += 10)); }, 0,
         true},
        {"trashed", [&](VaultSession& v) { entries::supprimerLaFiche(v, entries["livret"], Date(at += 10)); },
         0, true},
        {"the first in list order trashed",
         [&](VaultSession& v) { entries::supprimerLaFiche(v, entries["compte"], Date(at += 10)); }, 0, true},
        {"saved before its files",
         [&](VaultSession& v) {
             drafts::nouvelleFiche(v);
             v.brouillon()->setChamp(EntryField::subject, "Assurance");
             ASSERT_TRUE(drafts::enregistrerAvantLesFichiersJoints(v, Date(at += 10)));
             drafts::closeDraft(v);
         },
         0, true},
        // Files and the header are records apart from the entries: the lists stand, and the next
        // save still reads its entry alone.
        {"a file attached",
         [&](VaultSession& v) {
             const std::filesystem::path file = folder / "releve.txt";
             std::ofstream(file, std::ios::binary) << "relevé";
             std::optional<bool> joint;
             attachments::joindreUnFichier(v, file, entries["eau"], Date(at += 10), std::nullopt,
                                           [&](bool ok) { joint = ok; });
             ASSERT_TRUE(waitForWork(v, [&] { return joint.has_value(); }));
             EXPECT_TRUE(*joint);
         },
         0, false},
        {"its file removed",
         [&](VaultSession& v) {
             const std::vector<Attachment> files = v.vault()->attachments(entries["eau"]);
             ASSERT_EQ(files.size(), 1u);
             attachments::supprimerLaPieceJointe(v, files.front().id);
         },
         0, false},
        {"the password changed, then a save",
         [&](VaultSession& v) {
             ASSERT_TRUE(now::changePassword(v, password, "nouveau mot de passe", "nouveau mot de passe"));
             edit(v, "eau", [](auto& d) { d.setChamp(EntryField::subject, "Eau de source"); });
         },
         0, true},
        {"a recovery code made, then a save",
         [&](VaultSession& v) {
             ASSERT_TRUE(now::creerLeCodeDeSecours(v, "nouveau mot de passe", false));
             recovery::hideShownCode(v);
             edit(v, "eau", [](auto& d) { d.setChamp(EntryField::subject, "Eau minérale"); });
         },
         0, true},
        // Another program writes while the entry is saved: its lists are read again by a job that
        // waits for the event loop, so that it does not refuse the files that follow.
        {"saved before its files while another program writes",
         [&](VaultSession& v) {
             drafts::nouvelleFiche(v);
             v.brouillon()->setChamp(EntryField::subject, "Abonnement");
             spy->beforeCall(Op::saveLine, 1, [&] { ++spy->otherWrites; });
             ASSERT_TRUE(drafts::enregistrerAvantLesFichiersJoints(v, Date(at += 10)));
             drafts::closeDraft(v);
         },
         1, true},
        // Written past the session, so its lists are no longer the store's content: the save's
        // refresh has a worker read everything again and shows both.
        {"an entry written past the session, then a save",
         [&](VaultSession& v) {
             v.vault()->createEntry({{EntryField::subject, "Passé"}}, std::nullopt, Date(at += 10));
             edit(v, "cafe", [](auto& d) { d.setChamp(EntryField::subject, "Brûlerie"); });
         },
         1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What a view holds: every row, as persistent indexes with their identifiers.
        std::vector<std::pair<QPersistentModelIndex, Uuid>> held;
        for (int row = 0; row < model.rowCount(); ++row)
            held.emplace_back(QPersistentModelIndex(model.index(row)), *model.identifier(row));
        SignalRecorder changed(s);
        spy->clearCalls();
        c.change(s);
        // A whole relisting, when one is needed, is a job of its own.
        ASSERT_TRUE(waitForWork(s, [&] { return !s.travail() && s.beforeWriting().listingCurrent; }));
        EXPECT_EQ(s.errorMessage(), std::nullopt);
        EXPECT_EQ(spy->count(Op::loadLines), c.listingsRead);
        EXPECT_EQ(spy->countOnMainThread(Op::loadLines), 0);
        EXPECT_EQ(changed.count("fiches") > 0, c.listChanges);
        expectAsAWholeRelisting(s, model);
        for (const auto& [index, id] : held) {
            if (!index.isValid()) continue;
            EXPECT_EQ(model.identifier(index.row()), id);
        }
    }
    // The family went; its entry in the trash still names it.
    EXPECT_EQ(s.vault()->entry(entries["grenier"]).familyID, families["Maison"]);
}

// Another program renames an entry, or files it elsewhere, keeping its update date: the next
// listing shows it, in its new row, with the row told changed, whether the session reads again
// on its own or after a save of its own (the other program's write then has the whole list read
// by a worker).
TEST_F(ListingAfterChangesTest, AnotherProgramsRewriteUnderTheSameDateShowsInItsRow) {
    VaultSession& s = prepared();
    EntriesListModel model(s);
    FamiliesModel familyRows(s);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    struct Case {
        const char* name;
        std::string entry;
        std::string label;
        std::optional<std::optional<Uuid>> family;
        bool thenASave;  // the session's own save of another entry follows, rather than a refresh
    };
    const std::vector<Case> cases = {
        {"renamed, moving to the end of the title order", "banque", "Zoé", std::nullopt, false},
        {"renamed in place", "livret", "Livret A", std::nullopt, false},
        {"filed out of its family", "compte", "Compte courant", std::optional<Uuid>(), false},
        {"renamed and filed, then a save of another entry", "eau", "Abeille", families["Banque"], true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Uuid id = entries.at(c.entry);
        const Date before = s.fiche(id)->updatedAt;
        ChangedRows told(model);
        if (c.thenASave) {
            // While the session writes: its lists were the store's content just before.
            spy->beforeCall(Op::saveLine, 1, [&] { rewriteBehind(s, c.entry, c.label, c.family); });
            edit(s, "ecole", [](auto& d) { d.setChamp(EntryField::comment, "note"); });
            ASSERT_TRUE(s.travail());
            ASSERT_TRUE(waitUntil([&] { return !s.travail(); }));
        } else {
            rewriteBehind(s, c.entry, c.label, c.family);
            s.refresh();
        }
        EXPECT_EQ(s.errorMessage(), std::nullopt);
        ASSERT_NE(s.fiche(id), nullptr);
        EXPECT_EQ(s.fiche(id)->updatedAt, before);
        const int row = model.rowOf(id);
        ASSERT_GE(row, 0);
        EXPECT_EQ(model.data(model.index(row), EntriesListModel::TitleRole).toString().toStdString(),
                  c.label);
        EXPECT_TRUE(told.rows.contains(row));
        expectAsAWholeRelisting(s, model);
        expectCountsOfTheWholeList(s, familyRows);
    }
}

// Random saves, creations, filings and deletions among changes of the filter, the family choice
// and the sort: after each, the rows, the rows told changed and the counts, made one entry at a
// time, are those of a whole recomputation, and what a view holds stays on its entry.
TEST_F(ListingAfterChangesTest, RandomChangesKeepTheModelsAsAWholeRecomputation) {
    VaultSession& s = prepared();
    EntriesListModel model(s);
    FamiliesModel familyRows(s);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester familiesTester(&familyRows,
                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::mt19937 random(31);
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    const std::vector<std::string> labels = {"Abeille", "banque",  "Café",     "café", "Zoé",
                                             "Livret",  "École 2", "École 10", ""};
    const std::vector<std::optional<Uuid>> familyChoices = {std::nullopt, families["Banque"],
                                                            families["Maison"]};
    for (int step = 0; step < 200; ++step) {
        SCOPED_TRACE(step);
        const std::vector<Entry>& listed = s.fiches();
        std::vector<std::pair<QPersistentModelIndex, Uuid>> held;
        for (int row = 0; row < model.rowCount(); row += 2)
            held.emplace_back(QPersistentModelIndex(model.index(row)), *model.identifier(row));
        // The entries shown whose update date moves, found by their dates as a whole comparison
        // does: their rows, where they stay, are told changed.
        std::map<Uuid, Date> datesBefore;
        for (int row = 0; row < model.rowCount(); ++row)
            datesBefore.emplace(*model.identifier(row), s.fiche(*model.identifier(row))->updatedAt);
        ChangedRows told(model);
        const std::string label = labels[pick(labels.size())];
        const int action = listed.empty() ? 0 : static_cast<int>(pick(9));
        const Uuid someone = listed.empty() ? Uuid::random() : listed[pick(listed.size())].id();
        switch (action) {
            case 0:
                drafts::nouvelleFiche(s);
                s.brouillon()->setChamp(EntryField::subject, label);
                s.brouillon()->setChamp(EntryField::login, "neuve" + std::to_string(step) + "@example.org");
                s.brouillon()->setFamilyID(familyChoices[pick(familyChoices.size())]);
                drafts::enregistrerLeBrouillon(s, Date(at += 10));
                break;
            case 1:
            case 2:
                // A blank label leaves the title to the login.
                drafts::ouvrirLaFiche(s, someone);
                s.brouillon()->setChamp(EntryField::subject, label);
                drafts::enregistrerLeBrouillon(s, Date(at += 10));
                break;
            case 3:
                entries::rangerLaFiche(s, someone, familyChoices[pick(familyChoices.size())], Date(at += 10));
                break;
            case 4: entries::supprimerLaFiche(s, someone, Date(at += 10)); break;
            case 5: s.setQuery(std::vector<std::string>{"", "a", "É", "zz"}[pick(4)]); break;
            case 6: s.setTriDescendant(!s.triDescendant()); break;
            case 7: {
                const std::optional<Uuid> family = familyChoices[pick(familyChoices.size())];
                s.setChoixDeFamille(pick(3) == 0 ? ChoixDeFamille::toutes()
                                    : family     ? ChoixDeFamille::famille(*family)
                                                 : ChoixDeFamille::sansFamille());
                break;
            }
            default:
                // Written past the session: the next change reads the whole list again.
                s.vault()->createEntry(
                    {{EntryField::subject, label}, {EntryField::login, "passee@example.org"}},
                    familyChoices[pick(familyChoices.size())], Date(at += 10));
                break;
        }
        ASSERT_FALSE(s.travail());
        ASSERT_EQ(s.errorMessage(), std::nullopt);
        if (action == 8) s.refresh();
        std::vector<Uuid> rows;
        for (int row = 0; row < model.rowCount(); ++row) rows.push_back(*model.identifier(row));
        ASSERT_EQ(rows, entries::fichesAffichees(s));
        for (const Entry& fiche : s.fiches()) {
            const auto was = datesBefore.find(fiche.id());
            if (was == datesBefore.end() || was->second == fiche.updatedAt) continue;
            const int row = model.rowOf(fiche.id());
            if (row >= 0) {
                EXPECT_TRUE(told.rows.contains(row)) << "row " << row;
            }
        }
        for (const auto& [index, id] : held) {
            if (index.isValid()) {
                EXPECT_EQ(model.identifier(index.row()), id);
            }
        }
        expectCountsOfTheWholeList(s, familyRows);
        if (::testing::Test::HasFailure()) return;
    }
    expectAsAWholeRelisting(s, model);
}

// A change to more entries than the main thread reads again: the whole list is read by a worker
// while the session is busy, then swapped in.
TEST_F(ListingAfterChangesTest, AFamilyOfManyEntriesIsRelistedByAWorker) {
    VaultSession& s = prepared();
    EntriesListModel model(s);
    for (int i = 0; i < 70; ++i)
        s.vault()->createEntry({{EntryField::subject, "Compte " + std::to_string(i)}}, families["Banque"],
                               Date(300 + i));
    const Uuid trashed =
        s.vault()->createEntry({{EntryField::subject, "Jeté"}}, families["Banque"], Date(400)).id();
    s.vault()->trashEntry(trashed, Date(410));
    s.refresh();
    s.setChoixDeFamille(ChoixDeFamille::famille(families["Banque"]));
    families::supprimerLaFamille(s, families["Banque"]);
    ASSERT_TRUE(s.travail());
    EXPECT_EQ(s.travail()->kind(), BackgroundWork::Kind::relisting);
    ASSERT_TRUE(waitUntil([&] { return !s.travail(); }));
    EXPECT_EQ(s.errorMessage(), std::nullopt);
    EXPECT_EQ(s.choixDeFamille(), ChoixDeFamille::toutes());
    for (const Family& family : s.families()) EXPECT_NE(family.id, families["Banque"]);
    EXPECT_EQ(s.vault()->entry(trashed).familyID, families["Banque"]);
    for (const Entry& fiche : s.fiches()) EXPECT_NE(fiche.familyID, families["Banque"]);
    expectAsAWholeRelisting(s, model);
}

}  // namespace
}  // namespace tirelo::test
