/*
 * Draws one entry of the vault as a card: a lasting header line and, when unfolded, a body rebuilt
 * from the session at each redraw. The card keeps the entry's id and looks the entry up again
 * whenever it needs it, so an entry that has gone leaves a card without a body. Session signals
 * lead to planifier, which gathers them into one queued call of construire; buttons and clicks
 * change the session or call a service, and the redraw comes back through those signals. Hover and
 * the current mark only show or hide buttons and repaint. ElidedLink, at the end, shows a
 * shortened address that keeps its full target.
 */
#include "Tirelo/views/CarteDeFiche.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "Tirelo/services/SecretClipboard.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAttachments.h"
#include "Tirelo/session/VaultSessionDrafts.h"
#include "Tirelo/session/VaultSessionEntries.h"
#include "Tirelo/session/VaultSessionRevelations.h"
#include "Tirelo/views/CachedDrawing.h"
#include "Tirelo/views/ViewKit.h"

namespace tirelo {

using views::flatButton;
using views::plainLabel;
using views::qt;
using views::setSymbol;

namespace {

// One width for every label of the unfolded body, so that the values and the attachment count line
// up in a column.
constexpr int largeurDesEtiquettes = 104;

QString nomDObjet(const char* prefix, EntryField field) {
    return QString::fromLatin1(prefix) + QLatin1Char('_') + qt(field.rawValue());
}

// Hidden buttons keep their place, so that nothing moves when the pointer comes and goes.
void garderLaPlace(QWidget* widget) {
    // The widget's own policy is read, changed and set back, so its stretching behaviour is kept.
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

// Returns a font without setting it. The size comes from the widget's present font, also for
// monospace: 10 points with a factor of 1.25 give 12.5. Calling it again after setFont would scale
// the scaled size.
QFont police(QWidget* widget, qreal facteur, QFont::Weight poids, bool monospace = false) {
    QFont font = monospace ? QFont(QStringLiteral("monospace")) : widget->font();
    if (monospace) font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(widget->font().pointSizeF() * facteur);
    font.setWeight(poids);
    return font;
}

void secondaire(QWidget* widget) { views::dimText(widget, 0.55); }

}  // namespace

// The session and the clipboard are held by reference and must outlive the card. The header is
// built once, before the first construire(), which writes into its labels and buttons.
CarteDeFiche::CarteDeFiche(VaultSession& session, SecretClipboard& presse, const Uuid& ficheID,
                           bool montrerLaFamille, Services services, QWidget* parent)
    : QFrame(parent),
      session_(session),
      presse_(presse),
      ficheID_(ficheID),
      montrerLaFamille_(montrerLaFamille),
      services_(std::move(services)) {
    setObjectName(QStringLiteral("carteDeFiche"));
    setAttribute(Qt::WA_Hover);

    contenu_ = new QVBoxLayout(this);
    contenu_->setContentsMargins(0, 0, 0, 0);
    contenu_->setSpacing(0);
    contenu_->addWidget(construireLaLigneDeTete());

    // These three can change the header as well as the body, so they redraw a folded card too.
    for (auto signal :
         {&VaultSession::fichesChanged, &VaultSession::familiesChanged, &VaultSession::vaultChanged})
        connect(&session_, signal, this, &CarteDeFiche::planifier);
    // What only this card's own unfolding, or its unfolded body, shows: the other cards of the
    // column stay as they are.
    connect(&session_, &VaultSession::secretsDepliesChanged, this, [this] {
        // Compares the session's state with the one last drawn: when one entry is unfolded, the
        // cards whose own state did not change do nothing.
        if (session_.secretsDeplies().contains(ficheID_) != deplieeAffichee_) planifier();
    });
    for (auto signal : {&VaultSession::revealedValuesChanged, &VaultSession::attachmentsGenerationChanged})
        connect(&session_, signal, this, [this] {
            // A folded card shows neither field values nor the number of files, so there is
            // nothing to redraw.
            if (deplieeAffichee_) planifier();
        });
    // A lock takes every value out of the card at once; the redraw follows.
    connect(&session_, &VaultSession::isUnlockedChanged, this, [this] {
        // The redraw is queued and runs only at the next turn of the event loop, so the labels are
        // emptied here first.
        if (!session_.isUnlocked()) effacerLesValeurs();
        planifier();
    });

    // Called directly and not queued, so the card has its content and its size when the
    // constructor returns.
    construire();
}

// The chevron, the label, the family and the buttons shown on hover: the part that stays.
QWidget* CarteDeFiche::construireLaLigneDeTete() {
    ligneDeTete_ = new QWidget(this);
    ligneDeTete_->setObjectName(QStringLiteral("ligneDeTete"));
    ligneDeTete_->setCursor(Qt::PointingHandCursor);
    // The header is a plain QWidget: the filter lets the card see clicks on it without a class of
    // its own.
    ligneDeTete_->installEventFilter(this);
    auto* enTete = new QHBoxLayout(ligneDeTete_);
    enTete->setSpacing(10);
    chevron_ = new QLabel(ligneDeTete_);
    chevron_->setObjectName(QStringLiteral("chevron"));
    chevron_->setFixedWidth(12);
    // A long label ends in "…" rather than being cut mid-letter or widening the card.
    titre_ = new views::ElidedLine(QString(), ligneDeTete_);
    titre_->setObjectName(QStringLiteral("titre"));
    titre_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    titre_->setFont(police(titre_, 1.25, QFont::DemiBold));
    famille_ = plainLabel(QString(), ligneDeTete_, "famille");
    famille_->setContentsMargins(7, 2, 7, 2);
    famille_->setFont(police(famille_, 0.85, QFont::Normal));
    famille_->setStyleSheet(
        QStringLiteral("QLabel { background: rgba(128,128,128,0.12); border-radius: 8px; }"));
    secondaire(famille_);
    enTete->addWidget(chevron_, 0, Qt::AlignVCenter);
    enTete->addWidget(titre_, 0, Qt::AlignVCenter);
    enTete->addWidget(famille_, 0, Qt::AlignVCenter);
    enTete->addSpacing(8);
    // The stretch takes up the free width and keeps the hover buttons at the right edge, whatever
    // the length of the title.
    enTete->addStretch(1);
    enTete->addWidget(construireLesBoutonsDeSurvol(), 0, Qt::AlignVCenter);
    return ligneDeTete_;
}

// Qt::TabFocus lets the keyboard reach these buttons while a click leaves the focus where it was.
QWidget* CarteDeFiche::construireLesBoutonsDeSurvol() {
    boutonsDeSurvol_ = new QWidget(ligneDeTete_);
    boutonsDeSurvol_->setObjectName(QStringLiteral("boutonsDeSurvol"));
    auto* boutons = new QHBoxLayout(boutonsDeSurvol_);
    boutons->setContentsMargins(0, 0, 0, 0);
    boutons->setSpacing(12);
    modifier_ = flatButton(boutonsDeSurvol_, "modifier", QStringLiteral("pencil"), QStringLiteral("Modifier"),
                           Qt::TabFocus);
    supprimer_ = flatButton(boutonsDeSurvol_, "supprimer", QStringLiteral("trash"),
                            QStringLiteral("Supprimer"), Qt::TabFocus);
    modifier_->setIconSize(QSize(18, 18));
    supprimer_->setIconSize(QSize(18, 18));
    boutons->addWidget(modifier_);
    boutons->addWidget(supprimer_);
    // The pair is shown and hidden as one widget, so it is this container that has to keep its
    // place.
    garderLaPlace(boutonsDeSurvol_);
    connect(modifier_, &QToolButton::clicked, this, &CarteDeFiche::modifier);
    connect(supprimer_, &QToolButton::clicked, this, &CarteDeFiche::demanderLaSuppression);
    return boutonsDeSurvol_;
}

// Turns an existing card over to another entry. The rebuild is immediate and clears planifie_, so
// a redraw still queued for the former entry finds nothing to do.
void CarteDeFiche::montrer(const Uuid& ficheID, bool montrerLaFamille) {
    ficheID_ = ficheID;
    montrerLaFamille_ = montrerLaFamille;
    construire();
}

// Several signals from one operation give one rebuild: the first sets the flag and queues the
// call, the others return here.
void CarteDeFiche::planifier() {
    if (planifie_) return;
    planifie_ = true;
    // Queued: the signal may come from one of this card's own buttons, still in its slot.
    QMetaObject::invokeMethod(this, &CarteDeFiche::redessiner, Qt::QueuedConnection);
}

void CarteDeFiche::redessiner() {
    // construire() may have run since the call was queued, for instance through montrer; the flag
    // is then down and a second rebuild would be wasted.
    if (!planifie_) return;
    construire();
}

// Updates the header in place, then throws the body away and makes a new one. The flag goes down
// first, so that a change signalled during the rebuild can queue another.
void CarteDeFiche::construire() {
    planifie_ = false;
    // Null when the session has no such entry: the title becomes a dash, editing is disabled and
    // no body is made. The pointer is used within this call and not kept.
    const Entry* fiche = session_.fiche(ficheID_);
    const bool depliee = session_.secretsDeplies().contains(ficheID_);
    // Remembered for the signal handlers, which compare it with the session or use it to skip
    // folded cards.
    deplieeAffichee_ = depliee;

    setSymbol(chevron_, depliee ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 12);
    titre_->setText(fiche ? qt(fiche->title()) : QStringLiteral("—"));
    // Stays empty when the card is not meant to show the family or has no entry. The label is
    // shown only for a name that is present and not empty.
    std::optional<std::string> nom;
    if (montrerLaFamille_ && fiche) nom = entries::nomDeFamille(session_, fiche->familyID);
    famille_->setVisible(nom && !nom->empty());
    famille_->setText(nom ? qt(*nom) : QString());
    // A damaged entry cannot be opened for editing, but its delete button stays enabled.
    modifier_->setEnabled(fiche && !fiche->isDamaged);

    if (corps_) {
        // Hidden at once because deleteLater() leaves it in the layout until the event loop runs:
        // the old and the new body would otherwise show together.
        corps_->hide();
        corps_->deleteLater();
        corps_ = nullptr;
    }
    const bool champsRemplis = fiche && !fiche->filledFields().empty();
    // The body has no top margin, so the header's bottom margin shrinks from 15 to 11 when filled
    // fields follow it.
    ligneDeTete_->layout()->setContentsMargins(18, 15, 18, depliee && champsRemplis ? 11 : 15);
    // Damage is tested first, so the fields of an unreadable entry are never laid out. The three
    // builders rely on the entry existing, which is checked here.
    if (depliee && fiche) {
        if (fiche->isDamaged)
            corps_ = corpsIllisible();
        else if (entries::ficheSansIdentifiants(session_, ficheID_))
            corps_ = listeSimple();
        else
            corps_ = details();
        contenu_->addWidget(corps_);
        // Shown now rather than from the layout's queued show, which would paint the card twice.
        if (isVisible()) corps_->show();
        // Tab goes on from the header's buttons to the rows', top to bottom.
        QWidget* precedent = supprimer_;
        for (QToolButton* bouton : corps_->findChildren<QToolButton*>()) {
            QWidget::setTabOrder(precedent, bouton);
            precedent = bouton;
        }
    }
    // The new copy buttons start out visible, so the present hover state has to be applied to
    // them.
    suivreLeSurvol();
    updateGeometry();
    // Sent last, when the header, the body and the size hints are all up to date.
    Q_EMIT redessinee();
}

// Empties every label of the body, field names and icons included, so nothing depends on knowing
// which ones hold a value. The header's title is not touched.
void CarteDeFiche::effacerLesValeurs() {
    if (!corps_) return;
    for (QLabel* label : corps_->findChildren<QLabel*>()) label->clear();
}

QWidget* CarteDeFiche::corpsIllisible() {
    auto* corps = new QWidget(this);
    corps->setObjectName(QStringLiteral("corpsIllisible"));
    auto* ligne = new QHBoxLayout(corps);
    ligne->setContentsMargins(18, 0, 18, 16);
    auto* icone = new QLabel(corps);
    setSymbol(icone, QStringLiteral("exclamationmark.triangle.fill"), 14);
    auto* texte = plainLabel(QStringLiteral("Secret illisible : la donnée est abîmée."), corps, "avis");
    texte->setStyleSheet(QStringLiteral("color: #d0342c;"));
    ligne->addWidget(icone);
    ligne->addWidget(texte, 1);
    return corps;
}

// The compact body: one monospace line per filled field, label and value together, with no copy
// buttons. It dereferences the entry without a check and must be called only from where construire
// has found it.
QWidget* CarteDeFiche::listeSimple() {
    const Entry& fiche = *session_.fiche(ficheID_);
    auto* corps = new QWidget(this);
    corps->setObjectName(QStringLiteral("listeSimple"));
    auto* liste = new QVBoxLayout(corps);
    liste->setContentsMargins(18, 0, 18, 16);
    liste->setSpacing(2);
    for (EntryField field : fiche.filledFields()) {
        const QString texte =
            qt(field.label()) + QStringLiteral(" : ") + qt(entries::valeurAffichee(session_, field, fiche));
        QLabel* ligne = plainLabel(texte, corps);
        ligne->setObjectName(nomDObjet("ligneDeChamp", field));
        ligne->setFont(police(ligne, 0.95, QFont::Normal, true));
        if (field == EntryField::password) {
            // Copied only through the secret clipboard, never selected.
            auto* rangee = new QHBoxLayout;
            rangee->setSpacing(6);
            rangee->addWidget(ligne);
            // The lookup key holds the entry id, no second id, and the password's value.
            // basculerLaRevelation passes the same three parts; if one side changed alone, the eye
            // would no longer match the state.
            rangee->addWidget(boutonReveler(
                session_.revealedValues().contains(RevealedValue{ficheID_, std::nullopt, fiche.value(field)}),
                corps));
            // Keeps the eye right beside the password instead of at the far edge.
            rangee->addStretch(1);
            liste->addLayout(rangee);
        } else {
            // Other fields can be selected with the mouse, which is how they are copied here.
            ligne->setTextInteractionFlags(Qt::TextSelectableByMouse);
            liste->addWidget(ligne);
        }
    }
    return corps;
}

// The full body: label, value and copy button for each filled field. The 18-pixel margin, the
// 104-pixel label and the 12 of spacing put every value at x = 134; the value takes the remaining
// width and so pushes the copy button to the right.
QWidget* CarteDeFiche::details() {
    const Entry& fiche = *session_.fiche(ficheID_);
    auto* corps = new QWidget(this);
    corps->setObjectName(QStringLiteral("details"));
    auto* lignes = new QVBoxLayout(corps);
    lignes->setContentsMargins(18, 0, 18, 16);
    lignes->setSpacing(7);
    for (EntryField field : fiche.filledFields()) {
        auto* rangee = new QHBoxLayout;
        rangee->setSpacing(12);
        QLabel* libelle = plainLabel(qt(field.label()), corps);
        libelle->setObjectName(nomDObjet("etiquette", field));
        libelle->setFixedWidth(largeurDesEtiquettes);
        libelle->setFont(police(libelle, 0.85, QFont::Normal));
        secondaire(libelle);
        rangee->addWidget(libelle, 0, Qt::AlignTop);
        rangee->addWidget(valeur(field, qt(entries::valeurAffichee(session_, field, fiche)), corps), 1);
        rangee->addSpacing(8);
        QToolButton* copie =
            flatButton(corps, "copier", QStringLiteral("doc.on.doc"), QStringLiteral("Copier"), Qt::TabFocus);
        copie->setObjectName(nomDObjet("copier", field));
        // The mark suivreLeSurvol looks for. The eye button does not carry it, and so stays
        // visible without the pointer.
        copie->setProperty("boutonDeSurvol", true);
        garderLaPlace(copie);
        // The field is captured, not its value: the value is read from the session at the moment
        // of the click, and no copy of it waits in the connection.
        connect(copie, &QToolButton::clicked, this, [this, field] { copier(field); });
        rangee->addWidget(copie, 0, Qt::AlignTop);
        lignes->addLayout(rangee);
    }
    // The attachment row appears only when there is at least one file, and "1 fichier" is the one
    // singular form.
    const std::int64_t nombre = attachments::fileCount(session_, ficheID_);
    if (nombre > 0) {
        auto* rangee = new QHBoxLayout;
        rangee->setSpacing(12);
        QLabel* libelle = plainLabel(QStringLiteral("Fichiers joints"), corps, "etiquetteDesFichiers");
        libelle->setFixedWidth(largeurDesEtiquettes);
        libelle->setFont(police(libelle, 0.85, QFont::Normal));
        secondaire(libelle);
        auto* trombone = new QLabel(corps);
        setSymbol(trombone, QStringLiteral("paperclip"), 12);
        QLabel* texte = plainLabel(
            nombre == 1 ? QStringLiteral("1 fichier") : QString::number(nombre) + QStringLiteral(" fichiers"),
            corps, "nombreDeFichiers");
        rangee->addWidget(libelle);
        rangee->addWidget(trombone);
        rangee->addWidget(texte);
        rangee->addStretch(1);
        lignes->addLayout(rangee);
    }
    return corps;
}

// Strict parsing alone is not enough: a bare host name is a valid relative address, but it has no
// scheme and is therefore shown as plain text.
bool CarteDeFiche::estUnLien(const QString& valeur) {
    const QUrl adresse(valeur, QUrl::StrictMode);
    return adresse.isValid() && !adresse.scheme().isEmpty();
}

// Chooses the widget for one field: a link for a usable address, a label with an eye for the
// password, and wrapped, selectable text for the rest, including an address that is no link. The
// object name goes to the link or label itself, also when a container is returned around it.
QWidget* CarteDeFiche::valeur(EntryField field, const QString& shown, QWidget* parent) {
    const QString nom = nomDObjet("valeur", field);
    if (field == EntryField::url && estUnLien(shown)) {
        auto* lien = new ElidedLink(shown, QUrl(shown, QUrl::StrictMode), parent);
        lien->setObjectName(nom);
        // Opens the address captured when the link was built, not the string the signal brings.
        // Without a service, the desktop opens it.
        connect(lien, &QLabel::linkActivated, this, [this, adresse = lien->adresse()] {
            if (services_.ouvrirLeLien)
                services_.ouvrirLeLien(adresse);
            else
                QDesktopServices::openUrl(adresse);
        });
        return lien;
    }
    QLabel* texte = plainLabel(shown, parent);
    texte->setObjectName(nom);
    if (field == EntryField::password) {
        auto* rangee = new QWidget(parent);
        rangee->setObjectName(QStringLiteral("valeurDuMotDePasse"));
        auto* layout = new QHBoxLayout(rangee);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        // The label was made before its kind was known, so it moves into the password's own
        // container here.
        texte->setParent(rangee);
        texte->setFont(police(texte, 0.95, QFont::Normal, true));
        // A revealed password never goes to the desktop's primary selection: no mouse selection.
        texte->setTextInteractionFlags(Qt::NoTextInteraction);
        const Entry& fiche = *session_.fiche(ficheID_);
        layout->addWidget(texte);
        layout->addWidget(boutonReveler(
            session_.revealedValues().contains(RevealedValue{ficheID_, std::nullopt, fiche.value(field)}),
            rangee));
        layout->addStretch(1);
        return rangee;
    }
    texte->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Long values wrap within the card instead of running past its edge.
    texte->setWordWrap(true);
    if (field == EntryField::comment) secondaire(texte);
    return texte;
}

// The icon and the tooltip are fixed when the button is made. After a toggle,
// revealedValuesChanged rebuilds the body, and a new button shows the other state.
QToolButton* CarteDeFiche::boutonReveler(bool revele, QWidget* parent) {
    QToolButton* bouton =
        flatButton(parent, "reveler", revele ? QStringLiteral("eye.slash") : QStringLiteral("eye"),
                   revele ? QStringLiteral("Masquer") : QStringLiteral("Révéler"), Qt::TabFocus);
    bouton->setIconSize(QSize(12, 12));
    connect(bouton, &QToolButton::clicked, this, &CarteDeFiche::basculerLaRevelation);
    return bouton;
}

// Changes only the session. The entry is looked up again because it may have gone since the button
// was drawn; the click then does nothing.
void CarteDeFiche::basculerLaRevelation() {
    const Entry* fiche = session_.fiche(ficheID_);
    if (!fiche) return;
    revelations::basculerLaRevelation(session_, ficheID_, std::nullopt, fiche->value(EntryField::password));
}

// Copies the entry's real value, which need not be the text on screen. The local string is wiped
// once the clipboard has been given it, so this function leaves no plain copy of its own in
// memory.
void CarteDeFiche::copier(EntryField field) {
    const Entry* fiche = session_.fiche(ficheID_);
    if (!fiche) return;
    std::string value = fiche->value(field);
    presse_.copy(value);
    wipe(value);
}

void CarteDeFiche::modifier() { drafts::ouvrirLaFiche(session_, ficheID_); }

// The card asks no confirmation and deletes nothing itself: it hands the id to the service, and
// without a service nothing happens.
void CarteDeFiche::demanderLaSuppression() {
    if (services_.demanderLaSuppression) services_.demanderLaSuppression(ficheID_);
}

// Built anew at each opening, so the families and the entry's state are those of the moment. It
// deletes itself on closing; the caller has only to show it.
QMenu* CarteDeFiche::menuContextuel() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menuContextuel"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const Entry* fiche = session_.fiche(ficheID_);
    QAction* modifier = menu->addAction(QStringLiteral("Modifier"), this, &CarteDeFiche::modifier);
    modifier->setObjectName(QStringLiteral("modifier"));
    modifier->setEnabled(fiche && !fiche->isDamaged);

