/*
 * Shows the family filter as a list above two bottom buttons and keeps its selection in step with
 * the family choice stored in the session. A click or key passes through FamilyList, which raises
 * a counter while the base class handles it; selectionChangee writes to the session only while
 * that counter is up, so refills and restores never overwrite the stored choice. In the other
 * direction, a changed choice or changed rows lead to restaurerLaSelection, which selects the
 * stored row again. The heading and the empty note are labels laid over the list, placed again
 * after each scroll, resize or refill. Creating, renaming and deleting open dialogs without
 * blocking, and their answers go to the session by family id or by the typed name.
 */
#include "Tirelo/views/BarreDesFamilles.h"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "Tirelo/session/FamiliesModel.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionFamilies.h"
#include "Tirelo/views/ViewKit.h"

namespace tirelo {

using views::qt;
using views::utf8;

namespace {

// The symbol follows the position, not the data: rows 0 and 1 have their own, and from row 2 on
// every row is a folder. A change in the order of the model's leading rows must be repeated here.
QString symbolePourLaLigne(int row) {
    if (row == 0) return QStringLiteral("square.stack");
    if (row == 1) return QStringLiteral("tray");
    return QStringLiteral("folder");
}

// A flat, full-width button of the bottom bar.
QPushButton* boutonDuBas(const QString& objectName, const QString& text, const QString& symbol,
                         QWidget* parent) {
    auto* button = new QPushButton(views::actionText(text), parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    views::setSymbol(button, symbol);
    button->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding: 10px 14px; border: none; }"));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

}  // namespace

// --- FamilyRowDelegate ------------------------------------------------------------------

QSize FamilyRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // The first family's row, at index fixedRows, is taller by the heading: 28 + 26 = 54 pixels,
    // against 28 for the others. bandeDeSection and paint rely on the same sum.
    return {100, hauteurDeLigne + (index.row() == FamiliesModel::fixedRows ? hauteurDeSection : 0)};
}

// The style paints the background and selection, then the row's content is laid from both ends:
// icon at the left, count at the right, and the title in what remains. For a row from x = 0 to 199
// and a count 12 pixels wide, the icon starts at 10, the title at 34, and the title's space ends
// at 171.
void FamilyRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QStyleOptionViewItem row = option;
    // Only the top edge moves, so the 54-pixel row shrinks to its lower 28 and the selection does
    // not run under the heading. This has to come before the style draws.
    if (index.row() == FamiliesModel::fixedRows) row.rect.setTop(row.rect.top() + hauteurDeSection);
    // Fills in the font, palette, text and icon from the index, which is why the text and icon are
    // emptied after it and not before.
    initStyleOption(&row, index);
    // The background and the selection, without the text: the row draws its own.
    row.text.clear();
    row.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &row, painter, widget);

    // The view uses one painter for its rows: without the save and restore, this row's pen, font
    // and antialiasing would carry over to the next.
    painter->save();
    const bool selected = row.state & QStyle::State_Selected;
    const QPalette::ColorRole textRole = selected ? QPalette::HighlightedText : QPalette::Text;
    QRect inner = row.rect.adjusted(10, 0, -10, 0);
    const QIcon icon = views::symbolIcon(symbolePourLaLigne(index.row()));
    icon.paint(painter, QRect(inner.left(), inner.center().y() - 8, 16, 16));
    inner.setLeft(inner.left() + 16 + 8);

    // The count is set at 85% of the row's font, so 10 points become 8.5, and it is measured in
    // that smaller font before its place is reserved.
    QFont caption = row.font;
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    const QString count = QString::number(index.data(FamiliesModel::CountRole).toLongLong());
    const QFontMetrics captionMetrics(caption);
    const int countWidth = captionMetrics.horizontalAdvance(count);
    painter->setFont(caption);
    QColor secondary = row.palette.color(textRole);
    secondary.setAlphaF(0.6);
    painter->setPen(secondary);
    painter->drawText(QRect(inner.right() - countWidth, inner.top(), countWidth, inner.height()),
                      Qt::AlignVCenter | Qt::AlignRight, count);
    // The title gives way to the count: its space ends 6 pixels before the number, and a long
    // title is elided there instead of running into it.
    inner.setRight(inner.right() - countWidth - 6);

    painter->setFont(row.font);
    painter->setPen(row.palette.color(textRole));
    const QString title = index.data(FamiliesModel::TitleRole).toString();
    painter->drawText(inner, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                      QFontMetrics(row.font).elidedText(title, Qt::ElideRight, inner.width() - 4));
    if (row.state & QStyle::State_HasFocus) {
        // The keyboard focus, plainly: the style's own mark is faint.
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(
            QPen(row.palette.color(selected ? QPalette::HighlightedText : QPalette::Highlight), 2));
        // The outline must not fill the row, since the text is already painted beneath it.
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(row.rect).adjusted(2, 2, -2, -2), 5, 5);
    }
    painter->restore();
}

