// After each kind of change, the lists the session keeps are exactly those a whole relisting
// gives, though only the entries written were read again; the list model's rows follow by
// identifier, so that what a view holds stays on its entry.
#include <gtest/gtest.h>

#include <QPersistentModelIndex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Tirelo/session/BackgroundWork.h"
#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/EntriesListModel.h"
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