    QMenu* familles = menu->addMenu(QStringLiteral("Ranger dans..."));
    familles->setObjectName(QStringLiteral("menuDesFamilles"));
    // Copied, because montrer may give the card another entry while the menu is open: the move
    // must still apply to the entry the menu was opened for.
    const Uuid id = ficheID_;
    for (const Family& famille : session_.families()) {
        // A family without a name gets "…", since an empty item would be hard to see and to pick.
        const QString nom = famille.name.empty() ? QStringLiteral("…") : views::actionText(qt(famille.name));
        QAction* action = familles->addAction(nom);
        action->setObjectName(QStringLiteral("famille_") + qt(famille.id.uuidString()));
        connect(action, &QAction::triggered, this,
                [this, id, familyID = famille.id] { entries::rangerLaFiche(session_, id, familyID); });
    }
    familles->addSeparator();
    QAction* aucune = familles->addAction(QStringLiteral("Aucune famille"));
    aucune->setObjectName(QStringLiteral("aucuneFamille"));
    // std::nullopt in place of an id takes the entry out of its family.
    connect(aucune, &QAction::triggered, this,
            [this, id] { entries::rangerLaFiche(session_, id, std::nullopt); });

    menu->addSeparator();
    QAction* supprimer =
        menu->addAction(QStringLiteral("Supprimer"), this, &CarteDeFiche::demanderLaSuppression);
    supprimer->setObjectName(QStringLiteral("supprimer"));
    return menu;
}

void CarteDeFiche::contextMenuEvent(QContextMenuEvent* event) {
    // popup() does not block: the handler returns while the menu is still open, and the accepted
    // event goes no further up to the column.
    menuContextuel()->popup(event->globalPos());
    event->accept();
}

// Folds or unfolds on release, and only for the left button with the pointer still over the
// header: pressing, sliding off and letting go changes nothing. The body itself follows through
// secretsDepliesChanged.
bool CarteDeFiche::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ligneDeTete_ && event->type() == QEvent::MouseButtonRelease) {
        auto* souris = static_cast<QMouseEvent*>(event);
        if (souris->button() == Qt::LeftButton &&
            ligneDeTete_->rect().contains(souris->position().toPoint())) {
            entries::basculerLeDepliage(session_, ficheID_);
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void CarteDeFiche::enterEvent(QEnterEvent* event) {
    survolee_ = true;
    suivreLeSurvol();
    QFrame::enterEvent(event);
}

void CarteDeFiche::leaveEvent(QEvent* event) {
    survolee_ = false;
    suivreLeSurvol();
    QFrame::leaveEvent(event);
}

void CarteDeFiche::setCourante(bool courante) {
    // Setting the same state again would run through the buttons and repaint for nothing.
    if (courante_ == courante) return;
    courante_ = courante;
    suivreLeSurvol();
}

// The buttons show under the pointer or on the current card, so a card reached from the keyboard
// has them too. The update() is needed even when no button changes: the shadow and the outline
// depend on the same two flags.
void CarteDeFiche::suivreLeSurvol() {
    const bool montres = survolee_ || courante_;
    boutonsDeSurvol_->setVisible(montres);
    if (corps_)
        for (QToolButton* bouton : corps_->findChildren<QToolButton*>())
            if (bouton->property("boutonDeSurvol").toBool()) bouton->setVisible(montres);
    update();
}

void CarteDeFiche::paintEvent(QPaintEvent*) {
    // A soft shadow below, deeper under the pointer, drawn here: an effect would render every
    // card to an image of its own at each repaint. Frames of one size look alike: drawn once.
    const QColor fond = palette().color(QPalette::Base);
    QColor trait = palette().color(QPalette::WindowText);
    trait.setAlphaF(survolee_ ? 0.13 : 0.08);
    const bool survolee = survolee_;
    const QSize taille = size();
    // Whatever the lambda reads must be in the key or be the size or pixel ratio, otherwise a card
    // would be given another one's image. Hover and both colours are therefore in it, and a change
    // of theme gives new keys.
    const QPixmap cadre = views::dessinEnCache(
        QStringLiteral("carte:%1:%2:%3").arg(survolee).arg(fond.rgba()).arg(trait.rgba()), taille,
        devicePixelRatioF(), [&](QPainter& painter) {
            // Leaves room for the shadow inside the widget. On a card of 300 by 100 the frame
            // spans 1.5 to 298.5 across and 0.5 to 97.5 down, and the shadow, moved down by 2,
            // ends at 99.5. The half pixels keep the one-pixel outline sharp.
            const QRectF bord = QRectF(QPointF(0, 0), QSizeF(taille)).adjusted(1.5, 0.5, -1.5, -2.5);
            // Two passes, the farther and fainter one first. Under the pointer the alphas are 20 /
            // 2 = 10 and then 20; at rest they are 4 and 8. The card's background then covers all
            // but the lower rim.
            for (int pas = 2; pas >= 1; --pas) {
                QPainterPath ombre;
                ombre.addRoundedRect(bord.translated(0, pas), 10, 10);
                painter.fillPath(ombre, QColor(0, 0, 0, (survolee ? 20 : 8) / pas));
            }
            QPainterPath forme;
            forme.addRoundedRect(bord, 10, 10);
            painter.fillPath(forme, fond);
            painter.setPen(QPen(trait, 1));
            painter.drawPath(forme);
        });
    QPainter painter(this);
    painter.drawPixmap(0, 0, cadre);
    // The outline of the current card is drawn over the cached image and not into it, because the
    // key says nothing of courante_.
    if (courante_) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -3), 10, 10);
    }
}