// --- FamilyList ------------------------------------------------------------------------

FamilyList::FamilyList(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("listeDesFamilles"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scrolling by pixels lets the heading, placed from verticalOffset(), glide with the rows
    // instead of jumping a row at a time.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Turns a right click into customContextMenuRequested, which the sidebar answers with the menu
    // of the row.
    setContextMenuPolicy(Qt::CustomContextMenu);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// NoUpdate moves the current index without touching the selection, so no selectionChanged follows.
// It is done before the base handler, which may otherwise make the first row current when there is
// none.
void FamilyList::focusInEvent(QFocusEvent* event) {
    // The focus shows on the chosen row, which the choice alone does not make current.
    if (!currentIndex().isValid() && selectionModel() && selectionModel()->hasSelection())
        selectionModel()->setCurrentIndex(selectionModel()->selectedIndexes().value(0),
                                          QItemSelectionModel::NoUpdate);
    QListView::focusInEvent(event);
}

// The band starts after the fixed rows, each hauteurDeLigne high, and moves up by the scrolled
// distance. With fixedRows at 2 and 10 pixels scrolled, it starts at 2 * 28 - 10 = 46; scrolled
// further than 56, its top is negative and it leaves the viewport.
QRect FamilyList::bandeDeSection() const {
    const int top = FamiliesModel::fixedRows * FamilyRowDelegate::hauteurDeLigne - verticalOffset();
    return {0, top, viewport()->width(), FamilyRowDelegate::hauteurDeSection};
}

namespace {
// Counts the user's input for the time of its handling.
struct InputScope {
    // A counter rather than a flag: if one handler runs inside another, the inner one's end does
    // not close the outer one's scope.
    int& depth;
    explicit InputScope(int& d) : depth(d) { ++depth; }
    ~InputScope() { --depth; }
};
}  // namespace

void FamilyList::mousePressEvent(QMouseEvent* event) {
    // The heading is no part of the first family's row, and a click below the rows chooses
    // nothing (only a deselecting click leaves the list empty).
    const QPoint at = event->position().toPoint();
    // The band needs its own test because indexAt counts it as part of the first family's 54-pixel
    // row. The event is accepted without reaching the base class, so the selection stays as it
    // was.
    if (bandeDeSection().contains(at) || !indexAt(at).isValid()) {
        event->accept();
        return;
    }
    // The base class changes the selection inside this call, so selectionChanged arrives while
    // saisieEnCours() is still true.
    InputScope saisie(saisie_);
    QListView::mousePressEvent(event);
}

// Release, move and key handlers are wrapped as well, because the base class can change the
// selection in those too, for instance with the arrow keys.
void FamilyList::mouseReleaseEvent(QMouseEvent* event) {
    InputScope saisie(saisie_);
    QListView::mouseReleaseEvent(event);
}

void FamilyList::mouseMoveEvent(QMouseEvent* event) {
    InputScope saisie(saisie_);
    QListView::mouseMoveEvent(event);
}

void FamilyList::keyPressEvent(QKeyEvent* event) {
    InputScope saisie(saisie_);
    QListView::keyPressEvent(event);
}

// The heading and the empty note are not rows, so their position has to be set again by whoever
// listens to this signal.
void FamilyList::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    Q_EMIT bandeDeSectionDeplacee();
}

// The band takes its width from the viewport, so a resize moves its right edge even when nothing
// scrolls.
void FamilyList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    Q_EMIT bandeDeSectionDeplacee();
}

// --- BarreDesFamilles ------------------------------------------------------------------------

