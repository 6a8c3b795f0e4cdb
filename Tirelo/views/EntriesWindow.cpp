/*
 * Shows an unlocked or locked vault session as a page: a toolbar, a family sidebar and a column of
 * secrets, with sheets opened over them. Control runs in a loop through the session: a button
 * calls a free function on it, the session signals a change, and a suivre... method reads the new
 * state back into the widgets. The same loop opens and closes the draft sheet, the import
 * assistant and the end-of-import alert, so what the session holds decides which of them is up.
 * The widgets must be built before the signals are connected, and the connections made before the
 * first reading of the state.
 */
#include "Tirelo/views/EntriesWindow.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "Tirelo/services/AutoLock.h"
#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/EntriesListModel.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionAnalysis.h"
#include "Tirelo/session/VaultSessionDrafts.h"
#include "Tirelo/session/VaultSessionEntries.h"
#include "Tirelo/session/VaultSessionImport.h"
#include "Tirelo/views/AssistantDImport.h"
#include "Tirelo/views/BarreDesFamilles.h"
#include "Tirelo/views/ColonneDesSecrets.h"
#include "Tirelo/views/EditeurDeFiche.h"
#include "Tirelo/views/EntriesWindowTexts.h"
#include "Tirelo/views/ViewKit.h"

namespace tirelo {

using views::qt;

namespace {

// Builds a flat button with its icon beside its text. The parent owns it, but the caller still has
// to add it to the toolbar and connect its signals.
QToolButton* boutonDOutil(const QString& objectName, const QString& text, const QString& symbol,
                          const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(views::actionText(text));
    views::setSymbol(button, symbol);
    button->setToolTip(help);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    return button;
}

}  // namespace

EntriesWindow::EntriesWindow(VaultSession& session, SecretClipboard& presse, Services services,
                             QWidget* parent)
    : QWidget(parent),
      session_(session),
      presse_(presse),
      services_(std::move(services)),
      delaiDeVerrouillage_(AutoLock::delaiEnregistre(session.preferences())) {
    setObjectName(QStringLiteral("entriesWindow"));
    setMinimumSize(900, 580);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(construireLaBarreDOutils());
    layout->addWidget(construireLeSplit(), 1);
    // Comes after both builders: it connects the toolbar's buttons and the model of colonne_,
    // which are created there.
    brancher();

    // The session's signals tell of changes, not of the present state, so each follower runs once
    // by hand. A draft or an import already pending when the window is built gets its sheet here.
    suivreLeTitre();
    suivreLeSousTitre();
    suivreLeVerrou();
    suivreLeBrouillon();
    suivreLImport();
    suivreLaFinDImport();
}

// The subtitle first (Linux windows have no subtitle line), then the actions.
QToolBar* EntriesWindow::construireLaBarreDOutils() {
    barreDOutils_ = new QToolBar(this);
    barreDOutils_->setObjectName(QStringLiteral("barreDOutils"));
    barreDOutils_->setMovable(false);
    sousTitre_ = views::plainLabel(QString(), barreDOutils_);
    sousTitre_->setObjectName(QStringLiteral("sousTitre"));
    sousTitre_->setContentsMargins(12, 0, 12, 0);
    sousTitre_->setForegroundRole(QPalette::PlaceholderText);
    barreDOutils_->addWidget(sousTitre_);
    // An empty widget that takes the spare width and so pushes the buttons after it to the far end
    // of the bar.
    auto* ressort = new QWidget(barreDOutils_);
    ressort->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    barreDOutils_->addWidget(ressort);
    analyse_ = boutonDOutil(QStringLiteral("analyse"), QStringLiteral("Analyse"),
                            QStringLiteral("chart.bar.doc.horizontal"),
                            QStringLiteral("Analyse des mots de passe"), barreDOutils_);
    barreDOutils_->addWidget(analyse_);
    // The open-vault symbol and help are a starting value; suivreLeVerrou sets those of the real
    // state at the end of construction.
    verrouiller_ = boutonDOutil(QStringLiteral("verrouiller"), QStringLiteral("Verrouiller"),
                                views::symboleDuVerrou(true), views::aideDuVerrou(true), barreDOutils_);
    // Without this policy a right click would not emit customContextMenuRequested, which brancher
    // uses to show the delay menu.
    verrouiller_->setContextMenuPolicy(Qt::CustomContextMenu);
    barreDOutils_->addWidget(verrouiller_);
    nouveau_ = boutonDOutil(QStringLiteral("nouveauSecret"), QStringLiteral("Nouveau secret"),
                            QStringLiteral("plus"), QStringLiteral("Ajouter un secret"), barreDOutils_);
    // Undoes the flat look given by boutonDOutil, so this button keeps its frame and stands out
    // from the others.
    nouveau_->setAutoRaise(false);
    barreDOutils_->addWidget(nouveau_);
    return barreDOutils_;
}

// The family sidebar beside the secrets column.
QSplitter* EntriesWindow::construireLeSplit() {
    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setObjectName(QStringLiteral("split"));
    split_->setChildrenCollapsible(false);
    barre_ = new BarreDesFamilles(session_, {services_.openSettings}, split_);
    barre_->setMinimumWidth(200);
    barre_->setMaximumWidth(320);
    colonne_ = new ColonneDesSecrets(session_, presse_, {services_.importerUnTableau}, split_);
    split_->addWidget(barre_);
    split_->addWidget(colonne_);
    // With stretch 0 against 1, width gained by the window goes to the secrets column, while the
    // sidebar stays between its 200 and 320 limits.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    // 230 and 670 add up to the window's minimum width of 900.
    split_->setSizes({230, 670});
    return split_;
}

// The toolbar's actions, then what the window follows of the session.
void EntriesWindow::brancher() {
    connect(analyse_, &QToolButton::clicked, this, [this] { analysis::openSheet(session_); });
    connect(verrouiller_, &QToolButton::clicked, this, [this] { access::lock(session_, true); });
    connect(verrouiller_, &QToolButton::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = menuVerrouillerApres();
        // Each request builds a new menu with the window as its parent. popup() returns at once,
        // so the menu has to delete itself on closing, or the menus would pile up until the window
        // goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(verrouiller_->mapToGlobal(at));
    });
    connect(nouveau_, &QToolButton::clicked, this, [this] { drafts::nouvelleFiche(session_); });

