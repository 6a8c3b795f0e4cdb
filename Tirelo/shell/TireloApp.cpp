#include "Tirelo/shell/TireloApp.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "Tirelo/services/AutoLock.h"
#include "Tirelo/services/KeychainKeyCache.h"
#include "Tirelo/services/SecretClipboard.h"
#include "Tirelo/services/SystemPasteboard.h"
#include "Tirelo/session/BackgroundWork.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionImport.h"
#include "Tirelo/session/VaultSessionWork.h"
#include "Tirelo/shell/LockController.h"
#include "Tirelo/shell/MainWindow.h"
#include "Tirelo/shell/MenuBarQuickLaunch.h"
#include "Tirelo/shell/NativeWindowLoss.h"
#include "Tirelo/shell/NestedLoopGuard.h"
#include "Tirelo/shell/RecoverySheetDialogPrinter.h"
#include "Tirelo/shell/Resources.h"
#include "Tirelo/shell/WindowChoice.h"
#include "Tirelo/store/PersistentVaultStore.h"
#include "Tirelo/updates/MiseAJour.h"
#include "Tirelo/updates/MiseAJourPane.h"
#include "Tirelo/views/AssistantDImport.h"
#include "Tirelo/views/EntriesWindow.h"
#include "Tirelo/views/FileChooser.h"
#include "Tirelo/views/PasswordGeneratorView.h"
#include "Tirelo/views/ViewKit.h"
#include "Tirelo/views/settings/SettingsView.h"
#include "TireloCore/backup/SafetyCopy.h"
#include "TireloCore/base/AtomicFile.h"
#include "TireloCore/base/Uuid.h"

