#include <gtest/gtest.h>
#include <unistd.h>

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "Tirelo/session/BackgroundWork.h"
#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionDrafts.h"
#include "Tirelo/session/VaultSessionImport.h"
#include "Tirelo/session/VaultSessionRecovery.h"
#include "Tirelo/session/VaultSessionWork.h"
#include "Tirelo/shell/LockController.h"
#include "Tirelo/shell/MenuBarQuickLaunch.h"
#include "Tirelo/shell/WindowChoice.h"
#include "Tirelo/updates/MiseAJour.h"
#include "Tirelo/views/AnalysePane.h"
#include "Tirelo/views/AssistantDImport.h"
#include "Tirelo/views/EntriesWindow.h"
#include "Tirelo/views/PasswordGeneratorView.h"
#include "Tirelo/views/ViewKit.h"
#include "Tirelo/views/access/CodeDeSecours.h"
#include "Tirelo/views/access/FirstRunView.h"
#include "Tirelo/views/access/UnlockView.h"
#include "TireloCore/vault/Vault.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/support/SpyStore.h"
#include "tests/support/session/WorkerGate.h"

namespace tirelo::test {
namespace {

using Stage = VaultSession::Stage;

class ShellTest : public ShellFixture {};

TEST_F(ShellTest, EachStageHasItsPageBuiltAfresh) {
    start();
    ASSERT_EQ(session().stage(), Stage::firstRun);
    app->showMainWindow();
    ASSERT_TRUE(window());
    EXPECT_TRUE(qobject_cast<FirstRunView*>(page()));
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("Tirelo"));

    createThroughFirstRun(false);
    EXPECT_EQ(page()->objectName(), QStringLiteral("entriesWindow"));
    EXPECT_FALSE(window()->rootView()->recoveryCodeSheet());
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("Tous les secrets"));

    app->lockOnSystemEvent();
    EXPECT_EQ(session().stage(), Stage::locked);
    // The access screens show the program's name, not the vault window's last title.
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("Tirelo"));
    auto* unlock = qobject_cast<UnlockView*>(page());
    ASSERT_TRUE(unlock);
    EXPECT_TRUE(find<QLineEdit>(unlock, "motDePasse")->text().isEmpty());
    EXPECT_FALSE(unlock->parCodeDeSecours());

    type("motDePasse", QStringLiteral("correct horse"));
    click("deverrouiller");
    ASSERT_TRUE(waitUntil([&] { return session().stage() == Stage::unlocked; }));
    access::lock(session(), true);
    // A fresh page: nothing typed before the lock is left.
    EXPECT_TRUE(find<QLineEdit>(page(), "motDePasse")->text().isEmpty());
}

TEST_F(ShellTest, RecoveryCardStaysUntilItsButtonOrALock) {
    start();
    app->showMainWindow();
    createThroughFirstRun(true);
    QDialog* sheet = window()->rootView()->recoveryCodeSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->width(), 520);
    EXPECT_EQ(find<QLabel>(sheet, "code")->text().toStdString(), *session().codeDeSecoursAffiche());

    sheet->reject();  // Escape
    sheet->close();
    settle();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(session().codeDeSecoursAffiche());

    find<QPushButton>(sheet, "jAiImprime")->click();
    EXPECT_FALSE(session().codeDeSecoursAffiche());
    EXPECT_FALSE(session().codeDeSecoursIssuDeLaCreation());
    EXPECT_TRUE(waitUntil([&] { return !window()->rootView()->recoveryCodeSheet(); }));

    // A code made from the settings never opens the root's sheet; a lock closes any sheet.
    ASSERT_TRUE(now::creerLeCodeDeSecours(session(), "correct horse", false));
    settle();
    EXPECT_FALSE(window()->rootView()->recoveryCodeSheet());
    session().setCodeDeSecoursIssuDeLaCreation(true);
    ASSERT_TRUE(window()->rootView()->recoveryCodeSheet());
    app->lockOnSystemEvent();
    EXPECT_FALSE(window()->rootView()->recoveryCodeSheet());
    EXPECT_FALSE(session().codeDeSecoursAffiche());
}

