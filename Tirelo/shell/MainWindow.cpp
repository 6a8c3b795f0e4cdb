#include "Tirelo/shell/MainWindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "Tirelo/shell/RootView.h"
#include "Tirelo/shell/TireloApp.h"
#include "Tirelo/shell/WindowChoice.h"

namespace tirelo {

MainWindow::MainWindow(TireloApp& app, QWidget* parent) : QMainWindow(parent) {
    setObjectName(QString::fromLatin1(mainWindowIdentifier));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Tirelo"));

    // Linux has no application menu: its commands sit in a menu "Tirelo".
    QMenu* appMenu = menuBar()->addMenu(QStringLiteral("Tirelo"));
    appMenu->setObjectName(QStringLiteral("menuTirelo"));
    appMenu->addAction(app.aboutAction());
    appMenu->addAction(app.checkForUpdatesAction());
    appMenu->addSeparator();
    appMenu->addAction(app.settingsAction());
    appMenu->addSeparator();
    appMenu->addAction(app.quitAction());

    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("Fichier"));
    fileMenu->setObjectName(QStringLiteral("menuFichier"));
    fileMenu->addAction(app.newWindowAction());
    fileMenu->addSeparator();
    fileMenu->addAction(app.openPasswordGeneratorAction());
    fileMenu->addAction(app.importSpreadsheetAction());
    fileMenu->addSeparator();
    QAction* close = fileMenu->addAction(QStringLiteral("Fermer la fenêtre"));
    close->setObjectName(QStringLiteral("fermerLaFenetre"));
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, this, &QWidget::close);

    root_ = new RootView(app, this);
    setCentralWidget(root_);
}

MainWindow::~MainWindow() = default;

}  // namespace tirelo