namespace tirelo {
namespace {

constexpr auto guardDelay = std::chrono::seconds(120);
constexpr const char* keychainService = "org.velmo.tirelo.local.keys";

std::filesystem::path defaultStoreFile() { return SafetyCopy::dataFolder() / "tirelo.sqlite"; }

}  // namespace

std::unique_ptr<TireloApp> TireloApp::create(AppOptions options, QString* failure) {
    // The order is fixed: test flag, store, key cache, rescue folder, session, update controller.
    const bool testRun = isRunningTests(options);
    std::shared_ptr<VaultStore> store;
    try {
        const bool inMemory = options.inMemory;
        const std::filesystem::path file = options.storeFile.empty() ? defaultStoreFile() : options.storeFile;
        store =
            options.store
                ? options.store
                : std::make_shared<PersistentVaultStore>(PersistentVaultStore::makeContainer(inMemory, file));
    } catch (const std::exception& error) {
        // The store's sentences end with their own full stop.
        QString reason = QString::fromStdString(error.what());
        if (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
        if (failure)
            *failure =
                QStringLiteral("Le tirelo n'a pas pu être ouvert : %1. Tirelo se ferme sans rien modifier.")
                    .arg(reason);
        return nullptr;
    }
    options.testRun = testRun;
    std::shared_ptr<KeyCache> keyCache = options.keyCacheFactory
                                             ? options.keyCacheFactory()
                                             : std::make_shared<KeychainKeyCache>(keychainService);
    return std::unique_ptr<TireloApp>(
        new TireloApp(std::move(options), std::move(store), std::move(keyCache)));
}

TireloApp::TireloApp(AppOptions options, std::shared_ptr<VaultStore> store,
                     std::shared_ptr<KeyCache> keyCache)
    : options_(std::move(options)) {
    initShellResources();
    views::nommerLesBoutonsParLeurAide();
    const std::filesystem::path rescue =
        options_.rescueFolder.empty() ? VaultSession::defaultSafetyCopyFolder() : options_.rescueFolder;
    VaultSession::Services services;
    services.preferences = options_.preferences ? options_.preferences : SettingsPreferences::standard();
    services.kdfParams = options_.kdfParams;
    if (options_.clock) services.clock = options_.clock.get();
    services.recoverySheetPrinter = std::make_shared<RecoverySheetDialogPrinter>();
    session_ = std::make_unique<VaultSession>(
        std::move(store), std::move(keyCache), nullptr, rescue,
        std::chrono::duration_cast<std::chrono::milliseconds>(guardDelay), std::move(services));
    // What a safety copy killed half-way left in the rescue folder, off the window's thread.
    QThreadPool::globalInstance()->start([held = session_->dossierDeSecours()] {
        try {
            if (const auto reached = held.reach(false))
                AtomicFile::removeStaleTemporaries(reached->folder.get());
        } catch (const std::exception&) {
            // A folder refused is left as it is; the copies say so.
        }
    });
    miseAJour_ = std::make_unique<MiseAJour>(options_.testRun);
    secretClipboard_ = new SecretClipboard(std::make_shared<SystemPasteboard>(), this);
    secretClipboard_->setClearDelay(options_.clipboardClearDelay);
    fileChooser_ = options_.fileChooser ? options_.fileChooser : std::make_shared<DialogFileChooser>();
    nestedLoops_ = new NestedLoopGuard(this);
    buildActions();
    // The open generator window follows a newly filed request; the entry editor's request opens it.
    connect(session_.get(), &VaultSession::passwordGeneratorRequestChanged, this, [this] {
        const auto& request = session_->passwordGeneratorRequest();
        if (!request) return;
        if (auto* view = qobject_cast<PasswordGeneratorView*>(generatorWindow_.data()))
            view->setPurpose(request->purpose);
        if (request->purpose == PasswordGeneratorPurpose::composePassword) showPasswordGeneratorWindow();
    });
    connect(session_.get(), &VaultSession::isUnlockedChanged, this, &TireloApp::updateActions);
    // A quit that did not come through requestQuit (the desktop's session ending) still asks a
    // long work to stop; the session waits for it as it goes.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { work::stop(*session_); });
    // Queued: the job's own end (its result taken, a lock it deferred) comes first.
    connect(
        session_.get(), &VaultSession::travailChanged, this,
        [this] {
            if (quitting_ && !session_->travail()) quitNow();
        },
        Qt::QueuedConnection);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        windowLoss_ = std::make_unique<NativeWindowLoss>([this](WId id) {
            // Out of the event's delivery: the widget is let go from the loop.
            QMetaObject::invokeMethod(
                this, [this, id] { nativeWindowLost(id); }, Qt::QueuedConnection);
        });
        QCoreApplication::instance()->installNativeEventFilter(windowLoss_.get());
    }
}

TireloApp::~TireloApp() {
    if (windowLoss_) QCoreApplication::instance()->removeNativeEventFilter(windowLoss_.get());
    // Windows first: they refer to the session.
    const QList<QPointer<MainWindow>> windows = std::exchange(mainWindows_, {});
    for (const QPointer<MainWindow>& window : windows) {
        if (window) window->disconnect(this);
        delete window.data();
    }
    delete generatorWindow_.data();
    delete settingsWindow_.data();
    for (const QPointer<QWidget>& window : std::exchange(lostWindows_, {})) delete window.data();
    // What it still holds goes while the session is there.
    delete std::exchange(nestedLoops_, nullptr);
    delete lockController_;
    lockController_ = nullptr;
    delete menuBarQuickLaunch_;
    menuBarQuickLaunch_ = nullptr;
}

void TireloApp::buildActions() {
    // Titles end in three full stops; the three commands have no shortcut.
    checkForUpdates_ = new QAction(QStringLiteral("Rechercher les mises à jour..."), this);
    checkForUpdates_->setObjectName(QStringLiteral("rechercherLesMisesAJour"));
    connect(checkForUpdates_, &QAction::triggered, this, &TireloApp::checkForUpdates);
    openGenerator_ = new QAction(QStringLiteral("Générer un mot de passe..."), this);
    openGenerator_->setObjectName(QStringLiteral("genererUnMotDePasse"));
    connect(openGenerator_, &QAction::triggered, this, &TireloApp::openPasswordGenerator);
    importSpreadsheet_ = new QAction(QStringLiteral("Importer un tableau Excel ou CSV..."), this);
    importSpreadsheet_->setObjectName(QStringLiteral("importerUnTableau"));
    connect(importSpreadsheet_, &QAction::triggered, this, &TireloApp::importSpreadsheet);
    newWindow_ = new QAction(QStringLiteral("Nouvelle fenêtre"), this);
    newWindow_->setObjectName(QStringLiteral("nouvelleFenetre"));
    newWindow_->setShortcut(QKeySequence::New);
    connect(newWindow_, &QAction::triggered, this, [this] { openMainWindow(); });
    settings_ = new QAction(QStringLiteral("Réglages..."), this);
    settings_->setObjectName(QStringLiteral("reglages"));
    // The standard Preferences key is empty on GNOME and plain X11 desktops.
    settings_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings_->setMenuRole(QAction::PreferencesRole);
    connect(settings_, &QAction::triggered, this, &TireloApp::openSettings);
    about_ = new QAction(QStringLiteral("À propos de Tirelo"), this);
    about_->setObjectName(QStringLiteral("aPropos"));
    connect(about_, &QAction::triggered, this, [this] {
        auto* box =
            new QMessageBox(QMessageBox::NoIcon, QStringLiteral("À propos de Tirelo"),
                            QStringLiteral("Tirelo\nUn gestionnaire de mots de passe."), QMessageBox::Ok);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->addAction(quit_);
        box->open();
    });
    quit_ = new QAction(QStringLiteral("Quitter Tirelo"), this);
    quit_->setObjectName(QStringLiteral("quitter"));
    // Written out: the standard Quit key is empty where the desktop gives no key bindings.
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit_->setMenuRole(QAction::QuitRole);
    connect(quit_, &QAction::triggered, this, &TireloApp::requestQuit, Qt::QueuedConnection);
    updateActions();
}

void TireloApp::updateActions() {
    checkForUpdates_->setEnabled(miseAJour_->controleur() != nullptr);
    openGenerator_->setEnabled(session_->isUnlocked());
    importSpreadsheet_->setEnabled(session_->isUnlocked());
}

// --- Windows -----------------------------------------------------------------------------------

MainWindow* TireloApp::openMainWindow() {
    auto* window = new MainWindow(*session_, *secretClipboard_, mainWindowServices());
    mainWindows_.append(window);
    connect(window, &QObject::destroyed, this, [this] {
        // Looked at once the window is gone: its pointer reads null only then.
        QMetaObject::invokeMethod(
            this,
            [this] {
                const bool hadSome = !mainWindows_.isEmpty();
                mainWindows_.removeIf([](const QPointer<MainWindow>& w) { return w.isNull(); });
                lostWindows_.removeIf([](const QPointer<QWidget>& w) { return w.isNull(); });
                if (hadSome && mainWindows_.isEmpty())
                    lastMainWindowClosed();
                else
                    lostLastWindow_ = false;  // another window came meanwhile
            },
            Qt::QueuedConnection);
    });
    if (quitting_) window->showClosingNotice(closingNotice_);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void TireloApp::lastMainWindowClosed() {
    // With a tray the program stays, reachable from its item; without one, nothing would lead
    // back to the open vault, so the program ends (and locks it on its way out). A window the
    // server destroyed says nothing of what the user wants: the vault does not stay open behind it.
    if (!std::exchange(lostLastWindow_, false) && trayAvailable()) return;
    nestedLoops_->outside(this, [this] { requestQuit(); });
}

bool TireloApp::trayAvailable() const {
    return options_.systemTrayAvailable ? options_.systemTrayAvailable()
                                        : QSystemTrayIcon::isSystemTrayAvailable();
}

bool TireloApp::keepOnClose(MainWindow* window) {
    if (!session_->travail() || trayAvailable()) return false;
    const QList<MainWindow*> open = mainWindows();
    if (open.size() != 1 || open.first() != window) return false;
    requestQuit();
    return true;
}

void TireloApp::nativeWindowLost(WId id) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Only a window made: asking another for its id would make one.
        if (!widget->testAttribute(Qt::WA_WState_Created) || widget->internalWinId() != id) continue;
        if (lost(widget)) return;
        if (auto* window = qobject_cast<MainWindow*>(widget)) {
            const QList<MainWindow*> open = mainWindows();
            lostWindows_.append(window);
            // Before the lock below, which shows its unlock form.
            views::markGoing(window);
            if (open.size() == 1 && open.first() == window) {
                lostLastWindow_ = true;
                // Whatever holds the widget a while longer, the vault is not left open behind it.
                access::lock(*session_, false);
            }
            // Not closed: its close may be kept, and a kept window with no screen shows nothing.
            // The guard keeps the deletion past a drag from one of its fields.
            window->deleteLater();
        } else if (widget == settingsWindow_ || widget == generatorWindow_) {
            lostWindows_.append(widget);
            views::markGoing(widget);
            // Made again when next asked for.
            (widget == settingsWindow_ ? settingsWindow_ : generatorWindow_) = nullptr;
            widget->deleteLater();
        }
        return;
    }
}