// A lock may come while the print dialog is open over the card: nothing runs a nested loop, so
// the card and its sheet go without pulling anything from under a running dialog.
TEST_F(ShellTest, LockWhileThePrintDialogIsOpenClosesEverything) {
    start();
    app->showMainWindow();
    createThroughFirstRun(true);
    QPointer<QDialog> sheet = window()->rootView()->recoveryCodeSheet();
    ASSERT_TRUE(sheet);
    find<QPushButton>(sheet, "imprimer")->click();
    QPointer<QWidget> print = qApp->findChild<QWidget*>(QStringLiteral("impressionDuCodeDeSecours"));
    if (!print)
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("impressionDuCodeDeSecours")) print = w;
    ASSERT_TRUE(print);
    EXPECT_TRUE(print->isVisible());
    app->lockOnSystemEvent();
    EXPECT_TRUE(waitUntil([&] { return !sheet; }));
    EXPECT_TRUE(qobject_cast<UnlockView*>(page()));
    EXPECT_FALSE(session().codeDeSecoursAffiche());
}

TEST_F(ShellTest, AnalysisSheetFollowsItsFieldAndEscapeWritesBack) {
    start();
    app->showMainWindow();
    createThroughFirstRun(false);
    session().setIsAnalyseOpen(true);
    QDialog* sheet = window()->rootView()->analysisSheet();
    ASSERT_TRUE(sheet);
    sheet->reject();
    EXPECT_FALSE(session().isAnalyseOpen());
    EXPECT_TRUE(waitUntil([&] { return !window()->rootView()->analysisSheet(); }));
    session().setIsAnalyseOpen(true);
    ASSERT_TRUE(window()->rootView()->analysisSheet());
    // The sheet's rows are being read by a work: the lock stops it and follows its end.
    access::lock(session(), false);
    EXPECT_TRUE(waitUntil([&] { return !window()->rootView()->analysisSheet(); }));
    EXPECT_EQ(session().stage(), VaultSession::Stage::locked);
}

TEST_F(ShellTest, TheEditorsRequestOpensTheGeneratorWhichFillsTheDraft) {
    start();
    app->showMainWindow();
    createThroughFirstRun(false);
    drafts::nouvelleFiche(session());
    session().setPasswordGeneratorRequest(
        PasswordGeneratorRequest{Uuid::random(), PasswordGeneratorPurpose::composePassword});
    auto* view = qobject_cast<PasswordGeneratorView*>(app->generatorWindow());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->purpose(), PasswordGeneratorPurpose::composePassword);
    const std::string drawn = view->modele().value();
    ASSERT_EQ(drawn.size(), 20u);
    find<QPushButton>(view, "actionPrincipale")->click();
    EXPECT_EQ(session().brouillon()->champs().at(EntryField::password), drawn);
    EXPECT_FALSE(session().passwordGeneratorRequest());
    EXPECT_TRUE(waitUntil([&] { return !app->generatorWindow(); }));
}

TEST_F(ShellTest, TheAnalysisSheetIsTheRealOne) {
    start();
    app->showMainWindow();
    createThroughFirstRun(false);
    session().setIsAnalyseOpen(true);
    auto* sheet = qobject_cast<AnalyseSheet*>(window()->rootView()->analysisSheet());
    ASSERT_TRUE(sheet);
    find<QPushButton>(sheet, "fermer")->click();
    EXPECT_FALSE(session().isAnalyseOpen());
    EXPECT_TRUE(waitUntil([&] { return !window()->rootView()->analysisSheet(); }));
}

TEST_F(ShellTest, TheImportCommandAsksForAFileAndTheAssistantIsTheRealOne) {
    start();
    app->showMainWindow();
    createThroughFirstRun(false);
    app->importSpreadsheetAction()->trigger();
    auto* chooser = window()->findChild<QFileDialog*>(QStringLiteral("choixDUnTableau"));
    ASSERT_TRUE(chooser);
    chooser->reject();
    EXPECT_FALSE(session().importDeTableau());

    const std::filesystem::path file = folder / "comptes.csv";
    std::ofstream(file) << "Libellé;Mot de passe\nBanque;s3cret\n";
    imports::ouvrirUnTableau(session(), file);
    auto* page = window()->findChild<EntriesWindow*>();
    ASSERT_TRUE(page);
    ASSERT_TRUE(qobject_cast<AssistantDImport*>(page->feuilleDImport()));
}

