/*
 * Shows a filterable, sortable column of secrets: a delegate paints a light header for the rows of
 * a list, and real card widgets are laid over the rows in view. User commands write to the
 * session; its signals and the model's then bring the widgets up to date, either at once or
 * through two queued passes that merge bursts of changes, one for the list as a whole and one for
 * the cards. The card pass recycles cards from a pool, measures them and stores their heights,
 * which the delegate gives back when the list lays its rows out, so a changed height leads to one
 * more pass. A deletion waits for the answer of a confirmation dialog, and one request at most is
 * pending.
 */
#include "Tirelo/views/ColonneDesSecrets.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Tirelo/session/EntriesListModel.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionDrafts.h"
#include "Tirelo/session/VaultSessionEntries.h"
#include "Tirelo/views/CachedDrawing.h"
#include "Tirelo/views/CarteDeFiche.h"
#include "Tirelo/views/EntriesWindowTexts.h"
#include "Tirelo/views/ViewKit.h"
#include "Tirelo/views/WorkProgressBar.h"

namespace tirelo {

using views::qt;
using views::utf8;

namespace {

// The filter bar's frame: its outline turns to the highlight while the filter has the focus.
QString cadreDuFiltre(bool focus) {
    // The border and the margin add up to 2 pixels in both cases (2 + 0 with the focus, 1 + 1
    // without), so the content of the bar does not shift when the focus comes or goes.
    return focus ? QStringLiteral(
                       "QFrame#enTete { border-radius: 8px; background: rgba(53, 132, 228, 0.1);"
                       " border: 2px solid palette(highlight); margin: 0px; }")
                 : QStringLiteral(
                       "QFrame#enTete { border-radius: 8px; background: rgba(53, 132, 228, 0.1);"
                       " border: 1px solid rgba(53, 132, 228, 0.25); margin: 1px; }");
}

// The short upright line between the filter bar's buttons.
QFrame* separateurVertical(QWidget* parent) {
    QFrame* line = views::divider(parent, views::Line::mid, Qt::Vertical);
    line->setFixedHeight(16);
    return line;
}

// With Qt::TabFocus the button is reached by the keyboard, but a click on it leaves the focus
// where it was, in the filter or the list. The icon and the tooltip are left to the callers; for
// the order and unfolding buttons they come from suivreLeTri and suivreLeDepliage, because they
// change with the session.
QToolButton* boutonSymbole(const QString& objectName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

}  // namespace

// --- CardHeaderDelegate -------------------------------------------------------------------

CardHeaderDelegate::CardHeaderDelegate(VaultSession& session, QObject* parent)
    : QStyledItemDelegate(parent), session_(session) {}

// Both callbacks may be empty, and either may give zero or less before the list has a real size: a
// viewport 0 wide with a spacing of 5 gives -10, and the row then takes 200. The height falls back
// to the delegate's own in the same way. A row of no height would break the search for the rows in
// view.
QSize CardHeaderDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int carte = hauteurDeLaCarte ? hauteurDeLaCarte(index) : 0;
    const int largeur = largeurDesLignes ? largeurDesLignes() : option.rect.width();
    return {largeur > 0 ? largeur : 200, carte > 0 ? carte : hauteur};
}

// Paints what a row shows while no card lies over it: the frame, the family when it applies, then
// the title in the room that is left. placerLesCartes later sets a card over the same rectangle.
void CardHeaderDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const QPalette& colours = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    QColor border = colours.color(QPalette::WindowText);
    border.setAlphaF(selected ? 0.35 : 0.13);
    const QColor base = colours.color(QPalette::Base);
    const QSize size = option.rect.size();
    // Rows of one size look alike: the frame is drawn once and copied.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Whatever the drawing depends on has to be in the key or in the size and ratio given beside
    // it. Without the colours in the key, a change of palette would go on copying the old frame.
    painter->drawPixmap(
        option.rect.topLeft(),
        views::dessinEnCache(
            QStringLiteral("ligne:%1:%2:%3").arg(selected).arg(border.rgba()).arg(base.rgba()), size, ratio,
            [&](QPainter& p) {
                // The half pixel inset centres a 1 pixel pen on the pixel grid: in a row 300 wide
                // the path runs from 0.5 to 299.5 and the stroke covers 0 to 300, sharp and not
                // cut at the edge.
                const QRectF card = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5);
                p.setPen(QPen(border, selected ? 1.5 : 1.0));
                p.setBrush(base);
                p.drawRoundedRect(card, 10, 10);
            }));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    QRect inner = option.rect.adjusted(14, 0, -14, 0);
    const QString family = index.data(EntriesListModel::FamilyNameRole).toString();
    if (entries::toutesLesFamillesChoisies(session_) && !family.isEmpty()) {
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.85);
        const QFontMetrics metrics(small);
        // 16 is the 8 pixels of padding on each side, taken off again below when the text is
        // drawn. With 300 pixels inside the row, a name 60 wide gets a capsule of 76, while one
        // 200 wide is held to 150 and elided to 134, so the title keeps about half the row.
        const int width = std::min(metrics.horizontalAdvance(family) + 16, inner.width() / 2);
        const QRect capsule(inner.right() - width, inner.center().y() - metrics.height() / 2 - 2, width,
                            metrics.height() + 4);
        QColor fill = colours.color(QPalette::Highlight);
        fill.setAlphaF(0.12);
        painter->drawPixmap(
            capsule.topLeft(),
            views::dessinEnCache(QStringLiteral("capsule:%1").arg(fill.rgba()), capsule.size(), ratio,
                                 [&](QPainter& p) {
                                     const QRectF bounds(QPointF(0, 0), QSizeF(capsule.size()));
                                     p.setPen(Qt::NoPen);
                                     p.setBrush(fill);
                                     p.drawRoundedRect(bounds, bounds.height() / 2.0, bounds.height() / 2.0);
                                 }));
        painter->setFont(small);
        painter->setPen(colours.color(QPalette::WindowText));
        painter->drawText(capsule.adjusted(8, 0, -8, 0), Qt::AlignCenter,
                          elided(family, small, capsule.width() - 16));
        // The title is drawn after the capsule because its width depends on it: it ends 10 pixels
        // before the capsule, or uses the whole inner width when there is none.
        inner.setRight(capsule.left() - 10);
    }
    QFont bold = option.font;
    bold.setWeight(QFont::DemiBold);
    painter->setFont(bold);
    painter->setPen(colours.color(QPalette::Text));
    const QString title = index.data(EntriesListModel::TitleRole).toString();
    painter->drawText(inner, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                      elided(title, bold, inner.width()));
    painter->restore();
}

