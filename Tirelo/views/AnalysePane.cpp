#include "Tirelo/views/AnalysePane.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <memory>

#include "Tirelo/services/SecretClipboard.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAnalysis.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionRevelations.h"
#include "Tirelo/views/ViewKit.h"
#include "TireloCore/text/Text.h"

namespace tirelo {

using views::plainLabel;
using views::qt;
using views::symbolCharacter;
using views::themeIcon;

namespace {

QFont caption(const QFont& base) { return views::scaledFont(base, 0.85); }

QFont caption2(const QFont& base) { return views::scaledFont(base, 0.75); }

QFont semibold(QFont font) {
    font.setWeight(QFont::DemiBold);
    return font;
}

QColor withAlpha(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// The theme's icon, or the symbol's character in the text when the theme has none.
void setSymbol(QAbstractButton* button, const QString& name, const QString& texte = QString()) {
    button->setProperty("symbol", name);
    const QIcon icon = themeIcon(name);
    if (!icon.isNull()) {
        button->setIcon(icon);
        button->setText(texte);
    } else {
        const QString caractere = symbolCharacter(name);
        button->setText(texte.isEmpty() ? caractere : caractere + QLatin1Char(' ') + texte);
    }
}

QLabel* symbolLabel(const QString& name, const QString& texte, QWidget* parent) {
    auto* label = plainLabel(symbolCharacter(name) + QLatin1Char(' ') + texte, parent);
    label->setProperty("symbol", name);
    return label;
}

QString pourNom(const Uuid& id) { return qt(id.uuidString()); }

// --- Painted cards ------------------------------------------------------------------------------

constexpr int cardPadding = 10;
constexpr int cardGap = 8;

struct Geometry {
    QRect carte, chemin, dates, emploi, bouton;
};

QString texteDuBouton(const AnalysePane::Card& carte, bool deplie) {
    return symbolCharacter(deplie ? QStringLiteral("clock.arrow.circlepath") : QStringLiteral("clock")) +
           QLatin1Char(' ') + QString::number(carte.rangs.size());
}

QString texteDeLEmploi(const AnalysePane::Card& carte) {
    return symbolCharacter(QStringLiteral("exclamationmark.triangle.fill")) + QLatin1Char(' ') +
           qt(messages::employeA(carte.partageAvec));
}

int hauteurRepliee(const QFont& base) {
    return 2 * cardPadding + QFontMetrics(semibold(base)).height() + 2 +
           QFontMetrics(caption(base)).height() + cardGap;
}

Geometry geometrie(const QRect& item, const AnalysePane::Card& carte, const QFont& base) {
    Geometry g;
    g.carte = item.adjusted(0, 0, 0, -cardGap);
    const QRect inner = g.carte.adjusted(cardPadding, cardPadding, -cardPadding, -cardPadding);
    const QFontMetrics head(semibold(base));
    const QFontMetrics small(caption(base));
    int right = inner.right();
    if (!carte.rangs.empty()) {
        const int w = small.horizontalAdvance(texteDuBouton(carte, false)) + 12;
        g.bouton = QRect(right - w + 1, inner.top(), w, head.height());
        right = g.bouton.left() - 8;
    }
    if (carte.partageAvec >= 1) {
        const int w = small.horizontalAdvance(texteDeLEmploi(carte));
        g.emploi = QRect(right - w + 1, inner.top(), w, head.height());
        right = g.emploi.left() - 8;
    }
    g.chemin = QRect(inner.left(), inner.top(), std::max(0, right - inner.left()), head.height());
    g.dates = QRect(inner.left(), inner.top() + head.height() + 2, g.chemin.width(), small.height());
    return g;
}

}  // namespace

// --- The list's rows: the trash section when there is one, then one per card ------------------

class AnalyseListModel final : public QAbstractListModel {
public:
    explicit AnalyseListModel(AnalysePane& pane) : QAbstractListModel(&pane), pane_(pane) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        if (parent.isValid()) return 0;
        return (pane_.corbeille().empty() ? 0 : 1) + static_cast<int>(pane_.cartes().size());
    }
    // The rows are drawn by their widgets; screen readers still get each row's name.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::AccessibleTextRole || !index.isValid()) return {};
        const int offset = pane_.corbeille().empty() ? 0 : 1;
        if (index.row() < offset)
            return qt(messages::fichesSupprimees(static_cast<std::int64_t>(pane_.corbeille().size())));
        const auto row = static_cast<std::size_t>(index.row() - offset);
        return row < pane_.cartes().size() ? pane_.cartes()[row].chemin : QVariant();
    }
    void recommencer(const std::function<void()>& change) {
        beginResetModel();
        change();
        endResetModel();
    }

private:
    AnalysePane& pane_;
};