TEST_F(ShellTest, LaunchTaskRunsOnceAcrossWindows) {
    start();
    EXPECT_FALSE(app->lockController());
    app->showMainWindow();
    LockController* controller = app->lockController();
    MenuBarQuickLaunch* tray = app->menuBarQuickLaunch();
    ASSERT_TRUE(controller);
    ASSERT_TRUE(tray);
    EXPECT_TRUE(app->idleLockStarted());

    app->newWindowAction()->trigger();
    EXPECT_EQ(app->mainWindows().size(), 2);
    for (MainWindow* w : app->mainWindows()) w->close();
    EXPECT_TRUE(waitUntil([&] { return app->mainWindows().isEmpty(); }));

    // The tray's click opens a main window again; nothing new starts.
    tray->clique();
    EXPECT_EQ(app->mainWindows().size(), 1);
    EXPECT_EQ(app->lockController(), controller);
    EXPECT_EQ(app->menuBarQuickLaunch(), tray);
    EXPECT_EQ(app->findChildren<LockController*>().size(), 1);
}

TEST_F(ShellTest, SystemLockLeavesTheStagesWithoutVaultAlone) {
    start();
    app->showMainWindow();
    app->lockOnSystemEvent();
    EXPECT_EQ(session().stage(), Stage::firstRun);
    EXPECT_TRUE(qobject_cast<FirstRunView*>(page()));

    createThroughFirstRun(false);
    access::lock(session(), true);
    EXPECT_FALSE(session().proposerLaBiometrieALAffichage());
    // Locked already: the lock runs again and gives the automatic offer back.
    app->lockOnSystemEvent();
    EXPECT_EQ(session().stage(), Stage::locked);
    EXPECT_TRUE(session().proposerLaBiometrieALAffichage());
    EXPECT_TRUE(app->isVaultOpen() == false);
}