bool TireloApp::lost(const QWidget* window) const {
    // A sheet of a lost window goes with it.
    for (const QWidget* w = window; w; w = w->parentWidget())
        if (std::any_of(lostWindows_.begin(), lostWindows_.end(),
                        [w](const QPointer<QWidget>& l) { return l.data() == w; }))
            return true;
    return false;
}

void TireloApp::requestQuit() {
    if (quitting_) return;
    quitting_ = true;
    if (work::stop(*session_)) return quitNow();
    // The window stays until the work has ended: stopped, its writes are undone; a reset past
    // its check runs to its end.
    const BackgroundWork* running = session_->travail().get();
    const QString notice = running->cancellable()
                               ? QStringLiteral("Arrêt de l'opération en cours, puis Tirelo se ferme...")
                               : QStringLiteral("Tirelo se fermera à la fin de l'opération en cours...");
    closingNotice_ = notice;
    for (MainWindow* window : mainWindows()) window->showClosingNotice(notice);
}

void TireloApp::quitNow() {
    // The key is wiped before the program ends, whatever follows.
    access::lock(*session_, false);
    if (options_.quit)
        options_.quit();
    else
        QCoreApplication::quit();
    quitting_ = false;
    closingNotice_.clear();
}

QList<MainWindow*> TireloApp::mainWindows() const {
    QList<MainWindow*> open;
    for (const QPointer<MainWindow>& window : mainWindows_)
        if (window && !lost(window)) open.append(window.data());
    return open;
}