    connect(&session_, &VaultSession::choixDeFamilleChanged, this, &EntriesWindow::suivreLeTitre);
    connect(&session_, &VaultSession::familiesChanged, this, &EntriesWindow::suivreLeTitre);
    connect(&session_, &VaultSession::choixDeFamilleChanged, this, &EntriesWindow::planifierLeSousTitre);
    connect(&session_, &VaultSession::fichesChanged, this, &EntriesWindow::planifierLeSousTitre);
    // The subtitle's first number is this model's row count, so whatever can change that count has
    // to lead to planifierLeSousTitre.
    EntriesListModel& shown = colonne_->modele();
    connect(&shown, &QAbstractItemModel::rowsInserted, this, &EntriesWindow::planifierLeSousTitre);
    connect(&shown, &QAbstractItemModel::rowsRemoved, this, &EntriesWindow::planifierLeSousTitre);
    // Rows that come or go in many runs come as one layout change.
    connect(&shown, &QAbstractItemModel::layoutChanged, this, &EntriesWindow::planifierLeSousTitre);
    connect(&shown, &QAbstractItemModel::modelReset, this, &EntriesWindow::planifierLeSousTitre);
    connect(&session_, &VaultSession::isUnlockedChanged, this, &EntriesWindow::suivreLeVerrou);
    connect(&session_, &VaultSession::brouillonChanged, this, &EntriesWindow::suivreLeBrouillon);
    connect(&session_, &VaultSession::importDeTableauChanged, this, &EntriesWindow::suivreLImport);
    connect(&session_, &VaultSession::finDImportDeTableauChanged, this, &EntriesWindow::suivreLaFinDImport);
}