TEST_F(ShellTest, ControlCommaOpensTheSettings) {
    start();
    app->showMainWindow();
    ASSERT_TRUE(waitUntil([&] { return window()->isActiveWindow(); }));
    EXPECT_EQ(app->settingsAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    QTest::keyClick(window(), Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(app->settingsWindow());
    EXPECT_TRUE(app->settingsWindow()->isVisible());
}

TEST_F(ShellTest, CommandsFollowTheSession) {
    start();
    app->showMainWindow();
    // A test run: the update controller is asleep.
    EXPECT_FALSE(app->checkForUpdatesAction()->isEnabled());
    EXPECT_FALSE(app->openPasswordGeneratorAction()->isEnabled());
    EXPECT_FALSE(app->importSpreadsheetAction()->isEnabled());
    for (QAction* action :
         {app->checkForUpdatesAction(), app->openPasswordGeneratorAction(), app->importSpreadsheetAction()}) {
        EXPECT_TRUE(action->text().endsWith(QStringLiteral("..."))) << action->text().toStdString();
        EXPECT_TRUE(action->shortcut().isEmpty());
    }
    createThroughFirstRun(false);
    EXPECT_TRUE(app->openPasswordGeneratorAction()->isEnabled());
    EXPECT_TRUE(app->importSpreadsheetAction()->isEnabled());

    app->openPasswordGeneratorAction()->trigger();
    const auto first = session().passwordGeneratorRequest();
    ASSERT_TRUE(first);
    QWidget* generator = app->generatorWindow();
    ASSERT_TRUE(generator);
    EXPECT_EQ(generator->objectName(), QString::fromLatin1(generatorWindowIdentifier));
    EXPECT_FALSE(generator->parent());
    app->openPasswordGeneratorAction()->trigger();
    EXPECT_EQ(app->generatorWindow(), generator);
    ASSERT_TRUE(session().passwordGeneratorRequest());
    EXPECT_NE(session().passwordGeneratorRequest()->id, first->id);
    EXPECT_EQ(session().passwordGeneratorRequest()->purpose, PasswordGeneratorPurpose::copyToClipboard);

    // The title bar's close keeps the request; the window's own close action clears it.
    generator->close();
    EXPECT_TRUE(waitUntil([&] { return !app->generatorWindow(); }));
    EXPECT_TRUE(session().passwordGeneratorRequest());
    app->openPasswordGenerator();
    // The window's own action hands the value on, then clears the request and closes.
    find<QPushButton>(app->generatorWindow(), "actionPrincipale")->click();
    EXPECT_FALSE(session().passwordGeneratorRequest());

    app->openPasswordGenerator();
    access::lock(session(), false);
    EXPECT_FALSE(app->openPasswordGeneratorAction()->isEnabled());
    EXPECT_FALSE(session().passwordGeneratorRequest());
}

TEST_F(ShellTest, ShowMainWindowRaisesWhatIsThereOrOpensOne) {
    start();
    app->openSettings();
    app->showMainWindow();
    // Only the settings window was there: it comes forward, no main window opens.
    EXPECT_TRUE(app->mainWindows().isEmpty());
    app->settingsWindow()->close();
    session().setStage(Stage::locked);
    app->showMainWindow();
    EXPECT_EQ(app->mainWindows().size(), 1);
    app->mainWindows().first()->showMinimized();
    app->showMainWindow();
    EXPECT_EQ(app->mainWindows().size(), 1);
    EXPECT_FALSE(app->mainWindows().first()->isMinimized());
    // Only the generator open: a main window opens.
    app->mainWindows().first()->close();
    EXPECT_TRUE(waitUntil([&] { return app->mainWindows().isEmpty(); }));
    session().setIsUnlocked(true);
    app->openPasswordGenerator();
    app->showMainWindow();
    EXPECT_EQ(app->mainWindows().size(), 1);
}

TEST_F(ShellTest, ClosingTheLastMainWindowQuitsOnlyWithoutATray) {
    for (bool tray : {false, true}) {
        trayAvailable = tray;
        quits = 0;
        start();
        app->showMainWindow();
        app->openMainWindow();
        ASSERT_EQ(app->mainWindows().size(), 2);
        app->openSettings();
        app->mainWindows().first()->close();
        ASSERT_TRUE(waitUntil([&] { return app->mainWindows().size() == 1; }));
        EXPECT_EQ(quits, 0) << tray;
        window()->close();
        ASSERT_TRUE(waitUntil([&] { return app->mainWindows().isEmpty(); }));
        settle();
        EXPECT_EQ(quits, tray ? 0 : 1) << tray;
    }
    // The program's own teardown is no closing by the user.
    app.reset();
    EXPECT_EQ(quits, 0);
}

// A quit during a long job: a job that can be stopped is, one that cannot runs to its end; the
// window stays meanwhile and says so; then the vault locks (its key wiped) and the program ends.
// The stopped job's writes are undone whole.
TEST_F(ShellTest, QuittingDuringAJobWaitsForItsEndWithTheWindowShownThenLocks) {
    for (const bool cancellable : {true, false}) {
        quits = 0;
        start();
        app->showMainWindow();
        createThroughFirstRun(false);
        const std::shared_ptr<Vault> vault = session().vault();
        std::atomic<bool> release{false};
        std::atomic<bool> inside{false};
        // Inside one commit: the header goes, then the job waits for its release and stops there
        // if asked to.
        ASSERT_TRUE(work::start(
            session(), cancellable ? BackgroundWork::Kind::backupExport : BackgroundWork::Kind::reset,
            cancellable,
            [store = session().store(), &release, &inside](WorkProgress& progress) {
                store->inOneCommit([&] {
                    store->deleteHeader();
                    inside = true;
                    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    progress.check();
                });
            },
            {}));
        ASSERT_TRUE(waitUntil([&] { return inside.load(); })) << cancellable;
        app->quitAction()->trigger();
        settle(100);
        EXPECT_EQ(quits, 0) << cancellable;
        ASSERT_TRUE(window()) << cancellable;
        EXPECT_TRUE(window()->isVisible()) << cancellable;
        QLabel* notice = find<QLabel>(window(), "fermetureEnCours");
        ASSERT_TRUE(notice) << cancellable;
        EXPECT_TRUE(notice->isVisible()) << cancellable;
        EXPECT_EQ(notice->text(),
                  cancellable ? QStringLiteral("Arrêt de l'opération en cours, puis Tirelo se ferme...")
                              : QStringLiteral("Tirelo se fermera à la fin de l'opération en cours..."));
        EXPECT_EQ(session().stage(), VaultSession::Stage::unlocked) << "the job still holds the vault";
        ASSERT_TRUE(session().travail()) << cancellable;
        EXPECT_EQ(session().travail()->cancelRequested(), cancellable);
        release = true;
        ASSERT_TRUE(waitUntil([&] { return quits == 1; })) << cancellable;
        EXPECT_EQ(session().stage(), VaultSession::Stage::locked) << cancellable;
        EXPECT_EQ(session().vault(), nullptr) << cancellable;
        EXPECT_FALSE(vault->isUnlocked()) << "the key is wiped";
        // Stopped, the commit kept nothing; run to its end, it kept its write.
        EXPECT_EQ(session().store()->loadHeader().has_value(), cancellable) << cancellable;
    }
}

// A quit during a spreadsheet import, from the keys in its sheet, the window's menu or the
// window's close button: the sheet leaves its window free while the rows are written, the import
// stops, the window stays and says so until its end (a close of the last window is a quit, not a
// window gone with its sheet), then the vault locks and the program ends. The rows written before
// the stop are undone whole.
TEST_F(ShellTest, QuittingDuringAnImportStopsItFromTheSheetTheMenuOrTheWindow) {
    struct Case {
        const char* how;
        std::function<void(MainWindow*, QDialog*)> quit;
    };
    const Case cases[] = {
        {"Ctrl+Q in the sheet",
         [](MainWindow*, QDialog* sheet) {
             sheet->activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(sheet, longWorkWaitMs));
             QTest::keyClick(sheet->focusWidget() ? sheet->focusWidget() : sheet, Qt::Key_Q,
                             Qt::ControlModifier);
         }},
        {"the window's menu",
         [](MainWindow* window, QDialog*) {
             auto* menu = find<QMenu>(window, "menuTirelo");
             ASSERT_TRUE(menu);
             QAction* quit = nullptr;
             for (QAction* action : menu->actions())
                 if (action->objectName() == QStringLiteral("quitter")) quit = action;
             ASSERT_TRUE(quit);
             quit->trigger();
         }},
        {"the window's close", [](MainWindow* window, QDialog*) { window->close(); }},
        // What the window manager's button (or `wmctrl -c`) delivers: a spontaneous close to the
        // native window.
        {"the window manager's close",
         [](MainWindow* window, QDialog*) {
             QCloseEvent event;
             QCoreApplication::sendEvent(window->windowHandle(), &event);
         }},
    };
    for (const Case& c : cases) {
        auto spy = std::make_shared<SpyStore>();
        store = spy;
        quits = 0;
        start();
        app->showMainWindow();
        createThroughFirstRun(false);
        const std::filesystem::path csv = folder / "comptes.csv";
        std::ofstream(csv) << "Titre;Identifiant\nBanque;alice\nClub;bob\nCourriel;carole\n";
        imports::ouvrirUnTableau(session(), csv);
        auto* entries = qobject_cast<EntriesWindow*>(page());
        ASSERT_TRUE(entries) << c.how;
        QPointer<QDialog> sheet = entries->feuilleDImport();
        ASSERT_TRUE(sheet && sheet->isVisible()) << c.how;
        EXPECT_EQ(QApplication::activeModalWidget(), sheet.data()) << "before the import, the sheet holds";
        WorkerGate gate;
        spy->beforeCall(StoreOperation::saveLine, 1, gate.arret());
        find<QPushButton>(sheet, "importer")->click();
        ASSERT_TRUE(waitUntil([&] { return gate.atteinte(); })) << c.how;
        settle();
        EXPECT_TRUE(sheet->isVisible()) << c.how;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.how << ": the window is left free";

        QPointer<MainWindow> shown = window();
        c.quit(window(), sheet);
        settle(100);
        EXPECT_EQ(quits, 0) << c.how;
        ASSERT_TRUE(shown) << c.how << ": the window stays until the import has stopped";
        EXPECT_TRUE(shown->isVisible()) << c.how;
        ASSERT_TRUE(session().travail()) << c.how;
        EXPECT_TRUE(session().travail()->cancelRequested()) << c.how;
        QLabel* notice = find<QLabel>(shown, "fermetureEnCours");
        ASSERT_TRUE(notice && notice->isVisible()) << c.how;
        EXPECT_EQ(notice->text(), QStringLiteral("Arrêt de l'opération en cours, puis Tirelo se ferme..."));
        // Asked again while the import stops, the close still keeps the window.
        shown->close();
        settle();
        EXPECT_TRUE(shown && shown->isVisible()) << c.how;
        gate.ouvrir();
        ASSERT_TRUE(waitUntil([&] { return quits == 1; })) << c.how;
        EXPECT_EQ(session().stage(), VaultSession::Stage::locked) << c.how;
        EXPECT_TRUE(spy->inner().loadLines().empty()) << c.how;
        app.reset();
        settle(10);
    }
}

// The close of a main window during a long job: only the last one, in a program that ends with
// it (no tray), stays and quits as the menu does; another window, or the last one with a tray to
// lead back, closes as ever and the job runs on.
TEST_F(ShellTest, OnlyTheLastWindowOfAProgramEndingWithItStaysOnCloseDuringAJob) {
    for (const bool tray : {false, true}) {
        trayAvailable = tray;
        quits = 0;
        start();
        app->showMainWindow();
        createThroughFirstRun(false);
        app->openMainWindow();
        ASSERT_EQ(app->mainWindows().size(), 2);
        // Let go however the case ends, so no worker is left waiting.
        auto release = std::make_shared<std::atomic<bool>>(false);
        const std::shared_ptr<void> letGo(nullptr, [release](void*) { *release = true; });
        ASSERT_TRUE(work::start(session(), BackgroundWork::Kind::backupExport, true,
                                [release](WorkProgress& progress) {
                                    while (!*release)
                                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                    progress.check();
                                },
                                {}));
        QPointer<MainWindow> first = app->mainWindows().first();
        QPointer<MainWindow> last = app->mainWindows().last();
        first->close();
        ASSERT_TRUE(waitUntil([&] { return !first; })) << tray;
        last->close();
        settle(100);
        EXPECT_EQ(bool(last), !tray) << tray;
        EXPECT_EQ(session().travail() && session().travail()->cancelRequested(), !tray) << tray;
        if (!tray) {
            QLabel* notice = find<QLabel>(last, "fermetureEnCours");
            ASSERT_TRUE(notice && notice->isVisible()) << tray;
        }
        *release = true;
        ASSERT_TRUE(waitUntil([&] { return !session().travail(); })) << tray;
        settle(100);
        EXPECT_EQ(quits, tray ? 0 : 1) << tray;
        EXPECT_EQ(session().stage(), tray ? Stage::unlocked : Stage::locked) << tray;
        app.reset();
        settle(10);
    }
}

// Ctrl+Q quits from every window of the program, not only from those carrying the menus: the
// settings (vault open or locked), the generator, the about box.
TEST_F(ShellTest, ControlQQuitsFromEveryWindow) {
    struct Case {
        const char* where;
        std::function<QWidget*(TireloApp&)> open;
    };
    const Case cases[] = {
        {"settings, vault open",
         [](TireloApp& a) {
             a.openSettings();
             return a.settingsWindow();
         }},
        {"settings, vault locked",
         [](TireloApp& a) {
             access::lock(a.session(), true);
             a.openSettings();
             return a.settingsWindow();
         }},
        {"generator",
         [](TireloApp& a) {
             a.openPasswordGenerator();
             return a.generatorWindow();
         }},
        {"about box",
         [](TireloApp& a) -> QWidget* {
             a.aboutAction()->trigger();
             for (QWidget* w : QApplication::topLevelWidgets())
                 if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
             return nullptr;
         }},
    };
    for (const Case& c : cases) {
        quits = 0;
        start();
        app->showMainWindow();
        createThroughFirstRun(false);
        // The lock that ends the program may close the window (the generator's request goes).
        QPointer<QWidget> target = c.open(*app);
        ASSERT_TRUE(target) << c.where;
        target->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(target, longWorkWaitMs)) << c.where;
        QTest::keyClick(target->focusWidget() ? target->focusWidget() : target.data(), Qt::Key_Q,
                        Qt::ControlModifier);
        EXPECT_TRUE(waitUntil([&] { return quits == 1; })) << c.where;
        EXPECT_EQ(session().stage(), Stage::locked) << c.where;
        // The about box is nobody's child: it would outlive the program's root.
        if (qobject_cast<QMessageBox*>(target.data())) target->close();
        app.reset();
        settle(10);
    }
}