void TireloApp::showMainWindow() {
    // Closed windows are deleted (main, generator) or hidden (settings): only the shown or
    // minimised ones count.
    std::vector<QWidget*> candidates;
    std::vector<WindowDescriptor> descriptors;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isWindow() || widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip ||
            widget->windowType() == Qt::Desktop)
            continue;
        if (qobject_cast<QMenu*>(widget) || lost(widget)) continue;
        const bool minimised = widget->isMinimized();
        const bool shown = widget->isVisible() || minimised;
        if (!shown) continue;
        candidates.push_back(widget);
        descriptors.push_back({widget->objectName(), true, minimised});
    }
    const WindowChoice choice = chooseWindowsToShow(descriptors);
    if (choice.openNew) {
        openMainWindow();
        return;
    }
    for (int index : choice.restore)
        candidates[index]->setWindowState(candidates[index]->windowState() & ~Qt::WindowMinimized);
    for (int index : choice.raise) {
        QWidget* window = candidates[index];
        window->show();
        window->raise();
        window->activateWindow();
    }
}

void TireloApp::openPasswordGenerator() {
    // A new request replaces any pending one.
    session_->setPasswordGeneratorRequest(
        PasswordGeneratorRequest{Uuid::random(), PasswordGeneratorPurpose::copyToClipboard});
    showPasswordGeneratorWindow();
}

void TireloApp::showPasswordGeneratorWindow() {
    const bool first = !generatorWindow_;
    if (first) {
        const auto& request = session_->passwordGeneratorRequest();
        auto* window =
            new PasswordGeneratorView(*session_, *secretClipboard_,
                                      request ? request->purpose : PasswordGeneratorPurpose::copyToClipboard,
                                      [this] { closePasswordGenerator(); });
        window->setObjectName(QString::fromLatin1(generatorWindowIdentifier));
        window->setWindowTitle(QStringLiteral("Générateur de mot de passe"));
        window->setAttribute(Qt::WA_DeleteOnClose);
        // The quit's key from every window of the program, not only those with the menus.
        window->addAction(quit_);
        generatorWindow_ = window;
        window->adjustSize();
        // First placed at the top trailing corner of the screen.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            window->move(area.right() - window->frameGeometry().width() + 1, area.top());
        }
    }
    generatorWindow_->show();
    generatorWindow_->raise();
    generatorWindow_->activateWindow();
}

