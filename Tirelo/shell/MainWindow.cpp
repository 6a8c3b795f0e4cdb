/*
 * Assembles a window from two menus and a root view, and lets the program veto its closing. The
 * menus mostly show actions shared with the program; only the close command is made here. That
 * command and the window manager's request both reach closeEvent, where the callback decides.
 */
#include "Tirelo/shell/MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <utility>

#include "Tirelo/shell/RootView.h"
#include "Tirelo/shell/WindowChoice.h"

namespace tirelo {

MainWindow::MainWindow(VaultSession& session, SecretClipboard& secretClipboard, Services services,
                       QWidget* parent)
    : QMainWindow(parent), keepOnClose_(std::move(services.keepOnClose)) {
    setObjectName(QString::fromLatin1(mainWindowIdentifier));
    // An accepted close deletes the window, so it must be created with new, and a pointer kept
    // elsewhere dangles afterwards. An ignored close deletes nothing.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Tirelo"));

    // Linux has no application menu: its commands sit in a menu "Tirelo".
    QMenu* appMenu = menuBar()->addMenu(QStringLiteral("Tirelo"));
    appMenu->setObjectName(QStringLiteral("menuTirelo"));
    // Adding an existing action to a menu does not transfer it: it outlives this window and can
    // serve others.
    appMenu->addAction(services.about);
    appMenu->addAction(services.checkForUpdates);
    appMenu->addSeparator();
    appMenu->addAction(services.settings);
    appMenu->addSeparator();
    appMenu->addAction(services.quit);

    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("Fichier"));
    fileMenu->setObjectName(QStringLiteral("menuFichier"));
    fileMenu->addAction(services.newWindow);
    fileMenu->addSeparator();
    fileMenu->addAction(services.openPasswordGenerator);
    fileMenu->addAction(services.importSpreadsheet);
    fileMenu->addSeparator();
    QAction* close = fileMenu->addAction(QStringLiteral("Fermer la fenêtre"));
    close->setObjectName(QStringLiteral("fermerLaFenetre"));
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, this, &QWidget::close);

    // The root's services are moved out here, so services.root must not be read below.
    root_ = new RootView(session, secretClipboard, std::move(services.root), this);
    setCentralWidget(root_);
}

MainWindow::~MainWindow() = default;

void MainWindow::closeEvent(QCloseEvent* event) {
    // With no callback, every close goes ahead.
    if (keepOnClose_ && keepOnClose_(this)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::showClosingNotice(const QString& text) {
    // The label is made on the first call and reused: a second notice replaces the text instead of
    // adding another label.
    if (!closingNotice_) {
        closingNotice_ = new QLabel(this);
        closingNotice_->setObjectName(QStringLiteral("fermetureEnCours"));
        closingNotice_->setTextFormat(Qt::PlainText);
        statusBar()->addWidget(closingNotice_, 1);
    }
    closingNotice_->setText(text);
    statusBar()->show();
}

}  // namespace tirelo