// Runs before QWidget's destructor deletes the child widgets. A rejected signal let through here
// would still reach the lambdas that close the draft or end the import.
EntriesWindow::~EntriesWindow() {
    // Closing from here on is the window's own going, not the user's.
    views::closeSilenced(edition_);
    views::closeSilenced(import_);
    views::closeSilenced(finDImport_);
}

QString EntriesWindow::titre() const { return views::titre(session_); }

// Sets two counts side by side: the rows the column's model holds now, and the entries the session
// counts for the chosen family.
QString EntriesWindow::sousTitre() const {
    return views::sousTitre(colonne_->modele().rowCount(),
                            entries::nombreDeFiches(session_, session_.choixDeFamille()));
}

void EntriesWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // suivreLeTitre leaves the enclosing window's title alone while the page is hidden, so the
    // title is passed on again once the page is shown.
    suivreLeTitre();
}

void EntriesWindow::suivreLeTitre() {
    const QString text = titre();
    setWindowTitle(text);
    // The page's title is its window's while it is shown in one.
    if (window() != this && isVisible()) window()->setWindowTitle(text);
}

void EntriesWindow::planifierLeSousTitre() {
    // One keystroke may come as many row changes: count once, after them.
    if (sousTitrePlanifie_) return;
    // Three row signals in a row post one call: the first sets the flag, the next two return
    // above, and the count runs once when control is back in the event loop.
    sousTitrePlanifie_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Lowered before the count, so that a change arriving from then on plans a new one.
            sousTitrePlanifie_ = false;
            suivreLeSousTitre();
        },
        Qt::QueuedConnection);
}

void EntriesWindow::suivreLeSousTitre() { sousTitre_->setText(sousTitre()); }

// Sets the lock button's symbol and help and allows a new secret only while the session is
// unlocked.
void EntriesWindow::suivreLeVerrou() {
    const bool open = session_.isUnlocked();
    views::setSymbol(verrouiller_, views::symboleDuVerrou(open));
    verrouiller_->setToolTip(views::aideDuVerrou(open));
    nouveau_->setEnabled(open);
}

// Built afresh at each call, so the check mark follows delaiDeVerrouillage_ as it is then. The
// caller sees to the menu's deletion.
QMenu* EntriesWindow::menuVerrouillerApres() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menuVerrouillerApres"));
    // A heading line: a section draws no text under every style.
    QAction* heading = menu->addAction(QStringLiteral("Verrouiller après"));
    // Disabled, so the heading cannot be chosen as if it were a delay.
    heading->setEnabled(false);
    for (const views::DelayChoice& delai : views::delaisProposes) {
        QAction* item = menu->addAction(views::actionText(qt(delai.label)));
        item->setCheckable(true);
        // Only an exact match carries the mark.
        item->setChecked(delaiDeVerrouillage_ == delai.secondes);
        item->setProperty("secondes", delai.secondes);
        if (item->isChecked()) item->setProperty("symbol", QStringLiteral("checkmark"));
        const double secondes = delai.secondes;
        connect(item, &QAction::triggered, this, [this, secondes] { choisirLeDelai(secondes); });
    }
    return menu;
}

// The member is read from the preferences at construction, so a new choice goes to both: the
// member for the next menu's mark, the preferences to keep it.
void EntriesWindow::choisirLeDelai(double secondes) {
    delaiDeVerrouillage_ = secondes;
    session_.preferences().setNumber(AutoLock::delaiKey, secondes);
}