void TireloApp::closePasswordGenerator() {
    session_->setPasswordGeneratorRequest(std::nullopt);
    if (generatorWindow_) generatorWindow_->close();
}

void TireloApp::openSettings() {
    if (!settingsWindow_) {
        // Hidden, not deleted, on close, so what its panes hold lasts.
        auto* window =
            new SettingsView(*session_, new MiseAJourPane(*miseAJour_), fileChooser_,
                             options_.import1PIF ? options_.import1PIF
                                                 : BackupPane::Import1PIF(&imports::importerUnFichier1PIF),
                             nullptr);
        window->setWindowFlag(Qt::Window);
        window->setWindowTitle(QStringLiteral("Réglages"));
        window->setFixedSize(window->sizeHint());
        window->addAction(quit_);
        // Left to the desktop, it may reach below the screen's edge.
        views::centreOnTheScreen(window, QApplication::activeWindow());
        settingsWindow_ = window;
    }
    settingsWindow_->show();
    views::keepInsideTheScreen(settingsWindow_);
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

void TireloApp::importSpreadsheet() {
    showMainWindow();
    chooseSpreadsheet();
}

void TireloApp::chooseSpreadsheet() {
    QWidget* front = QApplication::activeWindow();
    if (!front && !mainWindows().isEmpty()) front = mainWindows().last();
    AssistantDImport::importerUnTableau(*session_, *fileChooser_, front);
}

void TireloApp::checkForUpdates() {
    if (miseAJour_->controleur()) miseAJour_->checkForUpdates();
}

MainWindow::Services TireloApp::mainWindowServices() {
    MainWindow::Services services;
    services.about = about_;
    services.checkForUpdates = checkForUpdates_;
    services.settings = settings_;
    services.quit = quit_;
    services.newWindow = newWindow_;
    services.openPasswordGenerator = openGenerator_;
    services.importSpreadsheet = importSpreadsheet_;
    services.keepOnClose = [this](MainWindow* window) { return keepOnClose(window); };
    services.root.launchTask = [this] { launchTask(); };
    services.root.unlockedPage = [this](QWidget* parent) { return makeUnlockedPage(parent); };
    return services;
}

QWidget* TireloApp::makeUnlockedPage(QWidget* parent) {
    EntriesWindow::Services services;
    services.openSettings = [this] { openSettings(); };
    services.importerUnTableau = [this] { chooseSpreadsheet(); };
    // The generator window already follows the editor's request; this only brings it forward.
    services.openWindow = [this](const QString&) { showPasswordGeneratorWindow(); };
    services.fileChooser = fileChooser_;
    services.commandesDesFeuilles = {quit_};
    return new EntriesWindow(*session_, *secretClipboard_, std::move(services), parent);
}

// --- Launch task -------------------------------------------------------------------------------

void TireloApp::launchTask() {
    if (lockController_) return;
    lockController_ = new LockController(
        QDBusConnection::systemBus(), QDBusConnection::sessionBus(), [this] { lockOnSystemEvent(); }, this);
    startIdleLock();
    if (!menuBarQuickLaunch_)
        menuBarQuickLaunch_ = new MenuBarQuickLaunch([this] { showMainWindow(); }, this);
}

void TireloApp::startIdleLock() {
    if (autoLock_) return;
    autoLock_ = new AutoLock([this] { return AutoLock::delaiEnregistre(session_->preferences()); },
                             [this] { return session_->clock().now(); }, [this] { return isVaultOpen(); },
                             [this] { lockWhenIdle(); }, this);
    autoLock_->demarrer(options_.idleLockCheckSeconds);
}

void TireloApp::lockOnSystemEvent() {
    const VaultSession::Stage stage = session_->stage();
    if (stage == VaultSession::Stage::firstRun || stage == VaultSession::Stage::waitingForCloud) return;
    access::lock(*session_, false);
}

bool TireloApp::isVaultOpen() const { return session_->stage() == VaultSession::Stage::unlocked; }

void TireloApp::lockWhenIdle() { access::lock(*session_, false); }

}  // namespace tirelo