// Every widget that names an image draws one, from the theme or the bundled drawings (offscreen
// has no theme, so this is the fallback).
// How many name one.
int expectImagesDrawn(QWidget* root, const char* where) {
    int named = 0;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const QString symbol = w->property("symbol").toString();
        if (symbol.isEmpty()) continue;
        ++named;
        QPixmap drawn;
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            drawn = button->icon().pixmap(16, 16);
        else if (auto* text = dynamic_cast<views::SymbolLabel*>(w))
            drawn = text->image().pixmap(16, 16);
        else if (auto* label = qobject_cast<QLabel*>(w))
            drawn = label->pixmap();
        EXPECT_FALSE(drawn.isNull()) << where << ": " << w->objectName().toStdString() << " "
                                     << symbol.toStdString();
    }
    if (auto* tabs = root->findChild<QTabWidget*>()) {
        for (int i = 0; i < tabs->count(); ++i) EXPECT_FALSE(tabs->tabIcon(i).pixmap(16, 16).isNull()) << i;
    }
    return named;
}

TEST_F(ShellTest, EveryImageNamedIsDrawn) {
    start();
    app->showMainWindow();
    expectImagesDrawn(window(), "first run");
    createThroughFirstRun(false);
    EXPECT_GT(expectImagesDrawn(window(), "vault window"), 0);
    app->openSettings();
    EXPECT_GT(expectImagesDrawn(app->settingsWindow(), "settings, open vault"), 0);
    access::lock(session(), true);
    EXPECT_GT(expectImagesDrawn(window(), "unlock screen"), 0);
    EXPECT_GT(expectImagesDrawn(app->settingsWindow(), "settings, locked"), 0);
    click("motDePasseOublie");
    EXPECT_GT(expectImagesDrawn(window(), "recovery code screen"), 0);
}

