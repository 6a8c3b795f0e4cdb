/*
 * Shows what the session computes about the vault's passwords as one list, with a trash section
 * first when there is one. A change in the session schedules a reload, recharger asks for an
 * overview, and appliquer swaps the new rows in under a model reset, then lays real widgets over
 * the trash row and the one expanded card. The flags calcul_, rechargementPrevu_ and planifie_
 * decide when that cycle may run, and tour_ drops results that are no longer wanted. Restoring and
 * revealing go through the session, and the pane redraws on its signals. The dialog at the end
 * frames the pane.
 */
#include "Tirelo/views/AnalysePane.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QIcon>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "Tirelo/services/SecretClipboard.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAnalysis.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionRevelations.h"
#include "Tirelo/views/AnalyseDelegate.h"
#include "Tirelo/views/AnalyseListModel.h"
#include "Tirelo/views/ViewKit.h"
#include "TireloCore/text/Text.h"

namespace tirelo {

using analysisstyle::caption;
using analysisstyle::caption2;
using analysisstyle::cardPadding;
using analysisstyle::semibold;
using views::plainLabel;
using views::qt;
using views::symbolCharacter;
using views::themeIcon;

namespace {

// The theme's icon, or the symbol's character in the text when the theme has none.
void setSymbol(QAbstractButton* button, const QString& name, const QString& texte = QString()) {
    // The name is recorded whether an icon or a character is drawn, so the property does not
    // depend on the theme.
    button->setProperty("symbol", name);
    const QIcon icon = themeIcon(name);
    if (!icon.isNull()) {
        button->setIcon(icon);
        button->setText(texte);
    } else {
        const QString caractere = symbolCharacter(name);
        // Without a text the character stands alone, with no trailing space.
        button->setText(texte.isEmpty() ? caractere : caractere + QLatin1Char(' ') + texte);
    }
}

QLabel* symbolLabel(const QString& name, const QString& texte, QWidget* parent) {
    auto* label = plainLabel(symbolCharacter(name) + QLatin1Char(' ') + texte, parent);
    label->setProperty("symbol", name);
    return label;
}

QString pourNom(const Uuid& id) { return qt(id.uuidString()); }

// The spacer under the text shown when there is nothing: the introduction, the bar, the text,
// the list, then it.
constexpr int indexDuRessort = 4;

}  // namespace

// --- The pane -------------------------------------------------------------------------------------

std::string RestaurationDemandee::id() const {
    // The rank is part of the identifier because one card has several versions: version 2 of a
    // card gives its UUID followed by "-2".
    return ficheID.uuidString() + "-" + std::to_string(versionIndex);
}

QString AnalysePane::dateTexte(Date date) { return qt(text::frenchDateTime(date, text::DateLength::medium)); }

QString AnalysePane::datesDeLaCarte(const Card& carte) {
    return QStringLiteral("Saisi le ") + dateTexte(carte.saisiLe) + QStringLiteral(" \u00B7 modifié le ") +
           dateTexte(carte.changeLe);
}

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
    // Shown at once while the rows are computed; closing the sheet stops that work.
    avancement_ = new QProgressBar(this);
    avancement_->setObjectName(QStringLiteral("calculEnCours"));
    // An empty range makes the bar a busy indicator: no progress figure is available while the
    // overview is computed.
    avancement_->setRange(0, 0);
    avancement_->setTextVisible(false);
    avancement_->setVisible(false);
    layout->addWidget(avancement_);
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
    // A permanent bar keeps the width of the rows the same whether or not they overflow the list.
    liste_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    liste_->setResizeMode(QListView::Adjust);
    liste_->viewport()->setAutoFillBackground(false);
    liste_->setMouseTracking(true);
    modele_ = new AnalyseListModel(*this);
    liste_->setModel(modele_);
    liste_->setItemDelegate(new AnalyseDelegate(*this));
    layout->addWidget(liste_, 1);
    // This stretch starts at zero and montrerLEtat raises it to 1 when there is nothing to show,
    // which keeps the text at the top instead of letting it spread. It is found by position, hence
    // the assertion: five items, the last at index 4. An item added above it means changing
    // indexDuRessort.
    layout->addStretch(0);
    Q_ASSERT(layout->count() == indexDuRessort + 1);

