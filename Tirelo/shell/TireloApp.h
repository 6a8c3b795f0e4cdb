#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "Tirelo/shell/AppOptions.h"
#include "Tirelo/shell/MainWindow.h"

class QAction;
class QWidget;

namespace tirelo {

class AutoLock;
class FileChooser;
class KeyCache;
class LockController;
class MenuBarQuickLaunch;
class MiseAJour;
class NativeWindowLoss;
class NestedLoopGuard;
class SecretClipboard;
class VaultSession;
class VaultStore;

// The composition root: the store, the key cache, the session and the update controller, built
// once in that order; the windows, the menu commands and the lock machinery of the launch task.
// Owned by main and destroyed before the application object. Main thread only.
class TireloApp final : public QObject {
    Q_OBJECT

public:
    // Builds the root; nothing when the store cannot be opened, with the French sentence that
    // says so in `failure`. There is no fallback to a store in memory.
    static std::unique_ptr<TireloApp> create(AppOptions options, QString* failure = nullptr);
    ~TireloApp() override;

    VaultSession& session() const { return *session_; }
    const AppOptions& options() const { return options_; }
    MiseAJour& miseAJour() const { return *miseAJour_; }
    // The one clipboard for secrets: its pending clears outlive the windows that copied.
    SecretClipboard& secretClipboard() const { return *secretClipboard_; }

    // --- Windows -----------------------------------------------------------------------------
    // A new main window, shown.
    MainWindow* openMainWindow();
    // Brings every window but the generator forward, or opens a main window when there is none.
    void showMainWindow();
    // The open main windows, in opening order.
    QList<MainWindow*> mainWindows() const;
    // Files a new generator request and brings the one generator window forward.
    void openPasswordGenerator();
    // Brings the one generator window forward for the pending request; a request filed by the
    // entry editor (to put the value into the draft) does so by itself.
    void showPasswordGeneratorWindow();
    // Clears the request, then closes the generator window.
    void closePasswordGenerator();
    QWidget* generatorWindow() const { return generatorWindow_; }
    // Brings the one settings window forward.
    void openSettings();
    QWidget* settingsWindow() const { return settingsWindow_; }
    // Brings the main window forward, then hands over to the import assistant's file choice.
    void importSpreadsheet();
    void checkForUpdates();

    // The shared menu commands, in every main window's menus.
    QAction* checkForUpdatesAction() const { return checkForUpdates_; }
    QAction* openPasswordGeneratorAction() const { return openGenerator_; }
    QAction* importSpreadsheetAction() const { return importSpreadsheet_; }
    QAction* newWindowAction() const { return newWindow_; }
    QAction* settingsAction() const { return settings_; }
    QAction* aboutAction() const { return about_; }
    QAction* quitAction() const { return quit_; }
    // The quit of the menu, the last window and the termination signals: with no long work
    // running, locks and ends the program; otherwise asks the work to stop where it can, says so
    // in every main window, and locks and ends once the work has ended.
    void requestQuit();
    bool quitting() const { return quitting_; }

    // --- Launch task --------------------------------------------------------------------------
    // Run each time a main window's root appears; acts once per run.
    void launchTask();
    // The three system events: leaves the first-run and waiting stages alone (no vault exists
    // yet), otherwise locks without the manual flag.
    void lockOnSystemEvent();
    // For the idle lock.
    bool isVaultOpen() const;
    void lockWhenIdle();
    LockController* lockController() const { return lockController_; }
    MenuBarQuickLaunch* menuBarQuickLaunch() const { return menuBarQuickLaunch_; }
    bool idleLockStarted() const { return autoLock_ != nullptr; }

private:
    void lastMainWindowClosed();
    bool trayAvailable() const;
    // The close of a main window, the window manager's button included: the last one stays, and
    // quits as the menu does, while a long work runs and nothing else would lead back.
    bool keepOnClose(MainWindow* window);
    // A window the X server destroyed: the widget goes, as if closed; the last main window
    // going so locks at once, and ends the program whatever the tray. While a nested loop (a
    // drag from one of its fields) runs, the widget stays, out of every list, until it ends.
    void nativeWindowLost(WId id);
    // A window among those, or one of their sheets.
    bool lost(const QWidget* window) const;
    void quitNow();
    TireloApp(AppOptions options, std::shared_ptr<VaultStore> store, std::shared_ptr<KeyCache> keyCache);
    void buildActions();
    void updateActions();
    // What a new main window takes: the menu commands, the launch task and the vault page.
    MainWindow::Services mainWindowServices();
    QWidget* makeUnlockedPage(QWidget* parent);
    // The import command and the secrets column's import button: the open panel over the window
    // in front, then the chosen file is read by the session.
    void chooseSpreadsheet();
    // The idle lock with the stored delay, checked every options().idleLockCheckSeconds, started once.
    void startIdleLock();

    AppOptions options_;
    std::unique_ptr<VaultSession> session_;
    std::unique_ptr<MiseAJour> miseAJour_;
    SecretClipboard* secretClipboard_ = nullptr;
    // The one set of file panels, given to every window.
    std::shared_ptr<FileChooser> fileChooser_;

    QList<QPointer<MainWindow>> mainWindows_;
    QPointer<QWidget> generatorWindow_;
    QPointer<QWidget> settingsWindow_;

    QAction* checkForUpdates_ = nullptr;
    QAction* openGenerator_ = nullptr;
    QAction* importSpreadsheet_ = nullptr;
    QAction* newWindow_ = nullptr;
    QAction* settings_ = nullptr;
    QAction* about_ = nullptr;
    QAction* quit_ = nullptr;

    LockController* lockController_ = nullptr;
    MenuBarQuickLaunch* menuBarQuickLaunch_ = nullptr;
    AutoLock* autoLock_ = nullptr;
    std::unique_ptr<NativeWindowLoss> windowLoss_;
    NestedLoopGuard* nestedLoops_ = nullptr;
    // The windows the server destroyed whose widgets have not gone yet.
    QList<QPointer<QWidget>> lostWindows_;
    bool quitting_ = false;
    // The notice of the running quit, for a window opened meanwhile.
    QString closingNotice_;
    bool lostLastWindow_ = false;
};

}  // namespace tirelo