// The full title and address are kept apart from the text shown, so shortening the text changes
// neither the target nor the tooltip.
ElidedLink::ElidedLink(const QString& titre, const QUrl& adresse, QWidget* parent)
    : QLabel(parent), titre_(titre), adresse_(adresse) {
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With this off, the label emits linkActivated instead of opening the address itself, which
    // leaves the choice to the card.
    setOpenExternalLinks(false);
    // Ignoring the text's width breaks a circle: the text is cut to the width, so the width must
    // not follow from the text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setToolTip(titre);
    tronquer();
}

// A floor of 40 pixels instead of the text's own width lets the card become narrow.
QSize ElidedLink::minimumSizeHint() const { return QSize(40, QLabel::minimumSizeHint().height()); }

void ElidedLink::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Cuts again from titre_ and not from the shortened text, so a label that grows wider gets its
    // letters back.
    tronquer();
}

void ElidedLink::tronquer() {
    // At 40 pixels or less the width is not used and the limit of 100000 leaves the title whole in
    // practice; at 200 the title is cut in the middle to fit 200.
    const int largeur = width() > 40 ? width() : 100000;
    const QString court = fontMetrics().elidedText(titre_, Qt::ElideMiddle, largeur);
    // The label reads rich text, so an ampersand, angle bracket or quote in either part must be
    // escaped. Both parts go into a single arg() call: an encoded address may contain %20, which a
    // second, chained arg() would take for a placeholder.
    setText(QStringLiteral("<a href=\"%1\">%2</a>")
                .arg(QString::fromUtf8(adresse_.toEncoded()).toHtmlEscaped(), court.toHtmlEscaped()));
}

}  // namespace tirelo