BarreDesFamilles::BarreDesFamilles(VaultSession& session, Services services, QWidget* parent)
    : QWidget(parent),
      session_(session),
      services_(std::move(services)),
      modele_(new FamiliesModel(session, this)) {
    setObjectName(QStringLiteral("barreDesFamilles"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    liste_ = new FamilyList(this);
    liste_->setAccessibleName(QStringLiteral("Familles"));
    liste_->setItemDelegate(new FamilyRowDelegate(liste_));
    // setModel creates the selection model. The connection to selectionModel() further down must
    // come after it, and would be lost if another model were set later.
    liste_->setModel(modele_);
    layout->addWidget(liste_, 1);

    // Both labels are children of the viewport and in no layout: they are clipped with the rows
    // and use the same coordinates as bandeDeSection, which placerLaSection relies on.
    section_ = views::plainLabel(QStringLiteral("Familles"), liste_->viewport());
    section_->setObjectName(QStringLiteral("sectionDesFamilles"));
    QFont heading = section_->font();
    heading.setPointSizeF(heading.pointSizeF() * 0.85);
    heading.setWeight(QFont::DemiBold);
    section_->setFont(heading);
    section_->setForegroundRole(QPalette::PlaceholderText);
    // Clicks on the label go through to the list, where mousePressEvent swallows those inside the
    // band.
    section_->setAttribute(Qt::WA_TransparentForMouseEvents);
    aucuneFamille_ = views::plainLabel(QStringLiteral("Aucune famille"), liste_->viewport());
    aucuneFamille_->setObjectName(QStringLiteral("aucuneFamille"));
    aucuneFamille_->setForegroundRole(QPalette::PlaceholderText);
    aucuneFamille_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // This call creates nouvelle_ and reglages_, so it has to run before their connections below.
    layout->addWidget(construireLeBas());

    connect(nouvelle_, &QPushButton::clicked, this, &BarreDesFamilles::nouvelleFamille);
    connect(reglages_, &QPushButton::clicked, this, [this] {
        if (services_.openSettings) services_.openSettings();
    });
    connect(liste_, &QListView::customContextMenuRequested, this, &BarreDesFamilles::menuDeLaLigne);
    connect(liste_, &FamilyList::bandeDeSectionDeplacee, this, &BarreDesFamilles::placerLaSection);
    // The one path from the list to the session: selectionChangee sorts the user's changes from
    // the program's.
    connect(liste_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &BarreDesFamilles::selectionChangee);

    // After every refill the selection comes back from the session.
    connect(&session_, &VaultSession::choixDeFamilleChanged, this, &BarreDesFamilles::restaurerLaSelection);
    // Connected after setModel, so the view and its selection model have already dealt with the
    // change when the selection is restored.
    const auto apresUnRemplissage = [this] {
        restaurerLaSelection();
        placerLaSection();
    };
    connect(modele_, &QAbstractItemModel::rowsInserted, this, apresUnRemplissage);
    connect(modele_, &QAbstractItemModel::rowsRemoved, this, apresUnRemplissage);
    connect(modele_, &QAbstractItemModel::rowsMoved, this, apresUnRemplissage);
    connect(modele_, &QAbstractItemModel::layoutChanged, this, apresUnRemplissage);
    connect(modele_, &QAbstractItemModel::modelReset, this, apresUnRemplissage);
    const auto suivreLeVerrou = [this] { nouvelle_->setEnabled(session_.isUnlocked()); };
    connect(&session_, &VaultSession::isUnlockedChanged, this, suivreLeVerrou);
    // The signals report later changes only: the lock state, the selection and the heading's place
    // are each set once by hand for the start.
    suivreLeVerrou();
    restaurerLaSelection();
    placerLaSection();
}

// The bottom bar, under the list: "Nouvelle famille" and "Réglages".
QFrame* BarreDesFamilles::construireLeBas() {
    auto* bas = new QFrame(this);
    bas->setObjectName(QStringLiteral("boutonsDuBas"));
    auto* basLayout = new QVBoxLayout(bas);
    basLayout->setContentsMargins(0, 0, 0, 0);
    basLayout->setSpacing(0);
    basLayout->addWidget(views::divider(bas, views::Line::mid));
    nouvelle_ = boutonDuBas(QStringLiteral("nouvelleFamille"), QStringLiteral("Nouvelle famille"),
                            QStringLiteral("plus.circle"), bas);
    basLayout->addWidget(nouvelle_);
    basLayout->addWidget(views::divider(bas, views::Line::mid));
    reglages_ =
        boutonDuBas(QStringLiteral("reglages"), QStringLiteral("Réglages"), QStringLiteral("gearshape"), bas);
    basLayout->addWidget(reglages_);
    return bas;
}

BarreDesFamilles::~BarreDesFamilles() {
    // Their going is not the user's answer.
    for (QDialog* dialog : {static_cast<QDialog*>(creation_), static_cast<QDialog*>(renommage_),
                            static_cast<QDialog*>(suppression_)}) {
        // The dialogs are children of this widget and are destroyed after its own members, so a
        // late finished or textValueChanged would reach slots that use members already gone. A
        // dialog that has been deleted leaves its QPointer null and is skipped.
        if (dialog) dialog->disconnect(this);
    }
}

// The stored choice may have no row, for example while the model is empty: the selection is then
// cleared and the session keeps its choice.
void BarreDesFamilles::restaurerLaSelection() {
    const int row = modele_->rowOf(session_.choixDeFamille());
    QItemSelectionModel* selection = liste_->selectionModel();
    if (row < 0) {
        selection->clear();
        return;
    }
    const QModelIndex index = modele_->index(row);
    // Leaves a correct selection alone. This also ends the loop when a restore made during the
    // user's input calls selectionChangee again.
    if (selection->isSelected(index) && selection->selectedIndexes().size() == 1) return;
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

// Deselecting the chosen row leaves nothing selected: the session then gets
// ChoixDeFamille::toutes() and the restore selects its row. The restore is called outright, so it
// does not depend on the session announcing a change.
void BarreDesFamilles::selectionChangee() {
    // A refill or a restore is no choice of the user's.
    if (!liste_->saisieEnCours()) return;
    const QModelIndexList selected = liste_->selectionModel()->selectedIndexes();
    session_.setChoixDeFamille(selected.isEmpty() ? ChoixDeFamille::toutes()
                                                  : modele_->choice(selected.first().row()));
    // An empty selection stays empty otherwise: the row of the stored choice comes back.
    restaurerLaSelection();
}

// Called whenever the band may have moved or families may have come or gone. The label keeps 6
// pixels free at the top of the band, which leaves it 20 of the 26.
void BarreDesFamilles::placerLaSection() {
    const QRect band = liste_->bandeDeSection();
    section_->setGeometry(band.adjusted(10, 6, -10, 0));
    const bool aucune = modele_->rowCount() <= FamiliesModel::fixedRows;
    aucuneFamille_->setVisible(aucune);
    // QRect::bottom() is the last row of pixels inside, hence the + 1: a band at 56, 26 high, ends
    // at 81 and the note starts at 82, where the first family's line would be.
    aucuneFamille_->setGeometry(band.left() + 10, band.bottom() + 1, band.width() - 20,
                                FamilyRowDelegate::hauteurDeLigne);
    section_->show();
}

// The fixed rows have no menu. The family is looked up again in the session by id, and if it is
// not found there nothing opens.
void BarreDesFamilles::menuDeLaLigne(const QPoint& at) {
    const QModelIndex index = liste_->indexAt(at);
    if (!index.isValid() || index.row() < FamiliesModel::fixedRows) return;
    const std::optional<Uuid> id = modele_->choice(index.row()).familyID();
    const auto& families = session_.families();
    const auto found =
        std::find_if(families.begin(), families.end(), [&](const Family& f) { return f.id == id; });
    if (found == families.end()) return;
    QMenu* menu = menuPour(*found);
    // popup() returns at once, so the menu has to delete itself when it closes. menuPour leaves
    // this to its caller.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(liste_->viewport()->mapToGlobal(at));
}

QMenu* BarreDesFamilles::menuPour(const Family& family) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menuContextuel"));
    QAction* renommer = menu->addAction(views::actionText(QStringLiteral("Renommer...")));
    renommer->setObjectName(QStringLiteral("renommerLaFamille"));
    menu->addSeparator();
    QAction* supprimer = menu->addAction(views::actionText(QStringLiteral("Supprimer cette famille")));
    supprimer->setObjectName(QStringLiteral("supprimerCetteFamille"));
    // The family is captured by value: the session's list may change while the menu is open.
    // this-> is needed because the local action renommer hides the method of that name.
    connect(renommer, &QAction::triggered, this, [this, family] { this->renommer(family); });
    connect(supprimer, &QAction::triggered, this, [this, family] { demanderLaSuppression(family); });
    return menu;
}

// Shared by creation and renaming. The caller fills nomEnSaisie_ first, since the field starts
// from it, then adds its own answer and calls open(). From there each keystroke is copied back
// into nomEnSaisie_, which the answer reads.
QInputDialog* BarreDesFamilles::alerteDuNom(const QString& objectName, const QString& title,
                                            const QString& action) {
    auto* dialog = new QInputDialog(this);
    dialog->setObjectName(objectName);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(title);
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setLabelText(QStringLiteral("Nom"));
    dialog->setOkButtonText(action);
    dialog->setCancelButtonText(QStringLiteral("Annuler"));
    dialog->setTextValue(nomEnSaisie_);
    views::laisserLaPlaceDuTitre(dialog);
    connect(dialog, &QInputDialog::textValueChanged, this,
            [this](const QString& text) { nomEnSaisie_ = text; });
    // Deletion waits for the event loop, so the other slots on finished still have a live dialog.
    // The QPointer that tracks it becomes null once it is gone.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    return dialog;
}

// A second call while the dialog exists does nothing. creation_ is not reset by hand: it becomes
// null when the finished dialog is deleted.
void BarreDesFamilles::nouvelleFamille() {
    if (creation_) return;
    nomEnSaisie_.clear();
    QInputDialog* dialog = alerteDuNom(QStringLiteral("alerteDeCreation"), QStringLiteral("Nouvelle famille"),
                                       QStringLiteral("Créer"));
    // The name goes as typed: the session trims and checks it.
    connect(dialog, &QDialog::accepted, this,
            [this] { families::choisirLaFamille(session_, utf8(nomEnSaisie_)); });
    creation_ = dialog;
    dialog->open();
}

void BarreDesFamilles::renommer(const Family& family) {
    if (renommage_) return;
    nomEnSaisie_ = qt(family.name);
    // A copy, so the rename still knows its family's id if the session's list changes before the
    // answer.
    familleARenommer_ = family;
    QInputDialog* dialog = alerteDuNom(QStringLiteral("alerteDeRenommage"),
                                       QStringLiteral("Renommer la famille"), QStringLiteral("Renommer"));
    connect(dialog, &QDialog::finished, this, [this](int result) {
        // The pending family is taken out and the members reset before the session is called, so
        // anything that call sets off finds no rename in progress. A cancelled dialog resets them
        // too.
        const std::optional<Family> pending = familleARenommer_;
        familleARenommer_.reset();
        renommage_ = nullptr;
        if (result == QDialog::Accepted && pending) {
            families::renommerLaFamille(session_, pending->id, utf8(nomEnSaisie_));
        }
    });
    renommage_ = dialog;
    dialog->open();
}

void BarreDesFamilles::demanderLaSuppression(const Family& family) {
    if (suppression_) return;
    familleASupprimer_ = family;
    QMessageBox* box = views::alerte(
        this, QStringLiteral("confirmationDeSuppression"), QStringLiteral("Supprimer cette famille ?"),
        QStringLiteral("Ce qu'elle contient n'est PAS supprimé : tout revient dans "
                       "« Sans famille »."));
    QPushButton* supprimer =
        box->addButton(QStringLiteral("Supprimer la famille"), QMessageBox::DestructiveRole);
    supprimer->setObjectName(QStringLiteral("supprimerLaFamille"));
    QPushButton* annuler = box->addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
    annuler->setObjectName(QStringLiteral("annulerLaSuppression"));
    // Return and Escape both land on cancelling: the deletion takes a deliberate press of the
    // other button.
    box->setDefaultButton(annuler);
    box->setEscapeButton(annuler);
    // The answer is read from the clicked button, not from the result code, because a button with
    // a destructive role does not accept the dialog.
    connect(box, &QMessageBox::finished, this, [this, box, supprimer] {
        const std::optional<Family> pending = familleASupprimer_;
        familleASupprimer_.reset();
        suppression_ = nullptr;
        if (box->clickedButton() == supprimer && pending) families::supprimerLaFamille(session_, pending->id);
    });
    suppression_ = box;
    box->open();
}

}  // namespace tirelo