    // These signals can change the rows themselves, so they lead to a new overview. A change in
    // the revealed values only rewrites the labels of the expanded card, with no reload.
    for (auto changed :
         {&VaultSession::fichesChanged, &VaultSession::familiesChanged, &VaultSession::vaultChanged})
        connect(&session_, changed, this, &AnalysePane::planifierLeRechargement);
    connect(&session_, &VaultSession::revealedValuesChanged, this, &AnalysePane::rafraichirLesValeurs);
    // A reload that waited for another work's end, or for the analysis that ran.
    connect(&session_, &VaultSession::travailChanged, this, [this] {
        if (rechargementPrevu_ && !session_.travail()) planifierLeRechargement();
    });
    recharger();
}

AnalysePane::~AnalysePane() {
    // The computation is stopped before the rows go. A callback that arrives once the pane is
    // destroyed finds its QPointer null and returns.
    if (calcul_) analysis::stopOverview(session_);
    analysis::releaseCards(std::move(cartes_));
}

bool AnalysePane::enCalcul() const { return calcul_; }

// Gathers a burst of signals into one reload. rechargementPrevu_ says a reload is owed, planifie_
// that a timer is already posted: three signals in the same pass of the event loop post one timer
// and run recharger once. If the reload was done in the meantime, the timer finds nothing owed and
// does nothing.
void AnalysePane::planifierLeRechargement() {
    if (rechargementPrevu_ && planifie_) return;
    rechargementPrevu_ = true;
    planifie_ = true;
    QTimer::singleShot(0, this, [this] {
        planifie_ = false;
        if (rechargementPrevu_) recharger();
    });
}

void AnalysePane::recharger() {
    // Set before the checks, so that each early return below leaves the reload owed; the end of
    // the running work then picks it up.
    rechargementPrevu_ = true;
    // The rows come from a work of their own; a reload asked meanwhile follows its end.
    if (calcul_) return;
    // Nor is the vault looked at while another work holds it: done when it ends (travailChanged).
    if (session_.travail()) return;
    // With no readable vault the pane is emptied rather than left with its former rows. The flag
    // is cleared first because appliquer schedules another reload when it is still set, which
    // would repeat this branch without end.
    if (!session_.readableVault()) {
        rechargementPrevu_ = false;
        appliquer(analysis::Overview());
        return;
    }
    QPointer<AnalysePane> self(this);
    // Each attempt takes a new number and its callback carries it. If attempt 5 is running when
    // the sheet is hidden, tour_ becomes 6 and the result of attempt 5 is dropped on arrival.
    const std::uint64_t tour = ++tour_;
    if (!analysis::computeOverview(session_, [self, tour](std::optional<analysis::Overview> overview) {
            // A sheet hidden meanwhile wants no more of it.
            if (!self || self->tour_ != tour) return;
            if (overview) return self->appliquer(std::move(*overview));
            // Stopped by a lock, or overtaken: computed again from what the session holds now.
            self->calcul_ = false;
            // The state is shown again before the signal goes out, so a listener finds calcul_ and
            // the widgets in agreement. The former rows were not touched and reappear until the
            // next overview.
            self->montrerLEtat();
            Q_EMIT self->enCalculChanged();
            self->planifierLeRechargement();
        })) {
        // Another work holds the vault: done when it ends (travailChanged).
        return;
    }
    // Cleared only once the work has been accepted. A change that arrives during the work sets it
    // again, and appliquer sees it at the end and schedules another pass. The callback has to come
    // after computeOverview returns, otherwise calcul_ would be set here after appliquer had
    // cleared it.
    rechargementPrevu_ = false;
    calcul_ = true;
    montrerLEtat();
    Q_EMIT enCalculChanged();
}