// What a screen reader announces for each control of a window that has none to announce.
QStringList unnamedControls(QWidget* root) {
    static const QSet<QAccessible::Role> controls = {
        QAccessible::PushButton,     QAccessible::CheckBox, QAccessible::RadioButton, QAccessible::ComboBox,
        QAccessible::EditableText,   QAccessible::SpinBox,  QAccessible::Slider,      QAccessible::ButtonMenu,
        QAccessible::ButtonDropDown, QAccessible::PageTab,  QAccessible::List,        QAccessible::ListItem};
    QStringList unnamed;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        if (!node || depth > 40) return;
        QObject* object = node->object();
        // Hidden controls count too (a card's hover buttons); Qt's own inner parts do not (a
        // combo box's pop-up list, a tool bar's overflow button), their owner carries the name.
        const bool inner = object && (object->objectName().startsWith(QStringLiteral("qt_")) ||
                                      object->inherits("QComboBoxListView"));
        if (!inner && controls.contains(node->role()) && node->text(QAccessible::Name).trimmed().isEmpty()) {
            unnamed << QStringLiteral("%1 %2 (%3)")
                           .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QString(),
                                object ? object->objectName() : QString())
                           .arg(int(node->role()));
        }
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(root), 0);
    // Widgets that the tree leaves out (the cards a list view holds over its rows) are asked too.
    for (QWidget* w : root->findChildren<QWidget*>()) walk(QAccessible::queryAccessibleInterface(w), 40);
    unnamed.removeDuplicates();
    return unnamed;
}