class AnalyseDelegate final : public QStyledItemDelegate {
public:
    explicit AnalyseDelegate(AnalysePane& pane) : QStyledItemDelegate(&pane), pane_(pane) {}

    const AnalysePane::Card* carte(const QModelIndex& index) const {
        const int offset = pane_.corbeille().empty() ? 0 : 1;
        const int i = index.row() - offset;
        if (i < 0 || i >= static_cast<int>(pane_.cartes().size())) return nullptr;
        return &pane_.cartes()[static_cast<std::size_t>(i)];
    }
    QWidget* widget(const QModelIndex& index) const {
        if (!pane_.corbeille().empty() && index.row() == 0) return pane_.sectionCorbeille_;
        const AnalysePane::Card* c = carte(index);
        if (c && pane_.deplie_ == c->ficheID) return pane_.carteDepliee_;
        return nullptr;
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int width = pane_.liste_->viewport()->width();
        if (QWidget* w = widget(index)) {
            const int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
            return {width, h + cardGap};
        }
        return {width, hauteurRepliee(option.font)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (widget(index)) return;
        const AnalysePane::Card* c = carte(index);
        if (!c) return;
        const Geometry g = geometrie(option.rect, *c, option.font);
        const QPalette& palette = option.palette;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath fond;
        fond.addRoundedRect(QRectF(g.carte), 8, 8);
        painter->fillPath(fond, withAlpha(palette.color(QPalette::Text), 0.08));
        const QFont head = semibold(option.font);
        painter->setFont(head);
        painter->setPen(palette.color(QPalette::Text));
        painter->drawText(g.chemin, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(head).elidedText(c->chemin, Qt::ElideRight, g.chemin.width()));
        const QFont small = caption(option.font);
        painter->setFont(small);
        painter->setPen(palette.color(QPalette::PlaceholderText));
        painter->drawText(g.dates, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(small).elidedText(c->dates, Qt::ElideRight, g.dates.width()));
        if (!g.emploi.isEmpty()) {
            painter->setPen(QColor(255, 149, 0));
            painter->drawText(g.emploi, Qt::AlignLeft | Qt::AlignVCenter, texteDeLEmploi(*c));
        }
        if (!g.bouton.isEmpty()) {
            painter->setPen(palette.color(QPalette::ButtonText));
            painter->drawText(g.bouton, Qt::AlignCenter, texteDuBouton(*c, false));
        }
        painter->restore();
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (event->type() == QEvent::MouseButtonRelease && !widget(index)) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const AnalysePane::Card* c = carte(index);
            if (c && mouse->button() == Qt::LeftButton &&
                geometrie(option.rect, *c, option.font).bouton.contains(mouse->position().toPoint())) {
                const Uuid id = c->ficheID;
                // The rows are rebuilt: not under the view's own event handling.
                QTimer::singleShot(0, &pane_, [pane = &pane_, id] { pane->basculerLHistorique(id); });
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const AnalysePane::Card* c = carte(index);
        if (c && !widget(index) && geometrie(option.rect, *c, option.font).bouton.contains(event->pos())) {
            QToolTip::showText(event->globalPos(),
                               qt(messages::valeursPrecedentes(static_cast<std::int64_t>(c->rangs.size()))),
                               view);
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    AnalysePane& pane_;
};

// --- The pane -------------------------------------------------------------------------------------

std::string RestaurationDemandee::id() const {
    return ficheID.uuidString() + "-" + std::to_string(versionIndex);
}

QString AnalysePane::dateTexte(Date date) { return qt(text::frenchDateTime(date, text::DateLength::medium)); }

AnalysePane::AnalysePane(VaultSession& session, SecretClipboard& presse, QWidget* parent)
    : QWidget(parent), session_(session), presse_(presse) {
    setObjectName(QStringLiteral("analysePane"));
    setMinimumSize(520, 380);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* intro = plainLabel(
        QStringLiteral(
            "Chaque mot de passe du tirelo, sa date de saisie, son dernier changement, ses emplois et son "
            "histoire. Les valeurs restent masquées tant qu'on ne les demande pas."),
        this);
    intro->setObjectName(QStringLiteral("introduction"));
    intro->setWordWrap(true);
    intro->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(intro);
    vide_ = plainLabel(QStringLiteral("Aucun mot de passe dans le tirelo pour l'instant."), this);
    vide_->setObjectName(QStringLiteral("aucunMotDePasse"));
    vide_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(vide_);
    liste_ = new QListView(this);
    liste_->setObjectName(QStringLiteral("listeDAnalyse"));
    liste_->setAccessibleName(QStringLiteral("Analyse"));
    liste_->setFrameShape(QFrame::NoFrame);
    liste_->setSelectionMode(QAbstractItemView::NoSelection);
    liste_->setFocusPolicy(Qt::NoFocus);
    liste_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    liste_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    liste_->setResizeMode(QListView::Adjust);
    liste_->viewport()->setAutoFillBackground(false);
    liste_->setMouseTracking(true);
    modele_ = new AnalyseListModel(*this);
    liste_->setModel(modele_);
    liste_->setItemDelegate(new AnalyseDelegate(*this));
    layout->addWidget(liste_, 1);
    layout->addStretch(0);

    for (auto changed :
         {&VaultSession::fichesChanged, &VaultSession::familiesChanged, &VaultSession::vaultChanged})
        connect(&session_, changed, this, &AnalysePane::planifierLeRechargement);
    connect(&session_, &VaultSession::revealedValuesChanged, this, &AnalysePane::rafraichirLesValeurs);
    recharger();
}

AnalysePane::~AnalysePane() = default;

void AnalysePane::planifierLeRechargement() {
    if (rechargementPrevu_) return;
    rechargementPrevu_ = true;
    QTimer::singleShot(0, this, [this] {
        if (rechargementPrevu_) recharger();
    });
}

void AnalysePane::recharger() {
    rechargementPrevu_ = false;
    const int defilement = liste_->verticalScrollBar()->value();
    std::vector<Card> cartes;
    for (const AnalyseDUnMotDePasse& row : analysis::analyseDesMotsDePasse(session_)) {
        Card carte;
        carte.ficheID = row.ficheID;
        carte.chemin = qt(row.chemin);
        carte.dates = QStringLiteral("Saisi le ") + dateTexte(row.saisiLe) +
                      QStringLiteral(" \u00B7 modifié le ") + dateTexte(row.changeLe);
        carte.partageAvec = row.partageAvec;
        for (const AnalysedVersion& v : row.versions) {
            carte.rangs.push_back(v.rang);
            carte.changements.push_back(v.version.changedAt);
        }
        cartes.push_back(std::move(carte));
    }
    std::vector<DeletedEntry> corbeille;
    for (const Entry& fiche : analysis::fichesSupprimees(session_))
        corbeille.push_back({fiche.id(), qt(fiche.title()), fiche.deletedAt});
    modele_->recommencer([&] {
        cartes_ = std::move(cartes);
        corbeille_ = std::move(corbeille);
    });
    // The reset released the former widgets (deleted later).
    sectionCorbeille_ = nullptr;
    carteDepliee_ = nullptr;
    carteDeplieeID_.reset();
    const bool rien = cartes_.empty() && corbeille_.empty();
    vide_->setVisible(rien);
    liste_->setVisible(!rien);
    static_cast<QVBoxLayout*>(layout())->setStretch(3, rien ? 1 : 0);
    placerLesWidgets();
    liste_->verticalScrollBar()->setValue(defilement);
}

int AnalysePane::rangeeDeLaCarte(const Uuid& ficheID) const {
    for (std::size_t i = 0; i < cartes_.size(); ++i)
        if (cartes_[i].ficheID == ficheID) return static_cast<int>(i) + (corbeille_.empty() ? 0 : 1);
    return -1;
}

void AnalysePane::placerLesWidgets() {
    if (!corbeille_.empty()) {
        auto* section = new QFrame();
        section->setObjectName(QStringLiteral("sectionCorbeille"));
        section->setStyleSheet(
            QStringLiteral("#sectionCorbeille { background: rgba(128, 128, 128, 26); border-radius: 8px; }"));
        auto* v = new QVBoxLayout(section);
        v->setSpacing(6);
        v->setContentsMargins(12, 12, 12, 12);
        auto* titre =
            plainLabel(qt(messages::fichesSupprimees(static_cast<std::int64_t>(corbeille_.size()))), section);
        titre->setObjectName(QStringLiteral("titreCorbeille"));
        titre->setFont(semibold(caption(font())));
        titre->setForegroundRole(QPalette::PlaceholderText);
        v->addWidget(titre);
        for (const DeletedEntry& fiche : corbeille_) {
            auto* ligne = new QHBoxLayout();
            ligne->setSpacing(10);
            auto* nom = plainLabel(fiche.titre, section);
            nom->setTextInteractionFlags(Qt::TextSelectableByMouse);
            ligne->addWidget(nom);
            if (fiche.supprimeeLe) {
                auto* quand =
                    plainLabel(QStringLiteral("supprimée le ") + dateTexte(*fiche.supprimeeLe), section);
                quand->setFont(caption(font()));
                quand->setForegroundRole(QPalette::PlaceholderText);
                ligne->addWidget(quand);
            }
            ligne->addStretch();
            auto* restaurer = new QPushButton(QStringLiteral("Restaurer"), section);
            restaurer->setObjectName(QStringLiteral("restaurer-") + pourNom(fiche.id));
            restaurer->setFlat(true);
            restaurer->setAutoDefault(false);
            const Uuid id = fiche.id;
            connect(restaurer, &QPushButton::clicked, this,
                    [this, id] { analysis::faireRevenirLaFiche(session_, id, session_.clock().now()); });
            ligne->addWidget(restaurer);
            v->addLayout(ligne);
        }
        sectionCorbeille_ = section;
        liste_->setIndexWidget(modele_->index(0), section);
    }
    construireLaCarteDepliee();
    liste_->doItemsLayout();
}

void AnalysePane::basculerLHistorique(const Uuid& ficheID) {
    deplie_ = deplie_ == ficheID ? std::nullopt : std::optional<Uuid>(ficheID);
    if (carteDepliee_) {
        const int row = carteDeplieeID_ ? rangeeDeLaCarte(*carteDeplieeID_) : -1;
        QWidget* old = carteDepliee_;
        carteDepliee_ = nullptr;
        carteDeplieeID_.reset();
        // Possibly under the slot of its own button: deleted later either way.
        if (row >= 0) {
            liste_->setIndexWidget(modele_->index(row), nullptr);
        } else {
            old->deleteLater();
        }
    }
    construireLaCarteDepliee();
}

void AnalysePane::demanderLaRestauration(const Uuid& ficheID, std::int64_t rang) {
    aRestaurer_ = RestaurationDemandee{ficheID, rang};
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Revenir à cette valeur ?"),
                                QStringLiteral("Revenir à cette valeur ?"), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("confirmationDeRetour"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QStringLiteral(
        "La valeur d'alors redevient la valeur courante, et celle d'aujourd'hui rejoint l'historique : ce "
        "retour en arrière est lui-même annulable, rien n'est effacé."));
    QPushButton* revenir = box->addButton(QStringLiteral("Revenir à cette valeur"), QMessageBox::AcceptRole);
    revenir->setObjectName(QStringLiteral("revenirACetteValeur"));
    QPushButton* annuler = box->addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
    annuler->setObjectName(QStringLiteral("annuler"));
    box->setEscapeButton(annuler);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [this, box, revenir] {
        const std::optional<RestaurationDemandee> demande = aRestaurer_;
        aRestaurer_.reset();
        if (demande && box->clickedButton() == revenir)
            analysis::restaurerLaVersion(session_, demande->ficheID, demande->versionIndex,
                                         session_.clock().now());
    });
    confirmation_ = box;
    box->open();
}

QRect AnalysePane::boutonDHistoire(const Uuid& ficheID) const {
    const int row = rangeeDeLaCarte(ficheID);
    if (row < 0) return {};
    const Card& carte = cartes_[static_cast<std::size_t>(row - (corbeille_.empty() ? 0 : 1))];
    return geometrie(liste_->visualRect(modele_->index(row)), carte, liste_->font()).bouton;
}

void AnalysePane::construireLaCarteDepliee() {
    if (!deplie_) return;
    const int row = rangeeDeLaCarte(*deplie_);
    if (row < 0) return;
    const Card& carte = cartes_[static_cast<std::size_t>(row - (corbeille_.empty() ? 0 : 1))];
    const Uuid id = carte.ficheID;

    auto* card = new QFrame();
    card->setObjectName(QStringLiteral("carteDepliee"));
    card->setStyleSheet(
        QStringLiteral("#carteDepliee { background: rgba(128, 128, 128, 20); border-radius: 8px; }"));
    auto* v = new QVBoxLayout(card);
    v->setSpacing(6);
    v->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    v->addLayout(construireLEnTeteDeLaCarte(carte, card));

    v->addWidget(views::divider(card));

    auto* histoire = new QVBoxLayout();
    histoire->setSpacing(10);
    histoire->setContentsMargins(0, 2, 0, 0);
    for (std::size_t k = 0; k < carte.rangs.size(); ++k)
        histoire->addWidget(construireLaVersion(carte, k, card));
    v->addLayout(histoire);
    carteDepliee_ = card;
    carteDeplieeID_ = id;
    rafraichirLesValeurs();
    liste_->setIndexWidget(modele_->index(row), card);
    liste_->doItemsLayout();
}

// The path and dates, the reuse, and the history button that folds the card again.
QHBoxLayout* AnalysePane::construireLEnTeteDeLaCarte(const Card& carte, QWidget* card) {
    const Uuid id = carte.ficheID;
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    auto* titres = new QVBoxLayout();
    titres->setSpacing(2);
    auto* chemin = plainLabel(carte.chemin, card);
    chemin->setObjectName(QStringLiteral("chemin"));
    chemin->setFont(semibold(font()));
    auto* dates = plainLabel(carte.dates, card);
    dates->setFont(caption(font()));
    dates->setForegroundRole(QPalette::PlaceholderText);
    titres->addWidget(chemin);
    titres->addWidget(dates);
    header->addLayout(titres);
    header->addStretch();
    if (carte.partageAvec >= 1) {
        auto* emploi = symbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                                   qt(messages::employeA(carte.partageAvec)), card);
        emploi->setObjectName(QStringLiteral("emploi"));
        emploi->setFont(caption(font()));
        emploi->setStyleSheet(QStringLiteral("color: rgb(255, 149, 0);"));
        header->addWidget(emploi, 0, Qt::AlignTop);
    }
    auto* historique = new QToolButton(card);
    historique->setObjectName(QStringLiteral("historique"));
    historique->setAutoRaise(true);
    setSymbol(historique, QStringLiteral("clock.arrow.circlepath"), QString::number(carte.rangs.size()));
    historique->setToolTip(qt(messages::valeursPrecedentes(static_cast<std::int64_t>(carte.rangs.size()))));
    connect(historique, &QToolButton::clicked, this, [this, id] { basculerLHistorique(id); });
    header->addWidget(historique, 0, Qt::AlignTop);
    return header;
}

// One version of the history: its badge, date and "Revenir à cet état", then its changes.
QFrame* AnalysePane::construireLaVersion(const Card& carte, std::size_t k, QWidget* card) {
    const Uuid id = carte.ficheID;
    const QFont small = caption(font());
    const std::int64_t rang = carte.rangs[k];
    const QString r = QString::number(rang);
    auto* cell = new QFrame(card);
    cell->setObjectName(QStringLiteral("version-") + r);
    cell->setStyleSheet(
        QStringLiteral("#version-%1 { background: rgba(128, 128, 128, 10); border-radius: 6px; }").arg(r));
    auto* cv = new QVBoxLayout(cell);
    cv->setSpacing(6);
    cv->setContentsMargins(10, 10, 10, 10);
    auto* vh = new QHBoxLayout();
    vh->setSpacing(8);
    auto* badge = plainLabel(QStringLiteral("v") + QString::number(rang + 1), cell);
    badge->setObjectName(QStringLiteral("badge-") + r);
    badge->setFont(semibold(small));
    badge->setForegroundRole(QPalette::PlaceholderText);
    badge->setContentsMargins(6, 1, 6, 1);
    auto* quand = plainLabel(dateTexte(carte.changements[k]), cell);
    QFont medium = small;
    medium.setWeight(QFont::Medium);
    quand->setFont(medium);
    auto* revenir = new QPushButton(QStringLiteral("Revenir à cet état"), cell);
    revenir->setObjectName(QStringLiteral("revenir-") + r);
    revenir->setFlat(true);
    revenir->setAutoDefault(false);
    revenir->setFont(small);
    revenir->setCursor(Qt::PointingHandCursor);
    revenir->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; }"));
    connect(revenir, &QPushButton::clicked, this, [this, id, rang] { demanderLaRestauration(id, rang); });
    vh->addWidget(badge);
    vh->addWidget(quand);
    vh->addStretch();
    vh->addWidget(revenir);
    cv->addLayout(vh);

    const std::vector<ChangementDUnChamp> changes = analysis::changementsDeVersion(session_, rang, id);
    if (changes.empty()) {
        auto* aucun = plainLabel(QStringLiteral("Aucun champ modifié à cet instant."), cell);
        aucun->setObjectName(QStringLiteral("aucunChangement-") + r);
        aucun->setFont(small);
        aucun->setForegroundRole(QPalette::PlaceholderText);
        cv->addWidget(aucun);
    } else {
        cv->addLayout(construireLesChangements(changes, rang, id, cell));
    }
    return cell;
}

// One line per changed field: its name, the value before, an arrow, the value after.
QGridLayout* AnalysePane::construireLesChangements(const std::vector<ChangementDUnChamp>& changes,
                                                   std::int64_t rang, const Uuid& id, QWidget* cell) {
    const QFont small = caption(font());
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    grid->setColumnMinimumWidth(0, 104);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    int line = 0;
    for (const ChangementDUnChamp& change : changes) {
        auto* label = plainLabel(qt(change.champ.label()), cell);
        label->setFont(small);
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setFixedWidth(104);
        grid->addWidget(label, line, 0, Qt::AlignTop);
        for (bool avant : {true, false})
            grid->addWidget(construireLeCote(change, avant, rang, id, cell), line, avant ? 1 : 3);
        auto* fleche = plainLabel(symbolCharacter(QStringLiteral("arrow.right")), cell);
        fleche->setProperty("symbol", QStringLiteral("arrow.right"));
        fleche->setFont(caption2(font()));
        fleche->setForegroundRole(QPalette::PlaceholderText);
        grid->addWidget(fleche, line, 2, Qt::AlignTop);
        ++line;
    }
    return grid;
}

// One side of a change line: "(vide)"/"(retiré)", or the value and its copy button.
QWidget* AnalysePane::construireLeCote(const ChangementDUnChamp& change, bool avant, std::int64_t rang,
                                       const Uuid& id, QWidget* cell) {
    const QFont small = caption(font());
    const QString r = QString::number(rang);
    const QString raw = qt(change.champ.rawValue());
    auto* cellule = new QWidget(cell);
    cellule->setObjectName((avant ? QStringLiteral("avant-") : QStringLiteral("apres-")) + r +
                           QLatin1Char('-') + raw);
    auto* h = new QHBoxLayout(cellule);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(5);
    if (avant ? change.ajoute : change.retire) {
        auto* rien = plainLabel(avant ? QStringLiteral("(vide)") : QStringLiteral("(retiré)"), cellule);
        rien->setFont(small);
        rien->setForegroundRole(QPalette::PlaceholderText);
        h->addWidget(rien);
        return cellule;
    }
    if (change.champ == EntryField::password) {
        h->addWidget(construireLaRevelation(change, avant, rang, id, cellule));
    } else {
        auto* valeur = plainLabel(qt(avant ? change.avant : change.apres), cellule);
        valeur->setObjectName((avant ? QStringLiteral("valeurAvant-") : QStringLiteral("valeurApres-")) + r +
                              QLatin1Char('-') + raw);
        valeur->setFont(small);
        valeur->setWordWrap(true);
        valeur->setMaximumHeight(QFontMetrics(small).lineSpacing() * 3 + 2);
        valeur->setTextInteractionFlags(Qt::TextSelectableByMouse);
        h->addWidget(valeur, 1);
    }
    h->addWidget(construireLaCopie(change, avant, rang, id, cellule));
    h->addStretch();
    return cellule;
}

// The password's side: its mask, or its value while revealed, as a button that toggles it.
QPushButton* AnalysePane::construireLaRevelation(const ChangementDUnChamp& change, bool avant,
                                                 std::int64_t rang, const Uuid& id, QWidget* cellule) {
    const QFont small = caption(font());
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(small.pointSizeF() > 0 ? small.pointSizeF() : 9);
    const QString side = avant ? QStringLiteral("Avant-") : QStringLiteral("Apres-");
    auto* reveler = new QPushButton(cellule);
    reveler->setObjectName(QStringLiteral("reveler") + side + QString::number(rang));
    reveler->setFlat(true);
    reveler->setAutoDefault(false);
    reveler->setFont(mono);
    reveler->setToolTip(avant ? QStringLiteral("Afficher ou masquer l'ancienne valeur")
                              : QStringLiteral("Afficher ou masquer la nouvelle valeur"));
    reveler->setProperty("rang", QVariant::fromValue<qlonglong>(rang));
    reveler->setProperty("avant", avant);
    reveler->setProperty("revelation", true);
    const ChangementDUnChamp copie = change;
    connect(reveler, &QPushButton::clicked, this, [this, id, rang, avant, copie] {
        if (avant) {
            const Card* c = nullptr;
            for (const Card& k : cartes_)
                if (k.ficheID == id) c = &k;
            const bool listee = c && std::find(c->rangs.begin(), c->rangs.end(), rang) != c->rangs.end();
            revelations::basculerLaRevelation(
                session_, id, rang,
                listee ? analysis::valeurDeLaVersion(session_, EntryField::password, rang, id)
                       : std::string());
        } else {
            revelations::basculerLaRevelation(
                session_, id, analysis::versionSuivante(session_, rang, id),
                analysis::valeurApresLaVersion(session_, EntryField::password, rang, id));
        }
    });
    // The change, kept for redrawing the label after a reveal.
    reveler->setProperty("champ", qt(change.champ.rawValue()));
    reveler->setProperty("masque", qt(avant ? copie.avant : copie.apres));
    return reveler;
}

QToolButton* AnalysePane::construireLaCopie(const ChangementDUnChamp& change, bool avant, std::int64_t rang,
                                            const Uuid& id, QWidget* cellule) {
    const QString side = avant ? QStringLiteral("Avant-") : QStringLiteral("Apres-");
    auto* copier = new QToolButton(cellule);
    copier->setObjectName(QStringLiteral("copier") + side + QString::number(rang) + QLatin1Char('-') +
                          qt(change.champ.rawValue()));
    copier->setAutoRaise(true);
    copier->setFont(caption2(font()));
    setSymbol(copier, QStringLiteral("doc.on.doc"));
    copier->setToolTip(QStringLiteral("Copier cette valeur. Le presse-papier se vide au bout d'une minute."));
    const EntryField champ = change.champ;
    connect(copier, &QToolButton::clicked, this, [this, id, rang, avant, champ] {
        const std::string value = avant ? analysis::valeurDeLaVersion(session_, champ, rang, id)
                                        : analysis::valeurApresLaVersion(session_, champ, rang, id);
        presse_.copy(value);
    });
    return copier;
}

void AnalysePane::rafraichirLesValeurs() {
    if (!carteDepliee_ || !deplie_) return;
    const Uuid id = *deplie_;
    for (QPushButton* button : carteDepliee_->findChildren<QPushButton*>()) {
        if (!button->property("revelation").toBool()) continue;
        const std::int64_t rang = button->property("rang").toLongLong();
        const bool avant = button->property("avant").toBool();
        const std::string masque = button->property("masque").toString().toStdString();
        ChangementDUnChamp change{EntryField::password, masque, masque, false, false};
        const std::string shown = avant ? analysis::avantDuChangement(session_, change, rang, id)
                                        : analysis::apresDuChangement(session_, change, rang, id);
        // "&" shows as itself.
        button->setText(qt(shown).replace(QLatin1Char('&'), QStringLiteral("&&")));
    }
}

// --- The sheet ----------------------------------------------------------------------------------

AnalyseSheet::AnalyseSheet(VaultSession& session, SecretClipboard& presse, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("analyseSheet"));
    setMinimumSize(620, 460);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    pane_ = new AnalysePane(session, presse, this);
    layout->addWidget(pane_, 1);
    layout->addWidget(views::divider(this));
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(12, 12, 12, 12);
    bar->addStretch();
    auto* fermer = new QPushButton(QStringLiteral("Fermer"), this);
    fermer->setObjectName(QStringLiteral("fermer"));
    fermer->setAutoDefault(false);
    connect(fermer, &QPushButton::clicked, this, [&session] { session.setIsAnalyseOpen(false); });
    bar->addWidget(fermer);
    layout->addLayout(bar);
    connect(new QShortcut(QKeySequence::Close, this), &QShortcut::activated, this,
            [&session] { session.setIsAnalyseOpen(false); });
    resize(720, 600);
}

}  // namespace tirelo
