/*
 * Builds the tabbed settings content in the constructor, then only holds it. A local table pairs
 * each pane with its title and symbol name, and a loop turns the rows into tabs, so row order is
 * tab order. The panes become descendants of the tab widget and are deleted with it, while the
 * session is kept by reference and must outlive this view.
 */
#include "Tirelo/views/settings/SettingsView.h"

#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/views/ViewKit.h"
#include "Tirelo/views/settings/ChangePasswordPane.h"
#include "Tirelo/views/settings/CodeDeSecoursPane.h"
#include "Tirelo/views/settings/ResetPane.h"
#include "Tirelo/views/settings/VerrouillagePane.h"

namespace tirelo {

SettingsView::SettingsView(VaultSession& session, QWidget* updatePane, std::shared_ptr<FileChooser> chooser,
                           BackupPane::Import1PIF import1PIF, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("reglagesFenetre"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    onglets_ = new QTabWidget(this);
    onglets_->setObjectName(QStringLiteral("onglets"));
    // The width is a first value, set again once the tabs exist to the larger of 620 and the tab
    // bar's hint: 700 wanted gives 700, 580 gives 620.
    onglets_->setFixedSize(620, 460);
    layout->addWidget(onglets_);

    struct Tab {
        QWidget* pane;
        const char* title;
        const char* symbol;
    };
    // `chooser` and `import1PIF` are moved from in this table and must not be used below it.
    // `updatePane` arrives already built, and addTab gives it its new parent.
    const Tab tabs[] = {
        {new ChangePasswordPane(session, onglets_), "Mot de passe", "lock"},
        {new CodeDeSecoursPane(session, onglets_), "Code de secours", "key.horizontal"},
        {new BackupPane(session, std::move(chooser), std::move(import1PIF), onglets_), "Sauvegarde",
         "externaldrive"},
        {new VerrouillagePane(session.preferences(), onglets_), "Verrouillage", "lock.rotation"},
        {updatePane, "Mise à jour", "arrow.down.circle"},
        {new ResetPane(session, onglets_), "Remise à zéro", "trash"},
    };
    for (const Tab& tab : tabs) {
        const int index = onglets_->addTab(tab.pane, views::symbolIcon(QString::fromLatin1(tab.symbol)),
                                           QString::fromUtf8(tab.title));
        // An icon cannot give back the name it was made from, so the tab keeps that name as its
        // data.
        onglets_->tabBar()->setTabData(index, QString::fromLatin1(tab.symbol));
    }
    // Wider when the six titles with their images need it, rather than hiding some of them
    // behind scroll arrows.
    onglets_->setFixedWidth(std::max(620, onglets_->tabBar()->sizeHint().width()));
    onglets_->setCurrentIndex(0);
    // As every other window of the program.
    connect(new QShortcut(QKeySequence::Close, this), &QShortcut::activated, this, &QWidget::close);
}

SettingsView::~SettingsView() = default;

}  // namespace tirelo