#define EXPECT_NAMED(root)                       \
    EXPECT_TRUE(unnamedControls(root).isEmpty()) \
        << unnamedControls(root).join(QStringLiteral(", ")).toStdString()

TEST_F(ShellTest, EveryControlHasANameForScreenReaders) {
    start();
    app->showMainWindow();
    EXPECT_NAMED(window()) << "first run";
    createThroughFirstRun(false);
    const Entry fiche = session().vault()->createEntry({{EntryField::subject, "Banque"},
                                                        {EntryField::login, "alice"},
                                                        {EntryField::password, "s3cret"},
                                                        {EntryField::url, "https://banque.example"},
                                                        {EntryField::comment, "note"}},
                                                       std::nullopt, Date::now());
    session().vault()->createFamily("Perso");
    session().refresh();
    session().setSecretsDeplies({fiche.id()});
    settle();
    EXPECT_NAMED(window()) << "vault window";
    drafts::nouvelleFiche(session());
    settle();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != window()) {
            EXPECT_NAMED(w) << w->objectName().toStdString();
        }
    session().setBrouillon(nullptr);
    app->openPasswordGenerator();
    app->openSettings();
    auto* tabs = app->settingsWindow()->findChild<QTabWidget*>();
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        settle();
        EXPECT_NAMED(app->settingsWindow()) << tabs->tabText(i).toStdString();
    }
    EXPECT_NAMED(app->generatorWindow()) << "generator";
    session().setIsAnalyseOpen(true);
    settle();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName().contains(QStringLiteral("nalyse"))) {
            EXPECT_NAMED(w) << "analysis";
        }
    session().setIsAnalyseOpen(false);
    access::lock(session(), true);
    EXPECT_NAMED(window()) << "unlock";
    click("motDePasseOublie");
    EXPECT_NAMED(window()) << "recovery code";
}