// Cutting a text means measuring it, so the result is kept by font, width and text. The null
// characters keep the parts of the key apart: without them, width 1 with "23" and width 12 with
// "3" would share one entry.
QString CardHeaderDelegate::elided(const QString& text, const QFont& font, int width) const {
    // The rows in view are painted again at every frame with the same texts and widths.
    const QString key = font.key() + QChar(0) + QString::number(width) + QChar(0) + text;
    if (const auto found = elided_.constFind(key); found != elided_.cend()) return *found;
    // Bounds the cache, since each new width while the window is resized adds entries. It is
    // emptied as a whole, on the first miss after it has passed 4096 entries, and fills again with
    // the rows being painted.
    if (elided_.size() > 4096) elided_.clear();
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
    elided_.insert(key, shown);
    return shown;
}

// --- ColonneDesSecrets -----------------------------------------------------------------------

ColonneDesSecrets::ColonneDesSecrets(VaultSession& session, SecretClipboard& presse, Services services,
                                     QWidget* parent)
    : QWidget(parent),
      session_(session),
      presse_(presse),
      services_(std::move(services)),
      modele_(new EntriesListModel(session, this)) {
    setObjectName(QStringLiteral("colonneDesSecrets"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* contenu = new QVBoxLayout(this);
    contenu->setContentsMargins(0, 0, 0, 0);
    contenu->setSpacing(0);
    contenu->addWidget(construireLaBarreDeFiltre());

    contenu->addWidget(views::divider(this, views::Line::mid));

    // While a worker reads the whole list again, the column shows it as other long work does.
    avancement_ = new WorkProgressBar(session_, {BackgroundWork::Kind::relisting}, this);
    avancement_->setContentsMargins(12, 6, 12, 6);
    contenu->addWidget(avancement_);

    // The cards, or the empty state.
    pile_ = new QStackedWidget(this);
    // The stack has to exist before the two calls below, as both builders make their page a child
    // of it.
    pile_->setObjectName(QStringLiteral("listeOuVide"));
    pile_->addWidget(construireLesCartes());
    pile_->addWidget(construireLEtatVide());
    contenu->addWidget(pile_, 1);

    // Below the list, never over its last card.
    bandeau_ = new views::ErrorBanner(
        QString(), [this] { access::clearErrorMessage(session_); }, this);
    contenu->addWidget(bandeau_);

    // From here on the widgets built above are needed: the measure uses the delegate and the
    // viewport, and the connections use the buttons, the list and the model. Signals tell only of
    // later changes, so the four calls that follow them read the session's present state once.
    mesurerUneCarteRepliee();
    brancherLesCommandes();
    brancherLaSession();
    suivreLaRecherche();
    suivreLeTri();
    suivreLaListe();
    suivreLeMessage();
}

// The filter, its clearing, the order and the unfolding of every card.
QWidget* ColonneDesSecrets::construireLaBarreDeFiltre() {
    auto* cadre = new QWidget(this);
    auto* cadreLayout = new QVBoxLayout(cadre);
    cadreLayout->setContentsMargins(20, 12, 20, 12);
    auto* enTete = new QFrame(cadre);
    enTete->setObjectName(QStringLiteral("enTete"));
    enTete->setStyleSheet(cadreDuFiltre(false));
    // Kept for eventFilter, which swaps the style sheet of this frame when the filter gains or
    // loses the focus.
    enTete_ = enTete;
    auto* barre = new QHBoxLayout(enTete);
    barre->setContentsMargins(12, 9, 12, 9);
    barre->setSpacing(8);
    auto* loupe = new QLabel(enTete);
    loupe->setObjectName(QStringLiteral("iconeDuFiltre"));
    views::setSymbol(loupe, QStringLiteral("line.3.horizontal.decrease.circle"), 16);
    barre->addWidget(loupe);
    filtre_ = new QLineEdit(enTete);
    filtre_->setObjectName(QStringLiteral("filtre"));
    filtre_->setPlaceholderText(QStringLiteral("Filtrer"));
    filtre_->setAccessibleName(filtre_->placeholderText());
    filtre_->setFrame(false);
    filtre_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // A query may already stand in the session when the column is built. The connection to
    // textEdited is made later, and setText does not emit that signal in any case, so nothing is
    // written back.
    filtre_->setText(qt(session_.query()));
    filtre_->installEventFilter(this);
    barre->addWidget(filtre_, 1);
    effacer_ = boutonSymbole(QStringLiteral("effacerLeFiltre"), enTete);
    views::setSymbol(effacer_, QStringLiteral("xmark.circle.fill"));
    effacer_->setToolTip(QStringLiteral("Effacer le filtre"));
    effacer_->setAccessibleName(effacer_->toolTip());
    barre->addWidget(effacer_);
    barre->addWidget(separateurVertical(enTete));
    tri_ = boutonSymbole(QStringLiteral("tri"), enTete);
    barre->addWidget(tri_);
    barre->addWidget(separateurVertical(enTete));
    depliage_ = boutonSymbole(QStringLiteral("depliage"), enTete);
    barre->addWidget(depliage_);
    cadreLayout->addWidget(enTete);
    return cadre;
}

// The list, which paints the cards' headers and carries the cards in view.
QWidget* ColonneDesSecrets::construireLesCartes() {
    // This page is the parent of the list, and suivreLaListe and placerLesCartes recognise it as
    // liste_->parentWidget(): another widget put between the two would break both. The connection
    // to the selection model has to stay after setModel, which creates that selection model.
    auto* cartes = new QWidget(pile_);
    auto* cartesLayout = new QVBoxLayout(cartes);
    cartesLayout->setContentsMargins(15, 11, 15, 11);  // with the spacing: 20 and 16 around the cards
    liste_ = new QListView(cartes);
    liste_->setAccessibleName(QStringLiteral("Secrets"));
    liste_->setObjectName(QStringLiteral("listeDesCartes"));
    delegue_ = new CardHeaderDelegate(session_, liste_);
    delegue_->hauteurDeLaCarte = [this](const QModelIndex& index) {
        // Asked for every row at each layout of the list: folded, as most are, it costs no lookup.
        if (session_.secretsDeplies().empty()) return hauteurRepliee_;
        const std::optional<Uuid> id = modele_->identifier(index.row());
        // Two conditions, because hauteurs_ can still hold the height of a card folded since it
        // was last placed. An unfolded row whose card has not been measured yet takes the folded
        // height until placerLesCartes reaches it.
        if (id) {
            const auto it = hauteurs_.find(*id);
            if (it != hauteurs_.end() && session_.secretsDeplies().contains(*id)) return it->second;
        }
        return hauteurRepliee_;
    };
    // The rows span the viewport, which excludes the scroll bar when it shows.
    delegue_->largeurDesLignes = [this] { return liste_->viewport()->width() - 2 * liste_->spacing(); };
    liste_->setItemDelegate(delegue_);
    liste_->setFrameShape(QFrame::NoFrame);
    // largeurDesLignes takes this spacing off on both sides: a viewport 400 wide gives rows of
    // 390. dansLaVue reads the same value back for its margins.
    liste_->setSpacing(5);
    suivreLesHauteurs();
    liste_->setSelectionMode(QAbstractItemView::SingleSelection);
    liste_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    liste_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The width of the rows comes from the viewport, so they have to be laid out again when it is
    // resized.
    liste_->setResizeMode(QListView::Adjust);
    liste_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The model last: the scroll mode set over a model already there lays out every row at once,
    // while the column is not even shown.
    liste_->setModel(modele_);
    liste_->viewport()->setAutoFillBackground(false);
    liste_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(liste_, &QListView::customContextMenuRequested, this, &ColonneDesSecrets::menuDeLaLigne);
    cartesLayout->addWidget(liste_);
    // Two filters for two sorts of events: the viewport gets the resizes and the layout requests
    // of the cards it holds, the list gets the focus and the keys.
    liste_->viewport()->installEventFilter(this);
    liste_->installEventFilter(this);
    connect(liste_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ColonneDesSecrets::planifierLesCartes);
    // The card of the current row shows the keyboard focus while the list has it.
    connect(liste_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ColonneDesSecrets::suivreLeFocus);
    // The focus can move to a button inside a card, or leave the column, without any change of the
    // current row; only the application's signal tells of it.
    connect(qApp, &QApplication::focusChanged, this, &ColonneDesSecrets::suivreLeFocus);
    return cartes;
}

// The icon and the text stay blank here. suivreLaListe fills them in when there are no rows, since
// they depend on the query.
QWidget* ColonneDesSecrets::construireLEtatVide() {
    etatVide_ = new QWidget(pile_);
    etatVide_->setObjectName(QStringLiteral("etatVide"));
    auto* vide = new QVBoxLayout(etatVide_);
    vide->setSpacing(12);
    vide->addStretch(1);
    iconeVide_ = new QLabel(etatVide_);
    iconeVide_->setObjectName(QStringLiteral("iconeEtatVide"));
    iconeVide_->setAlignment(Qt::AlignCenter);
    vide->addWidget(iconeVide_);
    texteVide_ = views::plainLabel(QString(), etatVide_);
    texteVide_->setObjectName(QStringLiteral("texteEtatVide"));
    texteVide_->setAlignment(Qt::AlignCenter);
    texteVide_->setWordWrap(true);
    texteVide_->setForegroundRole(QPalette::PlaceholderText);
    vide->addWidget(texteVide_);
    vide->addSpacing(4);
    ajouter_ = new QPushButton(QStringLiteral("Ajouter un secret"), etatVide_);
    ajouter_->setObjectName(QStringLiteral("ajouterUnSecret"));
    ajouter_->setDefault(true);
    vide->addWidget(ajouter_, 0, Qt::AlignHCenter);
    importer_ = new QPushButton(QStringLiteral("Importer un tableau Excel ou CSV..."), etatVide_);
    importer_->setObjectName(QStringLiteral("importerUnTableau"));
    vide->addWidget(importer_, 0, Qt::AlignHCenter);
    vide->addStretch(1);
    return etatVide_;
}

// Writes come from the user's own input only.
void ColonneDesSecrets::brancherLesCommandes() {
    // textEdited, unlike textChanged, is not emitted by setText: the text that suivreLaRecherche
    // puts in the field does not come back round to setQuery.
    connect(filtre_, &QLineEdit::textEdited, this,
            [this](const QString& text) { session_.setQuery(utf8(text)); });
    connect(effacer_, &QToolButton::clicked, this, &ColonneDesSecrets::effacerLeFiltre);
    connect(tri_, &QToolButton::clicked, this,
            [this] { session_.setTriDescendant(!session_.triDescendant()); });
    connect(depliage_, &QToolButton::clicked, this, &ColonneDesSecrets::basculerLeDepliage);
    connect(ajouter_, &QPushButton::clicked, this, [this] { drafts::nouvelleFiche(session_); });
    connect(importer_, &QPushButton::clicked, this, [this] {
        if (services_.importerUnTableau) services_.importerUnTableau();
    });
}

void ColonneDesSecrets::brancherLaSession() {
    // Every change of the filter text reloads the entries, whoever made it.
    connect(&session_, &VaultSession::queryChanged, this, [this] {
        suivreLaRecherche();
        session_.refreshOffTheMainThread();
    });
    connect(&session_, &VaultSession::triDescendantChanged, this, &ColonneDesSecrets::suivreLeTri);
    // Before any layout of the list that follows the change.
    connect(&session_, &VaultSession::secretsDepliesChanged, this, &ColonneDesSecrets::suivreLesHauteurs);
    // Slots connected to one signal run in the order of their connection, so this one and the card
    // pass below come after suivreLesHauteurs.
    connect(&session_, &VaultSession::secretsDepliesChanged, this, &ColonneDesSecrets::suivreLeDepliage);
    connect(&session_, &VaultSession::errorMessageChanged, this, &ColonneDesSecrets::suivreLeMessage);
    // The family capsule shows only under "Tous les secrets", even when the rows stay.
    connect(&session_, &VaultSession::choixDeFamilleChanged, liste_->viewport(),
            qOverload<>(&QWidget::update));
    // The cards show the family or not according to this choice, so those in view have to be given
    // their secret again even if no row moves.
    connect(&session_, &VaultSession::choixDeFamilleChanged, this, &ColonneDesSecrets::planifierLesCartes);
    connect(&session_, &VaultSession::secretsDepliesChanged, this, &ColonneDesSecrets::planifierLesCartes);
    connect(modele_, &QAbstractItemModel::rowsInserted, this, &ColonneDesSecrets::planifierLaListe);
    connect(modele_, &QAbstractItemModel::rowsRemoved, this, &ColonneDesSecrets::planifierLaListe);
    connect(modele_, &QAbstractItemModel::rowsMoved, this, &ColonneDesSecrets::planifierLaListe);
    connect(modele_, &QAbstractItemModel::layoutChanged, this, &ColonneDesSecrets::planifierLaListe);
    connect(modele_, &QAbstractItemModel::modelReset, this, &ColonneDesSecrets::planifierLaListe);
}

// Both connections are cut here because the members are destroyed before ~QWidget deletes the
// child widgets. A focus change at that moment would have suivreLeFocus walk cartes_ after its
// end, and the dialog's handler would write to members already gone.
ColonneDesSecrets::~ColonneDesSecrets() {
    // The focus moves while the children go: the cards may be gone already.
    disconnect(qApp, nullptr, this, nullptr);
    // Its going is not the user's answer.
    if (confirmation_) confirmation_->disconnect(this);
}

// Counts only the unfolded cards the list shows: if the one unfolded card is filtered out, the
// answer is true and the button unfolds rather than folds.
bool ColonneDesSecrets::aucunDeplie() const {
    // By the unfolded cards, usually few, rather than by every row.
    const std::vector<Entry>& fiches = session_.fiches();
    for (const Uuid& id : session_.secretsDeplies()) {
        // The subtraction below turns the pointer into a position, 2 for the third entry. It holds
        // only as long as fiche() returns a pointer into the very vector that fiches() returns. An
        // identifier without an entry gives null and is passed over.
        const Entry* fiche = session_.fiche(id);
        if (fiche && entries::isShown(session_, static_cast<std::size_t>(fiche - fiches.data())))
            return false;
    }
    return true;
}

void ColonneDesSecrets::suivreLaRecherche() {
    const QString text = qt(session_.query());
    // Only a change from elsewhere: rewriting the same text would move the cursor.
    if (filtre_->text() != text) filtre_->setText(text);
    effacer_->setVisible(!session_.query().empty());
    // The words and buttons of the empty state depend on the query, which can change while the
    // number of rows stays at zero.
    suivreLaListe();
}

void ColonneDesSecrets::suivreLeTri() {
    views::setSymbol(tri_, views::symboleDeTri(session_.triDescendant()));
    tri_->setToolTip(views::aideDuTri(session_.triDescendant()));
    tri_->setAccessibleName(tri_->toolTip());
}

void ColonneDesSecrets::suivreLaListe() {
    const bool vide = modele_->rowCount() == 0;
    if (vide) {
        const std::string& query = session_.query();
        views::setSymbol(iconeVide_, views::symboleEtatVide(query), 40);
        texteVide_->setText(views::texteEtatVide(query));
        // The two buttons are offered only when no filter is set; an empty result under a filter
        // says nothing about whether the vault holds secrets.
        ajouter_->setVisible(query.empty());
        importer_->setVisible(query.empty());
    }
    pile_->setCurrentWidget(vide ? etatVide_ : liste_->parentWidget());
    // Rows that come or go can change whether an unfolded card is among those shown, and so what
    // the unfolding button offers.
    suivreLeDepliage();
    planifierLesCartes();
}

// --- Cards over the rows in view ----------------------------------------------------------------

bool ColonneDesSecrets::eventFilter(QObject* watched, QEvent* event) {
    // The viewport has no layout of its own, so a card whose size hint changes sends it a
    // LayoutRequest; this is how a card that grows or shrinks gets its row measured again.
    if (watched == liste_->viewport() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        planifierLesCartes();
    if (watched == filtre_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        enTete_->setStyleSheet(cadreDuFiltre(event->type() == QEvent::FocusIn));
    // Entering the list without a current row makes the first one current, so that Return and
    // Space have a card to act on. NoUpdate leaves the selection as it is.
    if (watched == liste_ && event->type() == QEvent::FocusIn && !liste_->currentIndex().isValid() &&
        modele_->rowCount() > 0)
        liste_->selectionModel()->setCurrentIndex(modele_->index(0, 0), QItemSelectionModel::NoUpdate);
    if (watched == liste_ && event->type() == QEvent::KeyPress) {
        // Return or Space unfolds or folds the current card, as a click on its header does.
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool bascule =
            key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
        // The Enter key of the numeric pad carries KeypadModifier, which is masked out so that it
        // counts as a plain key. With Ctrl, Shift or Alt the key goes on to the list. Returning
        // true below keeps the list from handling the same key a second time.
        if (bascule && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (const std::optional<Uuid> id = modele_->identifier(liste_->currentIndex().row())) {
                entries::basculerLeDepliage(session_, *id);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// A card is current in two cases: the focus is on a widget inside it, or the list itself has the
// focus and the card shows its current row. Every card of the pool is told, so the one that was
// current before is reset.
void ColonneDesSecrets::suivreLeFocus() {
    QWidget* focus = QApplication::focusWidget();
    std::optional<Uuid> courante;
    if (focus && focus == liste_) courante = modele_->identifier(liste_->currentIndex().row());
    for (CarteDeFiche* carte : cartes_) {
        const bool dedans = focus && carte->isAncestorOf(focus);
        // A hidden card keeps the identifier of the secret it last showed, so it must not be
        // matched by identifier alone.
        carte->setCourante(dedans || (courante && !carte->isHidden() && carte->ficheID() == *courante));
    }
}

void ColonneDesSecrets::planifierLesCartes() {
    if (cartesPlanifiees_) return;
    cartesPlanifiees_ = true;
    // After the list has laid its rows out; never inside a card's own slot.
    QMetaObject::invokeMethod(this, &ColonneDesSecrets::placerLesCartes, Qt::QueuedConnection);
}

// isHidden tells whether the card itself was put away, whereas isVisible would also be false while
// the window is not shown. The cards come in the order of the pool, not of the rows.
std::vector<CarteDeFiche*> ColonneDesSecrets::cartesVisibles() const {
    std::vector<CarteDeFiche*> visibles;
    for (CarteDeFiche* carte : cartes_)
        if (!carte->isHidden()) visibles.push_back(carte);
    return visibles;
}

CarteDeFiche* ColonneDesSecrets::carteLibre(const Uuid& id, std::vector<CarteDeFiche*>& libres) {
    // The card that already shows this secret, else any free one, else a new one.
    for (auto it = libres.begin(); it != libres.end(); ++it) {
        if ((*it)->ficheID() == id) {
            CarteDeFiche* carte = *it;
            // Taken out of the free cards, so that no later row of the same pass can be given this
            // card too.
            libres.erase(it);
            return carte;
        }
    }
    if (!libres.empty()) {
        CarteDeFiche* carte = libres.back();
        libres.pop_back();
        return carte;
    }
    CarteDeFiche::Services services;
    services.demanderLaSuppression = [this](const Uuid& ficheID) { demanderLaSuppression(ficheID); };
    // As a child of the viewport the card shares the coordinates of visualRect, which can serve as
    // its geometry directly. Cards out of view are hidden and kept in cartes_ for reuse.
    auto* carte = new CarteDeFiche(session_, presse_, id, entries::toutesLesFamillesChoisies(session_),
                                   services, liste_->viewport());
    connect(carte, &CarteDeFiche::redessinee, this, &ColonneDesSecrets::planifierLesCartes);
    cartes_.push_back(carte);
    return carte;
}

void ColonneDesSecrets::mesurerUneCarteRepliee() {
    // Before the list first lays its rows out: learnt from the first card placed, the height
    // would have every row laid out once more. The card joins the pool.
    std::vector<CarteDeFiche*> aucune;
    // The empty list of free cards forces a new card to be built, here for a default identifier.
    CarteDeFiche* carte = carteLibre(Uuid(), aucune);
    // Hidden explicitly: as a child it would otherwise appear with the viewport, and
    // cartesVisibles would count it.
    carte->hide();
    // Qt applies the style and its fonts only when a widget is first shown; without this call the
    // height could be measured before them.
    carte->ensurePolished();
    const int largeur = std::max(delegue_->largeurDesLignes(), 200);
    const int hauteur =
        carte->hasHeightForWidth() ? carte->heightForWidth(largeur) : carte->sizeHint().height();
    if (hauteur > 0) hauteurRepliee_ = hauteur;
}

void ColonneDesSecrets::placerLesCartes() {
    // Cleared before the work: a card redrawn below emits redessinee, and that request has to
    // queue another pass rather than be dropped.
    cartesPlanifiees_ = false;
    if (liste_->model() == nullptr || pile_->currentWidget() != liste_->parentWidget()) {
        for (CarteDeFiche* carte : cartes_) carte->hide();
        return;
    }
    const int lignes = modele_->rowCount();
    const int bas = liste_->viewport()->height();
    // The first row whose bottom is in view.
    int debut = 0, fin = lignes;
    // A binary search, which relies on the rows being stacked from top to bottom. With 100 rows of
    // which the first 30 are above the view, the middles tried are 50, 25, 38, 32, 29, 31 and 30,
    // and debut ends at 30. Without rows the loop does not run.
    while (debut < fin) {
        const int milieu = (debut + fin) / 2;
        if (liste_->visualRect(modele_->index(milieu, 0)).bottom() < 0)
            debut = milieu + 1;
        else
            fin = milieu;
    }
    // A copy of the pool, from which carteLibre removes each card it gives; what is left after the
    // loop has no row and is hidden.
    std::vector<CarteDeFiche*> libres = cartes_;
    std::vector<std::pair<CarteDeFiche*, QModelIndex>> placees;
    const bool toutes = entries::toutesLesFamillesChoisies(session_);
    for (int row = debut; row < lignes; ++row) {
        const QModelIndex index = modele_->index(row, 0);
        const QRect rect = liste_->visualRect(index);
        if (rect.top() > bas) break;
        const std::optional<Uuid> id = modele_->identifier(row);
        if (!id) continue;
        CarteDeFiche* carte = carteLibre(*id, libres);
        // The property records the family setting last passed to montrer. It reads as false while
        // unset, so a new card shown among all the families goes through montrer once. Otherwise
        // redessiner applies any change still scheduled, so that the height measured below is that
        // of the present content.
        if (carte->ficheID() != *id || carte->property("montrerLaFamille").toBool() != toutes) {
            carte->montrer(*id, toutes);
            carte->setProperty("montrerLaFamille", toutes);
        } else {
            carte->redessiner();
        }
        placees.emplace_back(carte, index);
    }
    for (CarteDeFiche* carte : libres) carte->hide();

    // Each row takes its card's height; a change lays the list out again at once, so that the
    // cards are placed and painted once.
    bool change = false;
    for (auto& [carte, index] : placees) {
        // Measured at the width the card will really get, since wrapped text can make a narrower
        // card taller.
        const int largeur = dansLaVue(liste_->visualRect(index)).width();
        const int hauteur =
            carte->hasHeightForWidth() ? carte->heightForWidth(largeur) : carte->sizeHint().height();
        const Uuid id = carte->ficheID();
        if (session_.secretsDeplies().contains(id)) {
            // The brackets create a height of 0 for a card not measured before, so its first
            // measure counts as a change.
            if (hauteurs_[id] != hauteur) {
                hauteurs_[id] = hauteur;
                change = true;
            }
        } else {
            hauteurs_.erase(id);
            // One height serves all the folded rows, so folded cards have to measure alike. With
            // one at 40 and another at 44, the shared height would change in every pass, and each
            // pass would plan the next.
            if (hauteurRepliee_ != hauteur && hauteur > 0) {
                hauteurRepliee_ = hauteur;
                change = true;
            }
        }
    }
    if (change) liste_->doItemsLayout();
    // The rectangles are read again because the layout just made may have moved the rows; the
    // indexes stay valid, as the model has not changed.
    for (auto& [carte, index] : placees) {
        carte->setGeometry(dansLaVue(liste_->visualRect(index)));
        carte->show();
    }
    // Cards may have been given other secrets in this pass, so the mark of the current one has to
    // be worked out again.
    suivreLeFocus();
    // Rows that became shorter can let others into view that have no card yet. The passes stop
    // once the heights measured are those already stored.
    if (change) planifierLesCartes();
}

QRect ColonneDesSecrets::dansLaVue(QRect ligne) const {
    // A row laid out before the scroll bar showed may still be wider than what is left beside it.
    const int marge = liste_->spacing();
    ligne.setLeft(std::max(ligne.left(), marge));
    // QRect::right() is the last pixel inside, hence the -1. In a viewport 385 wide with a spacing
    // of 5, a row laid out from 5 to 394 is cut at 379, which leaves 375 pixels: the width less
    // both margins.
    ligne.setRight(std::min(ligne.right(), liste_->viewport()->width() - 1 - marge));
    return ligne;
}

void ColonneDesSecrets::planifierLaListe() {
    // One filter keystroke may come as many row changes: the column follows once, after them.
    if (listePlanifiee_) return;
    listePlanifiee_ = true;
    // Given this as its context, the queued call is dropped if the column is destroyed first. The
    // flag is lowered before suivreLaListe runs, so a change during it plans a new pass.
    QMetaObject::invokeMethod(
        this,
        [this] {
            listePlanifiee_ = false;
            suivreLaListe();
        },
        Qt::QueuedConnection);
}

void ColonneDesSecrets::suivreLesHauteurs() {
    // Folded, every row has the same height: each layout of the list, after every change of its
    // rows, then asks the delegate once rather than once a row.
    liste_->setUniformItemSizes(session_.secretsDeplies().empty());
}

void ColonneDesSecrets::suivreLeDepliage() {
    // The same test as in basculerLeDepliage, so that the icon and the words shown go with the
    // branch a click will take.
    const bool aucun = aucunDeplie();
    views::setSymbol(depliage_, views::symboleDeDepliage(aucun));
    depliage_->setToolTip(views::aideDuDepliage(aucun));
    depliage_->setAccessibleName(depliage_->toolTip());
}

void ColonneDesSecrets::suivreLeMessage() {
    const auto& message = session_.errorMessage();
    bandeau_->setMessage(message ? qt(*message) : QString());
    bandeau_->setVisible(message.has_value());
}

void ColonneDesSecrets::effacerLeFiltre() { entries::clearQuery(session_); }

void ColonneDesSecrets::basculerLeDepliage() {
    if (aucunDeplie()) {
        entries::deplierToutesLesFiches(session_);
    } else {
        // Empties the whole set, so cards unfolded but hidden by the filter are folded too,
        // although aucunDeplie does not count them.
        session_.setSecretsDeplies({});
    }
}

void ColonneDesSecrets::menuDeLaLigne(const QPoint& at) {
    const QModelIndex index = liste_->indexAt(at);
    const std::optional<Uuid> id = modele_->identifier(index.row());
    // A click below the last row gives an invalid index, whose row is -1, and opens no menu.
    if (!index.isValid() || !id) return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menuDeLaCarte"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* supprimer = menu->addAction(QStringLiteral("Supprimer"));
    supprimer->setObjectName(QStringLiteral("supprimerLaCarte"));
    // The identifier is captured by value rather than the row, since the rows may move while the
    // menu is open.
    const Uuid ficheID = *id;
    connect(supprimer, &QAction::triggered, this, [this, ficheID] { demanderLaSuppression(ficheID); });
    menu->popup(liste_->viewport()->mapToGlobal(at));
}

void ColonneDesSecrets::demanderLaSuppression(const Uuid& ficheID) {
    if (confirmation_) {
        // One confirmation at a time: the newer request replaces the pending one.
        QMessageBox* old = confirmation_;
        // The old dialog is cut off before it closes: closing emits finished, and its handler
        // would otherwise run for a request that has been replaced.
        confirmation_ = nullptr;
        old->disconnect(this);
        old->close();
    }
    ficheASupprimer_ = ficheID;
    QMessageBox* box = views::alerte(this, QStringLiteral("confirmationDeSuppression"),
                                     QStringLiteral("Supprimer ce secret ?"),
                                     qt(entries::avertissementDeSuppression(session_, ficheID)));
    QPushButton* supprimer = box->addButton(QStringLiteral("Supprimer"), QMessageBox::DestructiveRole);
    supprimer->setObjectName(QStringLiteral("supprimerLaFiche"));
    QPushButton* annuler = box->addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
    annuler->setObjectName(QStringLiteral("annulerLaSuppression"));
    // Return and Escape both lead to the button that keeps the secret; deleting takes a deliberate
    // choice of the other one.
    box->setDefaultButton(annuler);
    box->setEscapeButton(annuler);
    // However the dialog closes, nothing stays pending; the deletion runs first.
    connect(box, &QMessageBox::finished, this, [this, box, supprimer] {
        // The request is copied out and the members cleared before the deletion, so whatever the
        // deletion sets off finds nothing pending. Only the delete button leads to it; with any
        // other way of closing, clickedButton is a different button or null.
        const std::optional<Uuid> pending = ficheASupprimer_;
        ficheASupprimer_.reset();
        confirmation_ = nullptr;
        if (box->clickedButton() == supprimer && pending) {
            entries::supprimerLaFiche(session_, *pending, session_.clock().now());
        }
    });
    confirmation_ = box;
    // open() returns at once and the answer comes later through finished, so the handler and
    // confirmation_ have to be in place before it.
    box->open();
}

}  // namespace tirelo
