/*
 * Drives the analysis pane and its sheet through their real widgets, over a session filled by each
 * test, then checks labels, buttons, the pasteboard and the session's own state. The first fixture
 * opens the pane and lets the event loop settle, so the rows are in place before a test looks at
 * them. The second fixture builds the whole sheet and can stop the background worker at a gate, to
 * look at the pane while it computes and to close or lock in the middle of the work. There the
 * gate has to be armed before the sheet is built and opened before the work can end.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "Tirelo/session/BackgroundWork.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionAnalysis.h"
#include "Tirelo/views/AnalysePane.h"
#include "Tirelo/views/ViewKit.h"
#include "tests/app/views/AnalysisViewsFixture.h"
#include "tests/support/session/WorkerGate.h"

namespace tirelo::test {
namespace {

// The same mask is expected for "v1" and for "now", so its length says nothing of the password's.
const QString mask = QString::fromUtf8(
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");

class AnalysePaneTest : public AnalysisViewsFixture {
protected:
    // Settling is part of opening: the rows come from a background worker, so a pane looked at
    // straight after its construction would still be computing.
    AnalysePane* open() {
        pane = keep(new AnalysePane(session(), clipboard));
        settle();
        return pane;
    }
    // In the list the history button is only a rectangle, not a widget, so the click goes to the
    // viewport at its centre. An entry without history gives an empty rectangle and fails here;
    // the assertion leaves this helper only, and the calling test goes on.
    void clickHistory(const Uuid& id) {
        const QRect button = pane->boutonDHistoire(id);
        ASSERT_FALSE(button.isEmpty());
        QTest::mouseClick(pane->liste()->viewport(), Qt::LeftButton, {}, button.center());
        settle();
    }
    // Null when no entry is expanded. Ask for it again after each change of expansion rather than
    // keep the pointer.
    QWidget* card() { return pane->carteDepliee(); }
    QString r(std::int64_t rang) { return QString::number(rang); }

    // Null until open() or openHeld() has run, and card() dereferences it.
    AnalysePane* pane = nullptr;
};

TEST_F(AnalysePaneTest, NothingToShowThenOnlyTheTrash) {
    open();
    EXPECT_TRUE(child<QLabel>(pane, "aucunMotDePasse")->isVisible());
    EXPECT_FALSE(pane->liste()->isVisible());

    // With a subject and no password this entry never makes a card, so once deleted it can appear
    // only in the trash.
    const Entry gone = put({{EntryField::subject, "Ancien"}});
    entries::supprimerLaFiche(session(), gone.id(), Date(5000));
    settle();
    EXPECT_FALSE(child<QLabel>(pane, "aucunMotDePasse")->isVisible());
    EXPECT_TRUE(pane->cartes().empty());
    QLabel* heading = child<QLabel>(pane, "titreCorbeille");
    ASSERT_TRUE(heading);
    EXPECT_EQ(text(heading->text()), "1 fiche supprimée");

    // "Restaurer" acts at once; the section goes with its last line.
    child<QPushButton>(pane, QStringLiteral("restaurer-") + QString::fromStdString(gone.id().uuidString()))
        ->click();
    settle();
    EXPECT_FALSE(session().fiche(gone.id())->deletedAt);
    EXPECT_TRUE(pane->corbeille().empty());
    // The restored entry is alive but has no password, so the pane is back to the message it
    // opened with.
    EXPECT_TRUE(child<QLabel>(pane, "aucunMotDePasse")->isVisible());
}

TEST_F(AnalysePaneTest, OneCardExpandedAtATimeWithBadgesOfTheWholeHistory) {
    // Badges number versions by their place in the whole history, oldest first. Here index 1 has
    // no password: indexes 0 and 2 show "v1" and "v3", "v2" is skipped rather than reused, and the
    // tooltip counts 2 earlier values, not 3.
    const Entry a =
        put({{EntryField::subject, "A"}, {EntryField::password, "pa"}},
            {version({{EntryField::password, "a0"}}, 10), version({{EntryField::subject, "A"}}, 11),
             version({{EntryField::password, "a2"}}, 12)});
    // Shares "pa" with the first entry, which gives the "2 endroits" expected on that card.
    const Entry b = put({{EntryField::subject, "B"}, {EntryField::password, "pa"}},
                        {version({{EntryField::password, "b0"}}, 10)});
    const Entry c = put({{EntryField::subject, "C"}, {EntryField::password, "pc"}});
    open();
    ASSERT_EQ(pane->cartes().size(), 3u);
    // No history: no button.
    EXPECT_TRUE(pane->boutonDHistoire(c.id()).isEmpty());

    clickHistory(a.id());
    EXPECT_EQ(pane->deplie(), a.id());
    ASSERT_TRUE(card());
    EXPECT_EQ(text(child<QLabel>(card(), "badge-2")->text()), "v3");
    EXPECT_EQ(text(child<QLabel>(card(), "badge-0")->text()), "v1");
    EXPECT_FALSE(card()->findChild<QLabel*>(QStringLiteral("badge-1")));
    EXPECT_EQ(text(child<QLabel>(card(), "emploi")->text()).find("employé à 2 endroits") != std::string::npos,
              true);
    EXPECT_EQ(text(child<QToolButton>(card(), "historique")->toolTip()), "2 valeurs précédentes");

    // Clicked while the first card is still expanded. This entry has a single version, so a
    // "badge-2" found now would be left over from the other card.
    clickHistory(b.id());
    EXPECT_EQ(pane->deplie(), b.id());
    EXPECT_FALSE(card()->findChild<QLabel*>(QStringLiteral("badge-2")));
    // Inside the expanded card the history button is a real widget, and clicking it again
    // collapses the card.
    child<QToolButton>(card(), "historique")->click();
    settle();
    EXPECT_FALSE(pane->deplie());
    EXPECT_FALSE(card());
}

TEST_F(AnalysePaneTest, ChangeLinesEmptySidesAndIdenticalVersions) {
    // Each version is compared with the one after it, and the newest with the current entry.
    // Versions 0 and 1 are equal, so 0 reports no change; from version 1 to now the login appears
    // and the comment goes.
    const Entry e = put(
        {{EntryField::subject, "S"}, {EntryField::login, "lea"}, {EntryField::password, "now"}},
        {version({{EntryField::subject, "S"}, {EntryField::password, "old"}, {EntryField::comment, "c"}}, 10),
         version({{EntryField::subject, "S"}, {EntryField::password, "old"}, {EntryField::comment, "c"}},
                 11)});
    open();
    pane->basculerLHistorique(e.id());
    settle();
    ASSERT_TRUE(card());
    EXPECT_TRUE(child<QLabel>(card(), "aucunChangement-0"));
    // The login was empty: "(vide)" and no copy button before, its value and a copy button after.
    QWidget* loginBefore = child<QWidget>(card(), "avant-1-login");
    EXPECT_EQ(text(loginBefore->findChild<QLabel*>()->text()), "(vide)");
    EXPECT_FALSE(card()->findChild<QToolButton*>(QStringLiteral("copierAvant-1-login")));
    EXPECT_TRUE(card()->findChild<QToolButton*>(QStringLiteral("copierApres-1-login")));
    // A missing value reads differently by side: "(vide)" before the change, "(retiré)" after it.
    // Neither has anything to copy.
    EXPECT_EQ(text(child<QWidget>(card(), "apres-1-comment")->findChild<QLabel*>()->text()), "(retiré)");
    EXPECT_FALSE(card()->findChild<QToolButton*>(QStringLiteral("copierApres-1-comment")));
}

TEST_F(AnalysePaneTest, RevealsAreTheSessionsAndCopiesTakeTheRealValue) {
    const Entry e =
        put({{EntryField::subject, "S"}, {EntryField::password, "now"}},
            {version({{EntryField::password, "v0"}}, 10), version({{EntryField::password, "v1"}}, 11)});
    open();
    pane->basculerLHistorique(e.id());
    settle();
    // These pointers are used across all the clicks below, so a reveal has to change the texts in
    // place: rebuilding the card would leave them dangling.
    QPushButton* before1 = child<QPushButton>(card(), "revelerAvant-1");
    QPushButton* after1 = child<QPushButton>(card(), "revelerApres-1");
    QPushButton* after0 = child<QPushButton>(card(), "revelerApres-0");
    EXPECT_EQ(before1->text(), mask);
    EXPECT_EQ(after1->text(), mask);

    // The copy takes the password while the mask is shown.
    child<QToolButton>(card(), "copierAvant-1-password")->click();
    ASSERT_EQ(pasteboard->written.size(), 1u);
    EXPECT_EQ(pasteboard->written.back(), "v1");

    // The earlier value of v2 is the later value of v1: one reveal.
    before1->click();
    EXPECT_EQ(text(before1->text()), "v1");
    EXPECT_EQ(text(after0->text()), "v1");
    // The later value of the newest version is the current password, the card's reveal.
    after1->click();
    EXPECT_EQ(text(after1->text()), "now");
    // No version index stands for the current entry, as opposed to a value of its history.
    EXPECT_TRUE(session().revealedValues().contains(RevealedValue{e.id(), std::nullopt, "now"}));
    // Toggled through the session, without touching the button: the text must follow the session's
    // set, not a state of its own.
    revelations::basculerLaRevelation(session(), e.id(), std::nullopt, "now");
    EXPECT_EQ(after1->text(), mask);
}

TEST_F(AnalysePaneTest, RestoringAsksFirstAndKeepsTheCardExpanded) {
    const Entry e = put({{EntryField::subject, "S"}, {EntryField::password, "now"}},
                        {version({{EntryField::subject, "S"}, {EntryField::password, "old"}}, 10)});
    open();
    pane->basculerLHistorique(e.id());
    settle();
    child<QPushButton>(card(), "revenir-0")->click();
    ASSERT_TRUE(pane->aRestaurer());
    // The request is identified by the entry and the index of the version to go back to.
    EXPECT_EQ(pane->aRestaurer()->id(), e.id().uuidString() + "-0");
    QMessageBox* box = pane->confirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(text(box->text()), "Revenir à cette valeur ?");
    child<QPushButton>(box, "annuler")->click();
    settle();
    // Cancelling has to drop the request as well as leave the password alone.
    EXPECT_FALSE(pane->aRestaurer());
    EXPECT_EQ(session().fiche(e.id())->value(EntryField::password), "now");

    clock.moment = Date(9000);
    child<QPushButton>(card(), "revenir-0")->click();
    child<QPushButton>(pane->confirmation(), "revenirACetteValeur")->click();
    settle();
    EXPECT_EQ(session().fiche(e.id())->value(EntryField::password), "old");
    EXPECT_EQ(pane->deplie(), e.id());
    ASSERT_TRUE(card());
    // The replaced state is the newest version now.
    EXPECT_EQ(text(child<QLabel>(card(), "badge-1")->text()), "v2");
}

// The rows are computed by a worker that reads the vault: held here at its listing, so that
// what the sheet shows meanwhile can be looked at.
class AnalyseSheetWhileComputingTest : public AnalysePaneTest {
protected:
    // Runs before the base fixture is torn down, so the session still exists when the sheet is
    // deleted. The gate opens first, for a test that failed early may have left the worker waiting
    // there. After a close the pointer is already null, and deleting null does nothing.
    ~AnalyseSheetWhileComputingTest() override {
        gate.ouvrir();
        delete held.data();
    }
    // The gate is set before the sheet is built, because construction starts the work. Nothing
    // settles here, so the caller sees the sheet before the event loop has turned.
    void openHeld() {
        put({{EntryField::subject, "A"}, {EntryField::password, "pa"}});
        put({{EntryField::subject, "B"}, {EntryField::password, "pa"}});
        spy->beforeCall(StoreOperation::loadLines, 1, gate.arret());
        session().setIsAnalyseOpen(true);
        held = new AnalyseSheet(session(), clipboard);
        held->resize(720, 600);
        held->show();
        pane = held->pane();
    }
    // The empty message must be hidden too: while the rows are unknown, the pane can't claim that
    // there are no passwords.
    bool busy() const {
        return held->findChild<QProgressBar*>(QStringLiteral("calculEnCours"))->isVisible() &&
               !pane->liste()->isVisible() &&
               !held->findChild<QLabel*>(QStringLiteral("aucunMotDePasse"))->isVisible();
    }
    // "Fermer", then what the root does once the flag is down; or a lock. Either stops the work,
    // and nothing it made is shown.
    void stopWhileHeld(bool lock) {
        openHeld();
        ASSERT_TRUE(waitUntil([&] { return gate.atteinte(); }));
        // Holding a share keeps the work readable after the session lets go of it.
        const std::shared_ptr<BackgroundWork> work = session().travail();
        ASSERT_TRUE(work);
        if (lock) {
            access::lock(session(), true);
        } else {
            child<QPushButton>(held, "fermer")->click();
            EXPECT_FALSE(session().isAnalyseOpen());
            views::closeSilenced(held);
        }
        // Read while the worker is still held: the request is made at once, but the work ends only
        // after the gate opens.
        EXPECT_TRUE(work->cancelRequested());
        gate.ouvrir();
        ASSERT_TRUE(waitUntil([&] { return !session().travail(); }));
        settle();
        if (lock) {
            // The lock followed the work's end.
            EXPECT_EQ(session().stage(), VaultSession::Stage::locked);
            EXPECT_FALSE(session().isAnalyseOpen());
            // A lock leaves the sheet object to its owner, here the fixture, whereas closing
            // destroys it.
            ASSERT_TRUE(held);
            EXPECT_TRUE(pane->cartes().empty());
            EXPECT_FALSE(pane->enCalcul());
        } else {
            EXPECT_FALSE(held);
            // The session is free again and said nothing.
            EXPECT_FALSE(session().errorMessage());
            EXPECT_EQ(session().stage(), VaultSession::Stage::unlocked);
        }
    }

    WorkerGate gate;
    // Becomes null by itself when the sheet is destroyed, which is how a close is checked.
    QPointer<AnalyseSheet> held;
};

TEST_F(AnalyseSheetWhileComputingTest, BusyAtOnceThenTheRows) {
    openHeld();
    // Before any turn of the event loop.
    EXPECT_TRUE(busy());
    ASSERT_TRUE(waitUntil([&] { return gate.atteinte(); }));
    // The loop turns while the worker waits.
    ::tirelo::test::settle(50);
    EXPECT_TRUE(busy());
    EXPECT_TRUE(pane->enCalcul());
    gate.ouvrir();
    settle();
    EXPECT_FALSE(pane->enCalcul());
    EXPECT_FALSE(held->findChild<QProgressBar*>(QStringLiteral("calculEnCours"))->isVisible());
    EXPECT_TRUE(pane->liste()->isVisible());
    ASSERT_EQ(pane->cartes().size(), 2u);
    // Counts the other entries with the same password, not the entry itself: two entries with "pa"
    // give 1.
    EXPECT_EQ(pane->cartes()[0].partageAvec, 1);
}

TEST_F(AnalyseSheetWhileComputingTest, ClosingStopsTheWork) { stopWhileHeld(false); }

TEST_F(AnalyseSheetWhileComputingTest, LockingStopsTheWork) { stopWhileHeld(true); }

// A lock asked once the worker has returned with the rows, before they are handed over: the
// sheet never lays them out, and the lock follows.
TEST_F(AnalyseSheetWhileComputingTest, ALockAtTheWorkersReturnShowsNoRow) {
    put({{EntryField::subject, "A"}, {EntryField::password, "pa"}});
    put({{EntryField::subject, "B"}, {EntryField::password, "pb"}});
    session().setIsAnalyseOpen(true);
    held = new AnalyseSheet(session(), clipboard);
    pane = held->pane();
    // The work exists as soon as the sheet is built, so the hooks below must be in place before
    // the event loop turns.
    ASSERT_TRUE(session().travail());
    std::vector<int> rowsLaidOut;
    // Records the row count at every reset, since rows shown for a moment and then removed would
    // escape the final check on the cards.
    QObject::connect(pane->liste()->model(), &QAbstractItemModel::modelReset, pane,
                     [&] { rowsLaidOut.push_back(pane->liste()->model()->rowCount()); });
    AtTheWorkersReturn atReturn(session().travail().get(), [&] { access::lock(session(), true); });
    held->resize(720, 600);
    held->show();
    settle();
    EXPECT_TRUE(atReturn.ran());
    EXPECT_EQ(session().stage(), VaultSession::Stage::locked);
    EXPECT_TRUE(pane->cartes().empty());
    EXPECT_FALSE(pane->enCalcul());
    // The list may be empty, if the model was never reset; that passes as well.
    for (int rows : rowsLaidOut) EXPECT_EQ(rows, 0);
}

// The button only lowers the flag, and does so within the click, with no need to settle.
TEST_F(AnalysePaneTest, TheSheetsCloseButtonClearsTheFlag) {
    session().setIsAnalyseOpen(true);
    auto* sheet = keep(new AnalyseSheet(session(), clipboard));
    child<QPushButton>(sheet, "fermer")->click();
    EXPECT_FALSE(session().isAnalyseOpen());
}

}  // namespace
}  // namespace tirelo::test