TEST_F(ShellTest, StoreThatCannotBeOpenedStopsWithAFrenchMessage) {
    AppOptions o = options(false);
    {
        std::ofstream junk(o.storeFile);
        junk << "ceci n'est pas une base de données, seulement du texte pour la remplir assez longuement";
    }
    QString failure;
    EXPECT_FALSE(TireloApp::create(o, &failure));
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Le tirelo n'a pas pu être ouvert")))
        << failure.toStdString();
}

// The data home a link to a dotfiles folder, as the shipped program finds it through
// XDG_DATA_HOME: the user's own link is followed; another user's stops the program with the folder
// sentence (as root, another user's link is played by lchown).
TEST_F(ShellTest, ADataHomeReachedThroughALinkOpensOnlyWhenTheLinkIsTheUsers) {
    const char* kept = std::getenv("XDG_DATA_HOME");
    const std::string before = kept ? kept : "";
    std::filesystem::create_directory(folder / "dotfiles");
    std::filesystem::create_directory_symlink(folder / "dotfiles", folder / "data");
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    AppOptions o = options(false);
    o.storeFile.clear();
    {
        QString failure;
        auto own = TireloApp::create(o, &failure);
        EXPECT_TRUE(own) << failure.toStdString();
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / "dotfiles/Tirelo/tirelo.sqlite"));
    }
    settle();
    const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
    const bool given = ::lchown((folder / "data").c_str(), other, other) == 0;
    if (given) {
        QString failure;
        EXPECT_FALSE(TireloApp::create(o, &failure));
        EXPECT_EQ(
            failure.toStdString(),
            "Le tirelo n'a pas pu être ouvert : Le dossier du tirelo appartient à un autre utilisateur ou "
            "d'autres peuvent y écrire ; il a été laissé tel quel. Tirelo se ferme sans rien modifier.");
    }
    if (kept)
        ::setenv("XDG_DATA_HOME", before.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    if (!given) GTEST_SKIP() << "another user's link needs root";
}

// The composition root over a file: what one run creates, the next one finds locked.
TEST_F(ShellTest, VaultCreatedOnDiskIsFoundLockedNextRun) {
    start(false);
    app->showMainWindow();
    createThroughFirstRun(true);
    app.reset();
    settle();
    start(false);
    EXPECT_EQ(session().stage(), Stage::locked);
    app->showMainWindow();
    EXPECT_TRUE(qobject_cast<UnlockView*>(page()));
}

}  // namespace
}  // namespace tirelo::test