// Brings the sheet in line with the session's draft: no draft closes it, the same draft leaves it
// alone, another one replaces it. The draft is recognised by its address, kept in
// editionBrouillon_ for comparison.
void EntriesWindow::suivreLeBrouillon() {
    const std::shared_ptr<BrouillonDeFiche>& brouillon = session_.brouillon();
    if (!brouillon) {
        views::closeSilenced(edition_);
        editionBrouillon_ = nullptr;
        return;
    }
    // The same draft keeps its sheet, also once a new entry was saved for its first file (the
    // editor starts again in place); another draft replaces it.
    if (edition_ && editionBrouillon_ == brouillon.get()) return;
    views::closeSilenced(edition_);
    // A builder given in the services takes precedence; otherwise the program's own editor is
    // made, with the window's clipboard for copying by hand.
    QDialog* sheet =
        services_.editeurDeFiche
            ? services_.editeurDeFiche(session_, this)
            : new EditeurDeFiche(session_, {services_.openWindow, services_.fileChooser, &presse_}, this);
    sheet->setWindowModality(Qt::WindowModal);
    // A window-modal sheet blocks input to the window under it, so the commands are added to the
    // sheet itself to be reachable from there.
    sheet->addActions(services_.commandesDesFeuilles);
    // Escape and the platform's dismissals drop the draft; nothing is saved.
    connect(sheet, &QDialog::rejected, this, [this] { drafts::closeDraft(session_); });
    edition_ = sheet;
    editionBrouillon_ = brouillon.get();
    sheet->open();
}

// Follows the import model as suivreLeBrouillon follows the draft, comparing addresses; dismissing
// the assistant ends the import in the session.
void EntriesWindow::suivreLImport() {
    const auto& model = session_.importDeTableau();
    if (!model) {
        views::closeSilenced(import_);
        importModel_ = nullptr;
        return;
    }
    if (import_ && importModel_ == model.get()) return;
    views::closeSilenced(import_);
    auto* sheet = new AssistantDImport(session_, model, this);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->addActions(services_.commandesDesFeuilles);
    connect(sheet, &QDialog::rejected, this, [this] { imports::terminerLImportDeTableau(session_); });
    import_ = sheet;
    importModel_ = model.get();
    sheet->open();
}

void EntriesWindow::suivreLaFinDImport() {
    const auto& fin = session_.finDImportDeTableau();
    if (!fin) {
        views::closeSilenced(finDImport_);
        return;
    }
    // The report is an optional value with no lasting address to compare, so the box carries the
    // report's id as a property. A repeated signal with the same id keeps the box; a different id
    // replaces it.
    if (finDImport_ && finDImport_->property("rapport").toString() == qt(fin->id.uuidString())) return;
    views::closeSilenced(finDImport_);
    QMessageBox* box = views::alerte(this, QStringLiteral("alerteDeFinDImport"),
                                     QStringLiteral("Import terminé"), views::messageDeFinDImport(*fin));
    box->setProperty("rapport", qt(fin->id.uuidString()));
    QPushButton* corbeille =
        box->addButton(QStringLiteral("Mettre le fichier à la corbeille"), QMessageBox::DestructiveRole);
    corbeille->setObjectName(QStringLiteral("mettreALaCorbeille"));
    QPushButton* garder = box->addButton(QStringLiteral("Garder le fichier"), QMessageBox::RejectRole);
    garder->setObjectName(QStringLiteral("garderLeFichier"));
    // The default button and Escape both keep the file; moving it to the trash takes a deliberate
    // choice of the other button.
    box->setDefaultButton(garder);
    box->setEscapeButton(garder);
    // The trash takes its file from the pending report: it runs before the report is cleared.
    connect(box, &QMessageBox::finished, this, [this, box, corbeille] {
        // Let go of first: clearing the report below may signal straight back into
        // suivreLaFinDImport, which must not find this box, still finishing, as one to close.
        finDImport_ = nullptr;
        if (box->clickedButton() == corbeille) imports::mettreLeFichierALaCorbeille(session_);
        session_.setFinDImportDeTableau(std::nullopt);
    });
    finDImport_ = box;
    box->open();
}

}  // namespace tirelo
