/*
 * Checks what a password analysis derives from an unlocked session: rows with reuse counts, texts
 * and differences of past versions, restoring, the trash, and an overview built by a worker. Tests
 * write entries straight into the vault, reload the session, then query the analysis functions by
 * entry id and version index. Most of these functions answer at once; the overview and the return
 * from the trash answer through a callback, so those tests wait for it. The session is the shared
 * state: locking it, revealing a password or replacing its store changes what the same query
 * gives.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Tirelo/session/BackgroundWork.h"
#include "Tirelo/session/EntriesListModel.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionAnalysis.h"
#include "Tirelo/session/VaultSessionEntries.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/session/SessionFixture.h"
#include "tests/support/session/SessionWaits.h"
#include "tests/support/session/WorkerGate.h"

namespace tirelo::test {
namespace {

// Eight bullets (U+2022) in UTF-8. The length is fixed: three-letter passwords such as "old" are
// expected to show as these eight signs, so the mask tells nothing of the real length.
const std::string mask =
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";

// Unlocks the session in its constructor, so a test body can store entries from its first line.
class AnalysisTest : public SessionFixture {
protected:
    AnalysisTest() { unlockedSession(); }

    // An entry written as it is, history included; the lists reloaded.
    Entry put(EntryFields fields, std::vector<EntryVersion> versions = {}, double updated = 0,
              std::optional<Uuid> family = std::nullopt) {
        // Counted before use, so the first entry gets 101 and a change date of 1001, the second
        // 102 and 1002: entries made later are newer unless the test gives its own date. An
        // `updated` of 0 means "use the default", so it can't ask for date 0.
        ++made_;
        Entry entry(Uuid::random(), std::move(fields), family, std::move(versions), std::nullopt,
                    Date(100 + made_), Date(updated ? updated : 1000 + made_), Date(100 + made_), false);
        // Saving goes to the vault directly, past the session, whose lists would stay as they were
        // without the refresh.
        session().vault()->saveEntry(entry);
        session().refresh();
        return entry;
    }
    static EntryVersion version(EntryFields fields, double at) {
        return EntryVersion(std::move(fields), Date(at));
    }

    // Takes the entry out of the trash and waits for the lists to follow.
    bool bringBack(const Uuid& id, Date at) {
        // The call reports through `done`; waiting here turns that into a plain return value. The
        // tests expect false for an unknown id and for a locked vault, with the reason left in the
        // session's error message.
        return now::awaited([&](std::function<void(bool)> done) {
            analysis::faireRevenirLaFiche(session(), id, at, std::move(done));
        });
    }

    // Keeps the order of the rows, which the sorting tests compare, and asks for the analysis anew
    // at each call, so it reflects the session as it stands.
    std::vector<Uuid> rowIDs() {
        std::vector<Uuid> out;
        for (const AnalyseDUnMotDePasse& row : analysis::analyseDesMotsDePasse(session()))
            out.push_back(row.ficheID);
        return out;
    }
    // A missing row is recorded as a failure without stopping the test: the empty row returned
    // lets the comparisons that follow still run.
    const AnalyseDUnMotDePasse row(const Uuid& id) {
        for (const AnalyseDUnMotDePasse& r : analysis::analyseDesMotsDePasse(session()))
            if (r.ficheID == id) return r;
        ADD_FAILURE() << "no row";
        return {};
    }

    // GoogleTest builds a new fixture object for each test, so the count and the default dates
    // start over every time.
    int made_ = 0;
};

TEST_F(AnalysisTest, ReuseCountsGoByCanonicalEquivalenceNotByBytesCaseOrSpaces) {
    // "é" precomposed and decomposed are one password; case and a trailing space are not.
    const Entry nfc = put({{EntryField::subject, "A"}, {EntryField::password, "caf\xC3\xA9"}});
    const Entry nfd = put({{EntryField::subject, "B"}, {EntryField::password, "cafe\xCC\x81"}});
    const Entry third = put({{EntryField::subject, "C"}, {EntryField::password, "caf\xC3\xA9"}});
    const Entry upper = put({{EntryField::subject, "D"}, {EntryField::password, "CAF\xC3\x89"}});
    const Entry spaced = put({{EntryField::subject, "E"}, {EntryField::password, "x"}});
    const Entry spaced2 = put({{EntryField::subject, "F"}, {EntryField::password, "x "}});
    // Blank, missing and trashed passwords neither have a row nor count.
    const Entry blank = put({{EntryField::subject, "G"}, {EntryField::password, "   "}});
    // Holds the shared password in its history only. Past values must not add to the reuse count
    // of the others.
    const Entry none =
        put({{EntryField::subject, "H"}}, {version({{EntryField::password, "caf\xC3\xA9"}}, 50)});
    const Entry trashed = put({{EntryField::subject, "I"}, {EntryField::password, "caf\xC3\xA9"}});
    // Trashed after being saved, then reloaded, so that the session no longer sees it as a current
    // entry.
    session().vault()->trashEntry(trashed.id(), Date(5000));
    session().refresh();

    EXPECT_EQ(row(nfc.id()).partageAvec, 2);
    EXPECT_EQ(row(nfd.id()).partageAvec, 2);
    EXPECT_EQ(row(third.id()).partageAvec, 2);
    EXPECT_EQ(row(upper.id()).partageAvec, 0);
    EXPECT_EQ(row(spaced.id()).partageAvec, 0);
    EXPECT_EQ(row(spaced2.id()).partageAvec, 0);
    const std::vector<Uuid> ids = rowIDs();
    EXPECT_EQ(ids.size(), 6u);
    for (const Uuid& absent : {blank.id(), none.id(), trashed.id()})
        EXPECT_EQ(std::count(ids.begin(), ids.end(), absent), 0);
}

TEST_F(AnalysisTest, RowsNewestChangeFirstAndPathsAndVersionsNewestFirstWithTheirRang) {
    const Family family = session().vault()->createFamily("Banque");
    session().refresh();
    // Versions are given oldest first, and their index here is the rang: "v0" is 0, the login
    // alone 1, the spaces 2, the empty text 3. The rang is taken before unsuitable versions are
    // dropped, so it still designates the right version in the entry's history.
    const Entry a =
        put({{EntryField::subject, "Compte"}, {EntryField::password, "p1"}},
            {version({{EntryField::password, "v0"}}, 10), version({{EntryField::login, "l"}}, 11),
             version({{EntryField::password, "   "}}, 12), version({{EntryField::password, ""}}, 13)},
            2000, family.id);
    // Has neither subject nor login, to reach the last fallback of the path.
    const Entry b = put({{EntryField::password, "p2"}}, {}, 2000);
    const Entry c = put({{EntryField::login, "lea"}, {EntryField::password, "p3"}}, {}, 3000);
    // Equal dates keep the list order (a before b); the latest change first.
    EXPECT_EQ(rowIDs(), (std::vector<Uuid>{c.id(), a.id(), b.id()}));
    const AnalyseDUnMotDePasse ra = row(a.id());
    // The path is the family and the subject joined by "›"; without a subject the login stands in,
    // and without either an em dash.
    EXPECT_EQ(ra.chemin, "Banque \xE2\x80\xBA Compte");
    EXPECT_EQ(row(b.id()).chemin, "\xE2\x80\x94");
    EXPECT_EQ(row(c.id()).chemin, "lea");
    // Spaces only are kept, the empty text and the missing password are not: v3 and v1 (rang 2, 0).
    ASSERT_EQ(ra.versions.size(), 2u);
    // Unlike a current password made of spaces, which gets no row, a past one does count as a
    // version.
    EXPECT_EQ(ra.versions[0].rang, 2);
    EXPECT_EQ(ra.versions[1].rang, 0);
    // GoogleTest prints values through this operator when a comparison fails, so the output must
    // give the number of versions and not the old password.
    std::ostringstream printed;
    printed << ra;
    EXPECT_EQ(printed.str().find("v0"), std::string::npos);
    EXPECT_NE(printed.str().find("versions: 2)"), std::string::npos);
}

// The sheet's overview, made by a worker from the store, says what the rows say, and the trash.
TEST_F(AnalysisTest, TheOverviewOffTheEventLoopIsTheRowsAndTheTrash) {
    // The worker's answer is delivered through the event loop, so one must exist before the work
    // starts.
    now::ensureEventLoop();
    const Family family = session().vault()->createFamily("Banque");
    session().refresh();
    const Entry a = put({{EntryField::subject, "Compte"}, {EntryField::password, "p1"}},
                        {version({{EntryField::password, "v0"}}, 10), version({{EntryField::login, "l"}}, 11),
                         version({{EntryField::password, "v2"}}, 12)},
                        2000, family.id);
    // Same password as the first entry and the same date, so the overview has both a reuse count
    // and a tie in dates to settle as the rows do.
    put({{EntryField::password, "p1"}}, {}, 2000);
    // Dated between the 3000 and 2000 entries: if it were wrongly kept, it would take index 1,
    // where "Compte" is expected below.
    put({{EntryField::login, "sans mot de passe"}}, {}, 2500);
    put({{EntryField::login, "lea"}, {EntryField::password, "p3"}}, {}, 3000);
    // Shares "p1" too, but goes to the trash: it must appear there and leave the reuse counts
    // alone.
    const Entry gone = put({{EntryField::subject, "Ancien"}, {EntryField::password, "p1"}});
    entries::supprimerLaFiche(session(), gone.id(), Date(5000));

    std::optional<analysis::Overview> overview;
    // True means that the work has started, not that it is done; the overview comes later through
    // the callback.
    ASSERT_TRUE(
        analysis::computeOverview(session(), [&](std::optional<analysis::Overview> o) { overview = o; }));
    EXPECT_TRUE(analysis::computingOverview(session()));
    ASSERT_TRUE(waitUntil([&] { return overview.has_value(); }));
    // By the time the answer is seen, the session no longer holds the work.
    EXPECT_FALSE(session().travail());
    const std::vector<AnalyseDUnMotDePasse> rows = analysis::analyseDesMotsDePasse(session());
    // Fatal on a mismatch, because the loop uses the row index to reach into the cards.
    ASSERT_EQ(overview->cartes.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const analysis::Card& card = overview->cartes[i];
        EXPECT_EQ(card.ficheID, rows[i].ficheID);
        EXPECT_EQ(card.chemin, rows[i].chemin);
        EXPECT_EQ(card.saisiLe, rows[i].saisiLe);
        EXPECT_EQ(card.changeLe, rows[i].changeLe);
        EXPECT_EQ(card.partageAvec, rows[i].partageAvec);
        // `rangs` and `changements` run in parallel: position k in both describes the row's
        // version k.
        ASSERT_EQ(card.rangs.size(), rows[i].versions.size());
        for (std::size_t k = 0; k < card.rangs.size(); ++k) {
            EXPECT_EQ(card.rangs[k], rows[i].versions[k].rang);
            EXPECT_EQ(card.changements[k], rows[i].versions[k].version.changedAt);
        }
    }
    EXPECT_EQ(overview->cartes[1].chemin, "Banque \xE2\x80\xBA Compte");
    EXPECT_EQ(overview->cartes[1].ficheID, a.id());
    ASSERT_EQ(overview->corbeille.size(), 1u);
    EXPECT_EQ(overview->corbeille[0].id, gone.id());
    EXPECT_EQ(overview->corbeille[0].titre, "Ancien");
    EXPECT_EQ(overview->corbeille[0].supprimeeLe, Date(5000));
    EXPECT_FALSE(session().errorMessage());
}

// A result overtaken by a change of the store, or stopped or locked before it is handed over
// (the worker still reading, or already returned with the whole overview), does not apply; a
// locked vault or another work running starts nothing.
TEST_F(AnalysisTest, TheOverviewAppliesOnlyWhileTheSessionHolds) {
    now::ensureEventLoop();
    put({{EntryField::password, "p1"}});
    // Empty answers are stored too, which tells "answered with nothing" from "never answered".
    std::vector<std::optional<analysis::Overview>> answers;
    const auto record = [&](std::optional<analysis::Overview> o) { answers.push_back(std::move(o)); };
    enum class Change { storeReplaced, stopped, locked };
    const auto make = [this](Change change) {
        switch (change) {
            // A new generation makes the running work's result belong to a store that has been
            // replaced.
            case Change::storeReplaced: return session().setStoreGeneration(session().storeGeneration() + 1);
            case Change::stopped: return analysis::stopOverview(session());
            case Change::locked: return access::lock(session(), true);
        }
    };
    const struct {
        const char* name;
        Change change;
        bool whileReading;  // else between the worker's return and the delivery
    } cases[] = {
        {"store replaced", Change::storeReplaced, true},
        {"store replaced once returned", Change::storeReplaced, false},
        {"stopped", Change::stopped, true},
        {"stopped once returned", Change::stopped, false},
        {"locked", Change::locked, true},
        {"locked once returned", Change::locked, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The locking cases leave the vault locked, and the overview refuses to start then, so the
        // next case has to unlock first.
        if (session().stage() != VaultSession::Stage::unlocked) {
            ASSERT_TRUE(now::unlock(session(), password));
        }
        answers.clear();
        WorkerGate gate;
        // Set before the work starts; afterwards the worker might already have passed the point
        // where it should be held.
        if (c.whileReading) spy->beforeCall(StoreOperation::loadLines, 1, gate.arret());
        ASSERT_TRUE(analysis::computeOverview(session(), record));
        // Acts in the gap between the worker's return and the delivery, when a complete overview
        // exists but has not been handed over. In the reading cases it changes nothing and merely
        // shows that the worker did return.
        AtTheWorkersReturn atReturn(session().travail().get(), [&] {
            if (!c.whileReading) make(c.change);
        });
        if (c.whileReading) {
            // The change must come while the worker is held, and the gate must open after it, or
            // the work would never end.
            ASSERT_TRUE(waitUntil([&] { return gate.atteinte(); }));
            make(c.change);
            gate.ouvrir();
        }
        // Waits for the end of the work as well as for the answer: a lock asked meanwhile takes
        // effect only then, and the gate must outlive the worker that uses it.
        ASSERT_TRUE(waitUntil([&] { return !answers.empty() && !session().travail(); }));
        EXPECT_TRUE(atReturn.ran());
        // An overtaken work still answers, exactly once and with nothing, so a caller waiting for
        // it is released.
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_FALSE(answers[0]);
        // A lock asked meanwhile follows the end.
        EXPECT_EQ(session().stage(),
                  c.change == Change::locked ? VaultSession::Stage::locked : VaultSession::Stage::unlocked);
    }
    ASSERT_TRUE(now::unlock(session(), password));
    answers.clear();
    ASSERT_TRUE(analysis::computeOverview(session(), record));
    // Refused while the first is running, and a refusal doesn't call the callback: one answer in
    // total is expected further down.
    EXPECT_FALSE(analysis::computeOverview(session(), record));
    ASSERT_TRUE(waitUntil([&] { return !session().travail(); }));
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_FALSE(session().errorMessage());
    access::lock(session(), true);
    EXPECT_FALSE(analysis::computeOverview(session(), record));
}

TEST_F(AnalysisTest, VersionTextsMaskThePasswordUntilThatVersionIsRevealed) {
    // The current subject has spaces around it, which the displayed text is expected to drop; the
    // versions differ in their fields to show that absent ones get no line.
    const Entry e = put(
        {{EntryField::subject, " Courriel "}, {EntryField::login, "lea"}, {EntryField::password, "now"}},
        {version({{EntryField::subject, "Courriel"}, {EntryField::password, "old"}}, 10),
         version({{EntryField::subject, "Courriel"}, {EntryField::url, "u"}, {EntryField::password, "mid"}},
                 11)});
    VaultSession& s = session();
    EXPECT_EQ(analysis::texteDeLaVersion(s, 0, e.id()), "Courriel\nMot de passe : " + mask);
    // The index names the version whose password is shown; `std::nullopt` names the current one.
    // Revelations are held separately, so showing version 0 leaves version 1 masked.
    revelations::basculerLaRevelation(s, e.id(), 0, "old");
    EXPECT_EQ(analysis::texteDeLaVersion(s, 0, e.id()), "Courriel\nMot de passe : old");
    // After version 0 comes version 1, revealed by its own record only.
    EXPECT_EQ(analysis::texteApresLaVersion(s, 0, e.id()), "Courriel\nURL : u\nMot de passe : " + mask);
    // The current password revealed shows after the last version, and nowhere in the versions.
    revelations::basculerLaRevelation(s, e.id(), std::nullopt, "now");
    EXPECT_EQ(analysis::texteApresLaVersion(s, 1, e.id()), "Courriel\nLogin : lea\nMot de passe : now");
    EXPECT_EQ(analysis::texteDeLaVersion(s, 1, e.id()), "Courriel\nURL : u\nMot de passe : " + mask);
    // The last version has no successor in the history; what follows it is the entry's current
    // state.
    EXPECT_EQ(analysis::versionSuivante(s, 0, e.id()), 1);
    EXPECT_EQ(analysis::versionSuivante(s, 1, e.id()), std::nullopt);
    // Outside the history, or an unknown entry: nothing; locked: nothing.
    EXPECT_EQ(analysis::texteDeLaVersion(s, 2, e.id()), "");
    EXPECT_EQ(analysis::texteDeLaVersion(s, 0, Uuid::random()), "");
    access::lock(s, false);
    EXPECT_EQ(analysis::texteApresLaVersion(s, 0, e.id()), "");
    // Queries that find nothing stay silent, unlike restoring or bringing back, which set an error
    // message.
    EXPECT_FALSE(s.errorMessage());
}

TEST_F(AnalysisTest, ChangesAndTheirDisplayedSides) {
    // Both versions hold the same fields, and the current state adds a login, changes the password
    // and drops the comment. So one comparison gives no change and the other gives one of each
    // kind.
    const Entry e = put(
        {{EntryField::subject, "S"}, {EntryField::login, "lea"}, {EntryField::password, "now"}},
        {version({{EntryField::subject, "S"}, {EntryField::password, "old"}, {EntryField::comment, "c"}}, 10),
         version({{EntryField::subject, "S"}, {EntryField::password, "old"}, {EntryField::comment, "c"}},
                 11)});
    VaultSession& s = session();
    EXPECT_TRUE(analysis::changementsDeVersion(s, 0, e.id()).empty());
    // Compares a version with the state that follows it: version 1 is the last, so its other side
    // is the current entry.
    const std::vector<ChangementDUnChamp> changes = analysis::changementsDeVersion(s, 1, e.id());
    ASSERT_EQ(changes.size(), 3u);
    // The two flags mark a field that appeared and one that disappeared; both are false for a
    // changed value. The password's sides come masked in the change itself, even though the values
    // differ.
    EXPECT_EQ(changes[0], (ChangementDUnChamp{EntryField::login, "", "lea", true, false}));
    EXPECT_EQ(changes[1], (ChangementDUnChamp{EntryField::password, mask, mask, false, false}));
    EXPECT_EQ(changes[2], (ChangementDUnChamp{EntryField::comment, "c", "", false, true}));
    EXPECT_EQ(analysis::avantDuChangement(s, changes[1], 1, e.id()), mask);
    EXPECT_EQ(analysis::apresDuChangement(s, changes[1], 1, e.id()), mask);
    // The two sides depend on two revelations: "before" on version 1, "after" on the current
    // password, as version 1 is the last.
    revelations::basculerLaRevelation(s, e.id(), 1, "old");
    revelations::basculerLaRevelation(s, e.id(), std::nullopt, "now");
    EXPECT_EQ(analysis::avantDuChangement(s, changes[1], 1, e.id()), "old");
    EXPECT_EQ(analysis::apresDuChangement(s, changes[1], 1, e.id()), "now");
    // The copy buttons' clear values.
    EXPECT_EQ(analysis::valeurDeLaVersion(s, EntryField::password, 0, e.id()), "old");
    EXPECT_EQ(analysis::valeurApresLaVersion(s, EntryField::password, 0, e.id()), "old");
    EXPECT_EQ(analysis::valeurApresLaVersion(s, EntryField::password, 1, e.id()), "now");
    EXPECT_EQ(analysis::valeurDeLaVersion(s, EntryField::login, 0, e.id()), "");
    // An index past the history falls back to the current entry, the only state here with a login,
    // whereas the text of such a version is empty.
    EXPECT_EQ(analysis::valeurDeLaVersion(s, EntryField::login, 7, e.id()), "lea");
    EXPECT_TRUE(analysis::changementsDeVersion(s, -1, e.id()).empty());
}

TEST_F(AnalysisTest, RestoringAVersionThenBringingAnEntryBackReloadTheLists) {
    const Entry e = put({{EntryField::subject, "S"}, {EntryField::password, "now"}},
                        {version({{EntryField::subject, "S"}, {EntryField::password, "old"}}, 10)});
    VaultSession& s = session();
    clock.moment = Date(9000);
    // Puts "old" back as the current password and appends the replaced state, so the history goes
    // from [old] to [old, now].
    analysis::restaurerLaVersion(s, e.id(), 0, Date(9000));
    EXPECT_FALSE(s.errorMessage());
    ASSERT_TRUE(s.fiche(e.id()));
    EXPECT_EQ(s.fiche(e.id())->value(EntryField::password), "old");
    const AnalyseDUnMotDePasse r = row(e.id());
    // The replaced state joins the end: the older version keeps its rang.
    ASSERT_EQ(r.versions.size(), 2u);
    EXPECT_EQ(r.versions[0].rang, 1);
    EXPECT_EQ(r.versions[1].rang, 0);
    EXPECT_EQ(r.changeLe, Date(9000));
    // The same version again saves nothing.
    analysis::restaurerLaVersion(s, e.id(), 0, Date(9500));
    EXPECT_EQ(s.fiche(e.id())->versions.size(), 2u);

    // An index outside the history is reported with the same message as an entry that no longer
    // exists.
    analysis::restaurerLaVersion(s, e.id(), 5, Date(9600));
    EXPECT_EQ(s.errorMessage(), "Cette fiche n'existe plus.");

    entries::supprimerLaFiche(s, e.id(), Date(9700));
    EXPECT_TRUE(analysis::analyseDesMotsDePasse(s).empty());
    ASSERT_EQ(analysis::fichesSupprimees(s).size(), 1u);
    EXPECT_TRUE(bringBack(e.id(), Date(9800)));
    // The message left by the failed restore is gone once later actions succeed.
    EXPECT_FALSE(s.errorMessage());
    EXPECT_TRUE(analysis::fichesSupprimees(s).empty());
    EXPECT_EQ(rowIDs(), std::vector<Uuid>{e.id()});

    EXPECT_FALSE(bringBack(Uuid::random(), Date(9900)));
    EXPECT_EQ(s.errorMessage(), "Cette fiche n'existe plus.");
    access::lock(s, false);
    // Locked, the session gives the lock as the reason, although the entry and the version both
    // exist.
    analysis::restaurerLaVersion(s, e.id(), 0, Date(10000));
    EXPECT_EQ(s.errorMessage(), "Le tirelo est verrouillé.");
    EXPECT_FALSE(bringBack(e.id(), Date(10000)));
    EXPECT_EQ(s.errorMessage(), "Le tirelo est verrouillé.");
    EXPECT_TRUE(analysis::analyseDesMotsDePasse(s).empty());
}

// The list taken from the worker sorts and filters as one read on the main thread does.
TEST_F(AnalysisTest, AnEntryBroughtBackTakesItsPlaceInTheSortedAndFilteredList) {
    VaultSession& s = session();
    // Stored in the order Banque, Cantine, Assurance with rising dates, so the expected
    // alphabetical order can't come from creation or date.
    const Entry b = put({{EntryField::subject, "Banque"}, {EntryField::login, "marie"}});
    const Entry c = put({{EntryField::subject, "Cantine"}, {EntryField::login, "paul"}});
    const Entry a = put({{EntryField::subject, "Assurance"}, {EntryField::login, "marie.dupont"}});
    entries::supprimerLaFiche(s, a.id(), Date(9000));
    // Built while the entry is in the trash, so the model has to follow its return instead of
    // reading it at the start.
    EntriesListModel model(s);
    ASSERT_EQ(entries::fichesAffichees(s), (std::vector{b.id(), c.id()}));
    ASSERT_TRUE(bringBack(a.id(), Date(9100)));
    EXPECT_EQ(entries::fichesAffichees(s), (std::vector{a.id(), b.id(), c.id()}));
    EXPECT_EQ(model.rowOf(a.id()), 0);
    // Matches within the login: "marie" and "marie.dupont" stay, "paul" goes. The descending order
    // then applies to what the filter kept.
    s.setQuery("marie");
    EXPECT_EQ(entries::fichesAffichees(s), (std::vector{a.id(), b.id()}));
    s.setTriDescendant(true);
    EXPECT_EQ(entries::fichesAffichees(s), (std::vector{b.id(), a.id()}));
    EXPECT_EQ(model.rowOf(a.id()), 1);
}

TEST_F(AnalysisTest, TogglingACardNotifiesOnce) {
    VaultSession& s = session();
    // No entry has this id: the set of unfolded cards keeps ids without checking them against the
    // vault.
    const Uuid id = Uuid::random();
    // Must exist before the first toggle to count it: opening and closing give one notification
    // each, hence 2.
    SignalRecorder recorder(s);
    analysis::basculerLeDepliage(s, id);
    EXPECT_TRUE(s.secretsDeplies().contains(id));
    analysis::basculerLeDepliage(s, id);
    EXPECT_FALSE(s.secretsDeplies().contains(id));
    EXPECT_EQ(recorder.count("secretsDeplies"), 2);
}

// Needs no session, hence no fixture. `employeA` takes the number of other entries, as in
// `partageAvec`, and states the total: 1 other makes 2 places. Singular forms have their own
// wording, with "Une" in place of a digit for previous values.
TEST(AnalysisTexts, CountsInWords) {
    struct Row {
        std::string got, want;
    };
    for (const Row& r : std::vector<Row>{{messages::fichesSupprimees(1), "1 fiche supprimée"},
                                         {messages::fichesSupprimees(3), "3 fiches supprimées"},
                                         {messages::employeA(1), "employé à 2 endroits"},
                                         {messages::employeA(2), "employé à 3 endroits"},
                                         {messages::valeursPrecedentes(1), "Une valeur précédente"},
                                         {messages::valeursPrecedentes(12), "12 valeurs précédentes"}})
        EXPECT_EQ(r.got, r.want);
}

}  // namespace
}  // namespace tirelo::test
