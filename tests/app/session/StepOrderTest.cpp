/*
 * Checks the order in which a session announces its changes while drafts are saved, families are
 * deleted and lists reload. Each test opens a session over a spying store, attaches a recorder,
 * runs an operation and reads the recorded property names back, by count, by position or as a
 * whole list. Failures are planted in the spy by operation and call number, so a test has to know
 * how many store calls its operation makes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "TireloCore/crypto/TireloError.h"
#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {
namespace {

const std::string anyError = "Une erreur est survenue.";
const std::string unreadable = "Donnée illisible.";

// Index of the first notification of the property, or -1 when it never came. As -1 is below every
// real index, a "less than" comparison would pass for a missing property unless its presence is
// asserted first.
std::ptrdiff_t position(const std::vector<std::string>& notified, const std::string& property) {
    const auto found = std::find(notified.begin(), notified.end(), property);
    return found == notified.end() ? -1 : found - notified.begin();
}

class StepOrderTest : public SessionFixture {
protected:
    // Refreshes after creating, so that the session's own list holds the entry before a test opens
    // it as a draft.
    Entry add(EntryFields fields) {
        Entry made = session().vault()->createEntry(std::move(fields), std::nullopt, Date(100));
        session().refresh();
        return made;
    }
    // From the next call of `operation` on, that call fails, and so does the refresh's read of the
    // entries after it.
    void failWithTheRefreshAfter(StoreOperation operation, int nth) {
        // The read failure is planted only when the operation starts, so earlier reads of the
        // entries succeed and the 1 counts from that moment.
        spy->beforeCall(operation, nth,
                        [this] { spy->failOn(StoreOperation::loadLines, 1, TireloError::corruptedData); });
        spy->failOn(operation, nth, StoreFailure());
    }
};

// The operations that refresh after a failure set their message after the refresh: its own
// failure does not hide theirs.
TEST_F(StepOrderTest, TheMessageOutlivesTheRefreshThatFollowsAFailure) {
    struct Case {
        std::string name;
        std::function<void(VaultSession&)> run;
    };
    const std::vector<Case> cases = {
        {"draft whose move fails",
         [this](VaultSession& s) {
             const Entry fiche = add({{EntryField::subject, "Banque"}});
             const Family travail = s.vault()->createFamily("Travail");
             drafts::ouvrirLaFiche(s, fiche.id());
             s.brouillon()->setTexteLibre("Banque\nLogin : lea");
             s.brouillon()->setFamilyID(travail.id);
             // Planted last: the save made by creating the entry is already over and does not
             // count.
             failWithTheRefreshAfter(StoreOperation::saveLine, 2);  // the update saves, the move fails
             drafts::enregistrerLeBrouillon(s, Date(200));
             EXPECT_NE(s.brouillon(), nullptr);  // kept for another try
         }},
        {"family deletion failing part-way",
         [this](VaultSession& s) {
             const Family travail = s.vault()->createFamily("Travail");
             s.vault()->createEntry({{EntryField::subject, "alpha"}}, travail.id, Date(100));
             s.refresh();
             failWithTheRefreshAfter(StoreOperation::deleteFamily, 1);
             families::supprimerLaFamille(s, travail.id);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, set before the session opens on it, so that no entry or
        // planted failure carries over.
        spy = std::make_shared<SpyStore>();
        VaultSession& s = unlockedSession();
        SignalRecorder recorder(s);
        c.run(s);
        // StoreFailure shows as this text and corruptedData as another, so equality tells whose
        // message was written last.
        EXPECT_EQ(s.errorMessage(), anyError);
        // The refresh said its own, then the operation's came.
        EXPECT_EQ(recorder.count("errorMessage"), 2);
        // An entry was listed before the operation; the failed read emptied the list.
        EXPECT_TRUE(s.fiches().empty());
    }
}

TEST_F(StepOrderTest, TheRefreshReadsTheEntriesBeforeTheFamilies) {
    VaultSession& s = unlockedSession();
    s.vault()->createEntry({{EntryField::subject, "alpha"}}, std::nullopt, Date(100));
    s.vault()->createFamily("Travail");
    // Without a code the flag would stay false, and an equal value is not announced.
    s.vault()->enableRecoveryCode(password);
    SignalRecorder recorder(s);
    s.refresh();
    EXPECT_EQ(recorder.notified(),
              (std::vector<std::string>{"aUnCodeDeSecours", "fiches", "revealedValues", "families"}));
}

TEST_F(StepOrderTest, ASavedDraftClosesItsEditorThenTheListsReload) {
    VaultSession& s = unlockedSession();
    const Entry fiche = add({{EntryField::subject, "Banque"}});
    drafts::ouvrirLaFiche(s, fiche.id());
    s.brouillon()->setTexteLibre("Banque\nLogin : lea");
    SignalRecorder recorder(s);
    drafts::enregistrerLeBrouillon(s, Date(300));
    const auto& notified = recorder.notified();
    ASSERT_NE(position(notified, "brouillon"), -1);
    EXPECT_LT(position(notified, "brouillon"), position(notified, "fiches"));
    EXPECT_EQ(s.fiche(fiche.id())->value(EntryField::login), "lea");

    // Saved before attaching files, the draft stays open: the lists reload, the editor does not close.
    drafts::nouvelleFiche(s);
    s.brouillon()->setTexteLibre("Nouvelle");
    // Opening the new draft changes "brouillon" as well, so its notification has to be dropped
    // before checking that saving causes none.
    recorder.clear();
    ASSERT_TRUE(drafts::enregistrerAvantLesFichiersJoints(s, Date(301)));
    EXPECT_EQ(position(recorder.notified(), "brouillon"), -1);
    EXPECT_NE(position(recorder.notified(), "fiches"), -1);
}

}  // namespace
}  // namespace tirelo::test