void AnalysePane::hideEvent(QHideEvent* event) {
    // A minimised window keeps its sheet, and the work goes on.
    if (event->spontaneous()) return QWidget::hideEvent(event);
    // The sheet went: what it would show is no longer wanted.
    ++tour_;
    // tour_ has already moved on, so the callback of the stopped work will be ignored and cannot
    // reset calcul_: it is done here. The reload is marked as owed so that showEvent starts it
    // again.
    if (calcul_) {
        analysis::stopOverview(session_);
        calcul_ = false;
        rechargementPrevu_ = true;
        Q_EMIT enCalculChanged();
    }
    QWidget::hideEvent(event);
}

void AnalysePane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show is a window coming back from the window system, whose work was never
    // stopped. For the others, the reload waits for the next pass of the event loop instead of
    // running inside the event.
    if (!event->spontaneous() && rechargementPrevu_ && !calcul_) planifierLeRechargement();
}

// Exactly one of the bar, the empty text and the list is visible. While computing, the bar wins
// even if former rows are still held; afterwards the list shows as soon as there is a card or a
// deleted entry.
void AnalysePane::montrerLEtat() {
    const bool rien = !calcul_ && cartes_.empty() && corbeille_.empty();
    avancement_->setVisible(calcul_);
    vide_->setVisible(rien);
    liste_->setVisible(!calcul_ && !rien);
    // The cast holds because the constructor installs a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->setStretch(indexDuRessort, rien ? 1 : 0);
}

// Puts an overview in place, in an order that matters: remember the scroll position, swap the rows
// inside the reset, forget the former widgets, place the new ones, lay the list out, scroll back,
// and only then emit signals and schedule what is owed.
void AnalysePane::appliquer(analysis::Overview overview) {
    const bool etaitEnCalcul = calcul_;
    calcul_ = false;
    const int defilement = liste_->verticalScrollBar()->value();
    // The former rows go after the new ones are in place, on a worker when there are many.
    std::vector<Card> anciennes;
    // The model reads cartes_ and corbeille_ live, so both change between the start and the end of
    // the reset; outside it the view could ask for a row that no longer exists.
    modele_->recommencer([&] {
        anciennes = std::exchange(cartes_, std::move(overview.cartes));
        corbeille_ = std::move(overview.corbeille);
    });
    analysis::releaseCards(std::move(anciennes));
    // The reset released the former widgets (deleted later).
    sectionCorbeille_ = nullptr;
    carteDepliee_ = nullptr;
    carteDeplieeID_.reset();
    // Each layout of the list measures every row. The widgets go over their rows while the
    // reset's layout waits; a list shown now is laid out by its showing, one already shown here.
    const bool dejaAffichee = !liste_->isHidden();
    placerLesWidgets();
    montrerLEtat();
    if (dejaAffichee && !liste_->isHidden()) liste_->doItemsLayout();
    // Restored after the layout, when the bar has the range of the new rows. The bar clamps the
    // value: 900 remembered against a new maximum of 400 lands at 400.
    liste_->verticalScrollBar()->setValue(defilement);
    if (etaitEnCalcul) Q_EMIT enCalculChanged();
    if (rechargementPrevu_) planifierLeRechargement();
}

// Turns a card's UUID into its row in the list, counting the trash section: the third card (i = 2)
// is row 3 with a trash section and row 2 without. Gives -1 when the card is not in the current
// rows.
int AnalysePane::rangeeDeLaCarte(const Uuid& ficheID) const {
    for (std::size_t i = 0; i < cartes_.size(); ++i)
        if (cartes_[i].ficheID == ficheID) return static_cast<int>(i) + (corbeille_.empty() ? 0 : 1);
    return -1;
}

