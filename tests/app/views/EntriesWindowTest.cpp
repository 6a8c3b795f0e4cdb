/*
 * Builds real entries windows over an unlocked session and drives them with clicks, keys and menu
 * choices, then reads the outcome from the widgets and from the session. Control runs both ways: a
 * click changes the session, and a change made straight in the session must reach the title, the
 * buttons and the sheets. Tests of background listing hold the worker at a gate, look at the busy
 * state, open the gate and wait for the work to go. Those on the end of an import move the user's
 * trash into a temporary folder, so that real files can be thrown away.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <fstream>

#include "Tirelo//session/BrouillonDeFiche.h"
#include "Tirelo/services/AutoLock.h"
#include "Tirelo/session/EntriesListModel.h"
#include "Tirelo/session/ImportDeTableau.h"
#include "Tirelo/views/BarreDesFamilles.h"
#include "Tirelo/views/ColonneDesSecrets.h"
#include "Tirelo/views/EntriesWindow.h"
#include "Tirelo/views/EntriesWindowTexts.h"
#include "tests/app/views/ViewsFixture.h"
#include "tests/support/session/WorkerGate.h"

namespace tirelo::test {
namespace {

// Shortcuts to build a window and to read its lock menu. The session, the store spy and the
// preferences come from the base fixture and last for the whole test, so what one window stores is
// there for the next.
class EntriesWindowTest : public ViewsFixture {
protected:
    // Without services the window gets an empty set of factories; a test passes its own to put a
    // plain dialog in the place of a sheet. The window belongs to keep(), so a test must not
    // delete it.
    EntriesWindow* window(EntriesWindow::Services services = {}) {
        return keep(new EntriesWindow(session(), presse, std::move(services)));
    }
    // Gives the texts of the checked rows in menu order. An empty list means that no row is
    // marked, which is a valid result and not a failure.
    static std::vector<std::string> checked(QMenu* menu) {
        std::vector<std::string> out;
        for (QAction* action : menu->actions()) {
            if (action->isChecked()) out.push_back(action->text().toStdString());
        }
        return out;
    }
    // Finds a row by its exact text. A missing label fails the test and gives null, so a caller
    // that goes on to trigger the row would crash after the failure is recorded.
    static QAction* item(QMenu* menu, const char* label) {
        for (QAction* action : menu->actions()) {
            if (action->text() == QString::fromUtf8(label)) return action;
        }
        ADD_FAILURE() << label;
        return nullptr;
    }
};

// Another program wrote: deleting a family from the bar has a worker walk the vault and list it
// again, and meanwhile the entries column shows the progress as other long work does, without an
// "Annuler" (the relisting cannot be stopped). The main thread never reads the whole vault.
TEST_F(EntriesWindowTest, TheColumnShowsTheProgressWhileAWorkerListsTheVaultAgain) {
    spy->forwardsChangeStamp = true;
    const Family banque = family("Banque");
    add("Compte", banque.id);
    add("Livret", banque.id);
    add("Libre");
    EntriesWindow* w = window();
    const auto progressShown = [&] {
        // The tree is searched again on each call, and a bar that exists but is hidden does not
        // count: only what the user would see matters.
        for (auto* bar : w->colonne()->findChildren<QProgressBar*>(QStringLiteral("avancement")))
            if (bar->isVisible()) return true;
        return false;
    };
    // This search covers the whole window and not just the column, so an "Annuler" shown anywhere
    // else fails the test too.
    const auto cancelShown = [&] {
        for (auto* button : w->findChildren<QPushButton*>(QStringLiteral("annulerLeTravail")))
            if (button->isVisible()) return true;
        return false;
    };
    QApplication::processEvents();
    EXPECT_FALSE(progressShown());

    // Raising otherWrites plays the other program. It comes after the window is built and settled,
    // so the lists on screen are already out of date when the family is deleted.
    ++spy->otherWrites;
    spy->clearCalls();
    WorkerGate gate;
    // Holds the first listing at the gate. Without it the worker could finish before the test
    // looks, and the busy state would be seen only by luck.
    spy->beforeCall(StoreOperation::loadLines, 1, gate.arret());
    BarreDesFamilles* barre = w->barreLaterale();
    barre->menuPour(banque)->findChild<QAction*>(QStringLiteral("supprimerCetteFamille"))->trigger();
    ASSERT_TRUE(barre->confirmationDeSuppression());
    child<QPushButton>(barre->confirmationDeSuppression(), "supprimerLaFamille")->click();
    ASSERT_TRUE(eventually([&] { return gate.atteinte(); }));
    ASSERT_TRUE(session().travail());
    EXPECT_EQ(session().travail()->kind(), BackgroundWork::Kind::relisting);
    // The gate being reached says that the worker has started, not that the bar is drawn, so this
    // waits on the event loop. The absence of "Annuler" is checked after it, while the bar is up.
    ASSERT_TRUE(eventually(progressShown));
    EXPECT_FALSE(cancelShown());
    gate.ouvrir();
    ASSERT_TRUE(eventually([&] { return !session().travail(); }));
    QApplication::processEvents();
    EXPECT_FALSE(progressShown());
    EXPECT_EQ(spy->countOnMainThread(StoreOperation::loadLines), 0);
    EXPECT_TRUE(session().families().empty());
    // Deleting the family keeps its entries: "Compte" and "Livret" lose their family, "Libre" had
    // none, and the column still has three rows.
    EXPECT_EQ(w->colonne()->modele().rowCount(), 3);
    EXPECT_EQ(session().errorMessage(), std::nullopt);
}

// A filter typed after another program wrote: the lists are read again by a worker, the window
// shows the busy state meanwhile and the rows follow the filter over the lists read again.
TEST_F(EntriesWindowTest, AFilterTypedAfterAnotherProgramWroteHasAWorkerListTheVault) {
    spy->forwardsChangeStamp = true;
    add("Compte");
    add("Livret");
    add("Libre");
    EntriesWindow* w = window();
    QApplication::processEvents();
    ++spy->otherWrites;
    spy->clearCalls();
    WorkerGate gate;
    spy->beforeCall(StoreOperation::loadLines, 1, gate.arret());
    // Real key presses, one for "L" and one for "i", so the filter changes twice while the lists
    // are out of date.
    QTest::keyClicks(child<QLineEdit>(w, "filtre"), QStringLiteral("Li"));
    ASSERT_TRUE(eventually([&] { return gate.atteinte(); }));
    ASSERT_TRUE(session().travail());
    EXPECT_EQ(session().travail()->kind(), BackgroundWork::Kind::relisting);
    gate.ouvrir();
    ASSERT_TRUE(eventually([&] { return !session().travail(); }));
    QApplication::processEvents();
    EXPECT_EQ(spy->countOnMainThread(StoreOperation::loadLines), 0);
    // Two keystrokes cost one reading of the vault: the second must not start another. Of the
    // three entries, "Livret" and "Libre" hold "Li" and "Compte" does not, hence two rows.
    EXPECT_EQ(spy->count(StoreOperation::loadLines), 1);
    EXPECT_EQ(w->colonne()->modele().rowCount(), 2);
    EXPECT_TRUE(session().beforeWriting().listingCurrent);
}

// Flipping the session's flag alone must change the icon, the tooltip and the button for a new
// secret. The lock button itself stays enabled when the vault is closed.
TEST_F(EntriesWindowTest, LockButtonFollowsTheOpenVault) {
    EntriesWindow* w = window();
    auto* lock = child<QToolButton>(w, "verrouiller");
    auto* nouveau = child<QToolButton>(w, "nouveauSecret");
    EXPECT_EQ(symbol(lock), "lock.open.fill");
    EXPECT_EQ(text(lock->toolTip()), "Fermer le tirelo. Clic droit : régler le verrouillage automatique");
    EXPECT_TRUE(nouveau->isEnabled());

    session().setIsUnlocked(false);
    EXPECT_EQ(symbol(lock), "lock.fill");
    EXPECT_EQ(text(lock->toolTip()), "Tirelo fermé");
    EXPECT_FALSE(nouveau->isEnabled());
    EXPECT_TRUE(lock->isEnabled());
}

// The click must have locked the session by the time it returns: the stage and the missing vault
// are checked without waiting on the event loop.
TEST_F(EntriesWindowTest, LockButtonLocksByHand) {
    EntriesWindow* w = window();
    child<QToolButton>(w, "verrouiller")->click();
    EXPECT_EQ(session().stage(), VaultSession::Stage::locked);
    EXPECT_FALSE(session().vault());
    // A lock by hand stops the next automatic fingerprint offer.
    EXPECT_FALSE(session().proposerLaBiometrieALAffichage());
}

TEST_F(EntriesWindowTest, ToolbarButtonsShowTheirIconsAndAnalyseOpensTheAnalysis) {
    EntriesWindow* w = window();
    auto* analyse = child<QToolButton>(w, "analyse");
    EXPECT_EQ(symbol(analyse), "chart.bar.doc.horizontal");
    analyse->click();
    EXPECT_TRUE(session().isAnalyseOpen());
    EXPECT_EQ(symbol(child<QToolButton>(w, "nouveauSecret")), "plus");
}

// The stored delay is in seconds and is compared with the rows as it is, without rounding to the
// nearest. So 3600 marks "1 heure" and 0 marks "Jamais", while 120 falls between "1 minute" and "5
// minutes" and marks nothing. An absent or unreadable value counts as the default of 5 minutes.
TEST_F(EntriesWindowTest, LockMenuMarksOnlyAnExactMatch) {
    const struct {
        const char* name;
        std::optional<double> stored;
        const char* storedText;
        std::vector<std::string> marked;
    } cases[] = {
        {"absent", std::nullopt, nullptr, {"5 minutes"}},
        {"not a number", std::nullopt, "abc", {"5 minutes"}},
        {"no row", 120, nullptr, {}},
        {"one hour", 3600, nullptr, {"1 heure"}},
        {"never", 0, nullptr, {"Jamais"}},
    };
    for (const auto& c : cases) {
        // The cases share one set of preferences. Without this removal "not a number" or "absent"
        // could read what an earlier case stored.
        preferences->remove(AutoLock::delaiKey);
        if (c.stored) preferences->setNumber(AutoLock::delaiKey, *c.stored);
        if (c.storedText) preferences->setText(AutoLock::delaiKey, c.storedText);
        EntriesWindow* w = window();
        QMenu* menu = w->menuVerrouillerApres();
        EXPECT_EQ(checked(menu), c.marked) << c.name;
        // Seven actions: the disabled heading, then the six delays. The loop below starts at 1 to
        // skip that heading.
        ASSERT_EQ(menu->actions().size(), 7) << c.name;
        EXPECT_EQ(text(menu->actions().front()->text()), "Verrouiller après");
        EXPECT_FALSE(menu->actions().front()->isEnabled());
        std::vector<std::string> labels;
        for (int i = 1; i < 7; ++i) labels.push_back(text(menu->actions()[i]->text()));
        EXPECT_EQ(labels, (std::vector<std::string>{"1 minute", "5 minutes", "15 minutes", "30 minutes",
                                                    "1 heure", "Jamais"}));
    }
}

// Zero has to be written and not left out, because an absent value reads as 5 minutes. The test
// starts from 120, so a choice that stored nothing would show.
TEST_F(EntriesWindowTest, ChoosingNeverStoresZero) {
    preferences->setNumber(AutoLock::delaiKey, 120);
    EntriesWindow* w = window();
    item(w->menuVerrouillerApres(), "Jamais")->trigger();
    EXPECT_EQ(w->delaiDeVerrouillage(), 0);
    // Read through reopened preferences, so that the check does not rest on what the window
    // remembers.
    EXPECT_EQ(reopenedPreferences()->number(AutoLock::delaiKey), 0.0);
    EXPECT_EQ(checked(w->menuVerrouillerApres()), std::vector<std::string>{"Jamais"});
}

// The subtitle counts within the chosen family, not the whole vault: 3 secrets in all, 2 once
// "Banque" is chosen, then "1 sur 2" when the filter keeps only "Livret". "Forum" has left both
// numbers by then.
TEST_F(EntriesWindowTest, TitleAndSubtitleFollowTheSession) {
    const Family banque = family("Banque");
    add("Compte courant", banque.id);
    add("Livret", banque.id);
    add("Forum");
    EntriesWindow* w = window();
    EXPECT_EQ(text(w->windowTitle()), "Tous les secrets");
    EXPECT_EQ(text(child<QLabel>(w, "sousTitre")->text()), "3 secrets");

    session().setChoixDeFamille(ChoixDeFamille::famille(banque.id));
    EXPECT_EQ(text(w->windowTitle()), "Banque");
    // The title is right at once, but the count may follow later, so it is polled. On a timeout
    // the message shows the text the label still had.
    EXPECT_TRUE(eventually([&] {
        return child<QLabel>(w, "sousTitre")->text() == QStringLiteral("2 secrets");
    })) << text(child<QLabel>(w, "sousTitre")->text());
    session().setQuery("livret");
    EXPECT_TRUE(eventually([&] {
        return child<QLabel>(w, "sousTitre")->text() == QStringLiteral("1 sur 2");
    })) << text(child<QLabel>(w, "sousTitre")->text());
}

// A filter that takes rows out in many runs: the model tells it as one layout change, and the
// count follows all the same.
TEST_F(EntriesWindowTest, TheSubtitleFollowsRowsThatGoInManyRuns) {
    // In title order, every other one matches.
    for (int i = 0; i < 80; ++i) add("Compte " + std::to_string(i) + (i % 2 ? " forum" : ""));
    EntriesWindow* w = window();
    EXPECT_EQ(text(child<QLabel>(w, "sousTitre")->text()), "80 secrets");
    // The odd numbers from 1 to 79 carry "forum", so 40 of the 80 rows stay.
    session().setQuery("forum");
    EXPECT_TRUE(eventually([&] {
        return child<QLabel>(w, "sousTitre")->text() == QStringLiteral("40 sur 80");
    })) << text(child<QLabel>(w, "sousTitre")->text());
}

TEST_F(EntriesWindowTest, EditorSheetFollowsTheDraft) {
    const Entry forum = add("Forum");
    EntriesWindow* w = window();
    EXPECT_EQ(w->feuilleDEdition(), nullptr);

    child<QToolButton>(w, "nouveauSecret")->click();
    ASSERT_TRUE(session().brouillon());
    // A QPointer turns null when its dialog is destroyed, which lets the test see the old sheet
    // really go and not just be hidden.
    QPointer<QDialog> sheet = w->feuilleDEdition();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);

    // Another draft replaces the sheet; the old one's closing clears nothing.
    drafts::ouvrirLaFiche(session(), forum.id());
    // Kept for comparison once the old sheet is gone: closing a sheet drops its draft, and the
    // late closing of the first one must not drop this second draft.
    const auto opened = session().brouillon();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(eventually([&] { return !sheet; }));
    ASSERT_TRUE(w->feuilleDEdition());
    EXPECT_EQ(session().brouillon(), opened);

    // Escape drops the draft.
    QTest::keyClick(w->feuilleDEdition(), Qt::Key_Escape);
    EXPECT_FALSE(session().brouillon());
    EXPECT_TRUE(eventually([&] { return !w->feuilleDEdition(); }));
}

// The window lets go of its sheet as soon as the session locks, while the dialog itself is
// destroyed later. Hence a direct check on the window and a wait on the pointer.
TEST_F(EntriesWindowTest, EditorSheetClosesWhenTheSessionDropsTheDraft) {
    EntriesWindow* w = window();
    drafts::nouvelleFiche(session());
    QPointer<QDialog> sheet = w->feuilleDEdition();
    ASSERT_TRUE(sheet);
    access::lock(session(), false);
    EXPECT_FALSE(w->feuilleDEdition());
    EXPECT_TRUE(eventually([&] { return !sheet; }));
}

// The factory is called once for each new draft, and the dialog it returns is the one the window
// shows. Setting the draft that is already there must not call it again, as that would replace an
// editor in use.
TEST_F(EntriesWindowTest, SheetsComeFromTheirFactories) {
    int made = 0;
    EntriesWindow::Services services;
    services.editeurDeFiche = [&](VaultSession&, QWidget* parent) {
        ++made;
        auto* editor = new QDialog(parent);
        editor->setObjectName(QStringLiteral("editeur"));
        return editor;
    };
    EntriesWindow* w = window(std::move(services));
    drafts::nouvelleFiche(session());
    EXPECT_EQ(made, 1);
    ASSERT_TRUE(w->feuilleDEdition());
    EXPECT_EQ(text(w->feuilleDEdition()->objectName()), "editeur");
    // The same draft keeps its sheet.
    session().setBrouillon(session().brouillon());
    EXPECT_EQ(made, 1);
}

// Setting the import on the session is enough to open its sheet, without an event loop turn.
// Escape must clear the import in the session too, or the model would outlive its sheet.
TEST_F(EntriesWindowTest, ImportSheetFollowsTheModelAndEscapeEndsTheImport) {
    EntriesWindow* w = window();
    session().setImportDeTableau(std::make_shared<ImportDeTableau>(
        std::vector<SpreadsheetSheet>{SpreadsheetSheet("Feuille", {{"Banque"}})}, "/tmp/comptes.csv"));
    ASSERT_TRUE(w->feuilleDImport());
    EXPECT_TRUE(w->feuilleDImport()->isVisible());
    QTest::keyClick(w->feuilleDImport(), Qt::Key_Escape);
    EXPECT_FALSE(session().importDeTableau());
    // No sheet was imported: no report, no alert.
    EXPECT_FALSE(session().finDImportDeTableau());
    EXPECT_FALSE(w->alerteDeFinDImport());
}

// Gives each test a real file to throw away and a trash of its own. The temporary folder holds
// both and is removed with the fixture.
class EndOfImport : public EntriesWindowTest {
protected:
    EndOfImport() {
        trash_ = qgetenv("XDG_DATA_HOME");
        // The trash of a data folder that does not exist would be a folder beside the file.
        QDir(dir_.path()).mkpath(QStringLiteral("share"));
        // Qt finds the user's trash through XDG_DATA_HOME on Linux. The variable belongs to the
        // whole process, so the old value is kept in trash_ and put back by the destructor for the
        // tests that follow.
        qputenv("XDG_DATA_HOME", (dir_.path() + QStringLiteral("/share")).toUtf8());
        file_ = dir_.path().toStdString() + "/mots de passe.csv";
        std::ofstream(file_) << "Libellé;Mot de passe\n";
    }
    ~EndOfImport() override { qputenv("XDG_DATA_HOME", trash_); }

    // Puts the end of an import straight into the session, with no import run, and returns the
    // alert that the window opens in answer. The alert exists as soon as the setter returns.
    QMessageBox* report(EntriesWindow* w, const std::string& file) {
        session().setFinDImportDeTableau(FinDImportDeTableau{Uuid::random(), "1 secret importé.", file});
        return w->alerteDeFinDImport();
    }

    QTemporaryDir dir_;
    QByteArray trash_;
    std::string file_;
};

TEST_F(EndOfImport, KeepingTheFileClearsTheReport) {
    EntriesWindow* w = window();
    QMessageBox* alert = report(w, file_);
    ASSERT_TRUE(alert);
    EXPECT_EQ(text(alert->text()), "Import terminé");
    // Compared before the click, because the expected text is built from the report and the click
    // clears it.
    EXPECT_EQ(text(alert->informativeText()),
              text(views::messageDeFinDImport(*session().finDImportDeTableau())));
    child<QPushButton>(alert, "garderLeFichier")->click();
    EXPECT_FALSE(session().finDImportDeTableau());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(file_)));
}

TEST_F(EndOfImport, EscapeKeepsTheFile) {
    EntriesWindow* w = window();
    QMessageBox* alert = report(w, file_);
    ASSERT_TRUE(alert);
    QTest::keyClick(alert, Qt::Key_Escape);
    EXPECT_FALSE(session().finDImportDeTableau());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(file_)));
}

TEST_F(EndOfImport, TheTrashTakesTheFileBeforeTheReportIsCleared) {
    EntriesWindow* w = window();
    QMessageBox* alert = report(w, file_);
    ASSERT_TRUE(alert);
    child<QPushButton>(alert, "mettreALaCorbeille")->click();
    EXPECT_FALSE(session().finDImportDeTableau());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file_)));
    // The name in the trash is unchanged, spaces included. Together with the check above, this
    // tells a file moved to the trash from one simply deleted.
    EXPECT_TRUE(QFile::exists(dir_.path() + QStringLiteral("/share/Trash/files/mots de passe.csv")));
    EXPECT_FALSE(session().errorMessage());
}

// "parti.xlsx" is not created, so the move fails. The report is cleared all the same, and the user
// is told through the session's error message, which gives the file name without its folder.
TEST_F(EndOfImport, AFileThatCannotGoToTheTrashSaysSo) {
    EntriesWindow* w = window();
    QMessageBox* alert = report(w, dir_.path().toStdString() + "/parti.xlsx");
    ASSERT_TRUE(alert);
    child<QPushButton>(alert, "mettreALaCorbeille")->click();
    EXPECT_FALSE(session().finDImportDeTableau());
    EXPECT_EQ(session().errorMessage(),
              "Le fichier « parti.xlsx » n'a pas pu être mis à la corbeille. Supprimez-le depuis le "
              "gestionnaire de "
              "fichiers : il contient toujours vos mots de passe en clair.");
}

}  // namespace
}  // namespace tirelo::test