// The model must already hold the new rows, since the widgets are attached through its indexes.
// The widgets are created without a parent because the view takes ownership of them in
// setIndexWidget.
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
            auto* nom = plainLabel(qt(fiche.titre), section);
            nom->setTextInteractionFlags(Qt::TextSelectableByMouse);
            ligne->addWidget(nom);
            // An entry with no known deletion date gets its title and button, without the date
            // label.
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
            // Inside a dialog a push button is auto-default and Enter could press it; here that
            // would restore an entry without a click.
            restaurer->setAutoDefault(false);
            // Copied, because fiche refers into corbeille_, which appliquer replaces while the
            // button may still exist.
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
}

// At most one card is expanded. Asking for the expanded card folds it; asking for another folds
// the first and expands the second. The former widget is removed before the new one is built,
// because both are tracked by carteDepliee_.
void AnalysePane::basculerLHistorique(const Uuid& ficheID) {
    deplie_ = deplie_ == ficheID ? std::nullopt : std::optional<Uuid>(ficheID);
    if (carteDepliee_) {
        // Looked up with the UUID the widget was built for, since deplie_ already names the next
        // card or none. A card that has left the rows gives -1, and its widget is then deleted
        // directly.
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
    // The heights of the rows have changed but the model signals nothing, so the layout is asked
    // for explicitly.
    liste_->doItemsLayout();
}

// Asks for confirmation without blocking: open returns at once and the answer arrives in finished.
// Until then the request waits in aRestaurer_. The box is modal to its window and deletes itself
// when closed.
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
        // The request is taken and cleared before anything else, so a refusal forgets it too, and
        // the restoration works on a local copy even if it leads to another request.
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
    // Back from the row to the position in cartes_: row 3 with a trash section is cartes_[2].
    const Card& carte = cartes_[static_cast<std::size_t>(row - (corbeille_.empty() ? 0 : 1))];
    return AnalyseDelegate::historyButton(liste_->visualRect(modele_->index(row)), carte, liste_->font());
}

// Builds the widget of the card named by deplie_ and lays it over its row. When that card is not
// in the rows nothing is built, but deplie_ stays, so the card expands again if a later overview
// brings it back.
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
    // Set before rafraichirLesValeurs, which returns at once without a current card. The reveal
    // buttons are created without text and get it from that call, before the card goes into the
    // list.
    carteDepliee_ = card;
    carteDeplieeID_ = id;
    rafraichirLesValeurs();
    liste_->setIndexWidget(modele_->index(row), card);
}

// The path and dates, the reuse, and the history button that folds the card again.
QHBoxLayout* AnalysePane::construireLEnTeteDeLaCarte(const Card& carte, QWidget* card) {
    const Uuid id = carte.ficheID;
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    auto* titres = new QVBoxLayout();
    titres->setSpacing(2);
    auto* chemin = plainLabel(qt(carte.chemin), card);
    chemin->setObjectName(QStringLiteral("chemin"));
    chemin->setFont(semibold(font()));
    auto* dates = plainLabel(datesDeLaCarte(carte), card);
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
    // The UUID is captured by value: carte lives in cartes_, which a reload replaces.
    connect(historique, &QToolButton::clicked, this, [this, id] { basculerLHistorique(id); });
    header->addWidget(historique, 0, Qt::AlignTop);
    return header;
}

// One version of the history: its badge, date and "Revenir à cet état", then its changes.
QFrame* AnalysePane::construireLaVersion(const Card& carte, std::size_t k, QWidget* card) {
    const Uuid id = carte.ficheID;
    const QFont small = caption(font());
    // k is the position in the card's parallel lists rangs and changements, which must have the
    // same length; rang is the version's index in the session's history. Everything sent to the
    // session uses rang, and the badge shows it from one: rang 0 reads "v1".
    const std::int64_t rang = carte.rangs[k];
    const QString r = QString::number(rang);
    auto* cell = new QFrame(card);
    cell->setObjectName(QStringLiteral("version-") + r);
    // The selector names this frame alone, so the labels and buttons inside do not take its
    // background and rounded corners.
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

    // Read from the session while the card is being built, so the details of a history are only
    // computed for the expanded card.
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
    // Column 0 holds the name, 1 the value before, 2 the arrow and 3 the value after. The fixed
    // width of the names lines up the separate grids of successive versions, and the two values
    // share the remaining width equally.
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
    // An added field has no value before and a removed one has none after. Such a side ends here,
    // with neither a reveal nor a copy button.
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
        // At most three lines and a small margin: with a line spacing of 15 pixels, 47 pixels. A
        // longer value is cut on screen, while the copy button still takes it whole from the
        // session.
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
    // A font sized in pixels reports -1 as its point size; 9 points is then used.
    mono.setPointSizeF(small.pointSizeF() > 0 ? small.pointSizeF() : 9);
    const QString side = avant ? QStringLiteral("Avant-") : QStringLiteral("Apres-");
    auto* reveler = new QPushButton(cellule);
    reveler->setObjectName(QStringLiteral("reveler") + side + QString::number(rang));
    reveler->setFlat(true);
    reveler->setAutoDefault(false);
    reveler->setFont(mono);
    reveler->setToolTip(avant ? QStringLiteral("Afficher ou masquer l'ancienne valeur")
                              : QStringLiteral("Afficher ou masquer la nouvelle valeur"));
    // rafraichirLesValeurs finds the button by "revelation" and reads the other properties to know
    // which version and side it shows. A renamed property must be changed there as well.
    reveler->setProperty("rang", QVariant::fromValue<qlonglong>(rang));
    reveler->setProperty("avant", avant);
    reveler->setProperty("revelation", true);
    const ChangementDUnChamp copie = change;
    connect(reveler, &QPushButton::clicked, this, [this, id, rang, avant, copie] {
        // The card is looked up again at each click because the rows may have changed since the
        // button was built. If the card or the version is no longer listed, no value is read from
        // the session.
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
            // The value after belongs to the version given by versionSuivante, so the reveal is
            // registered under that version and not under rang.
            revelations::basculerLaRevelation(
                session_, id, analysis::versionSuivante(session_, rang, id),
                analysis::valeurApresLaVersion(session_, EntryField::password, rang, id));
        }
    });
    // The change, kept for redrawing the label after a reveal.
    reveler->setProperty("champ", qt(change.champ.rawValue()));
    // The change's own text for this side, from which rafraichirLesValeurs rebuilds a change to
    // ask the session what to display.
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
    // The value is read at the click and not kept in the button. Copying does not depend on the
    // reveal: a masked password can be copied without being shown.
    connect(copier, &QToolButton::clicked, this, [this, id, rang, avant, champ] {
        const std::string value = avant ? analysis::valeurDeLaVersion(session_, champ, rang, id)
                                        : analysis::valeurApresLaVersion(session_, champ, rang, id);
        presse_.copy(value);
    });
    return copier;
}

// Rewrites the reveal buttons of the expanded card from the session's state. It runs when the card
// is built and each time the revealed values change, and touches nothing but the text, so the
// widgets and the scroll position stay.
void AnalysePane::rafraichirLesValeurs() {
    if (!carteDepliee_ || !deplie_) return;
    const Uuid id = *deplie_;
    for (QPushButton* button : carteDepliee_->findChildren<QPushButton*>()) {
        if (!button->property("revelation").toBool()) continue;
        const std::int64_t rang = button->property("rang").toLongLong();
        const bool avant = button->property("avant").toBool();
        const std::string masque = button->property("masque").toString().toStdString();
        // Both sides get the same text, so whichever one is asked for finds it. The added and
        // removed flags are false because a side without a value never gets a reveal button.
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
    // The button does not close the dialog itself: it tells the session, as the standard close
    // shortcut below does. The session is captured by reference and must outlive the dialog.
    connect(fermer, &QPushButton::clicked, this, [&session] { analysis::closeSheet(session); });
    bar->addWidget(fermer);
    layout->addLayout(bar);
    connect(new QShortcut(QKeySequence::Close, this), &QShortcut::activated, this,
            [&session] { analysis::closeSheet(session); });
    resize(720, 600);
}

}  // namespace tirelo
