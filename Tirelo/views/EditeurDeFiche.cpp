/*
 * Builds the sheet that edits the session's current draft and keeps the two in step. What the user
 * types goes from a widget's signal into the draft; the draft's change signals come back to the
 * suivre... slots, which rewrite an input only when its text differs, so the round trip ends
 * there. The flag ecriture_ marks writes made by the sheet itself, so that the multi-line editors
 * do not send them back. attacher moves the sheet from one draft to the next, and a null draft
 * empties the inputs. The widgets must be built before brancher connects them, and connected
 * before a draft is attached.
 */
#include "Tirelo/views/EditeurDeFiche.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <set>
#include <string>
#include <utility>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/SessionValues.h"
#include "Tirelo/session/TexteLibreDeFiche.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionDrafts.h"
#include "Tirelo/session/VaultSessionFamilies.h"
#include "Tirelo/session/VaultSessionWork.h"
#include "Tirelo/views/FichiersJoints.h"
#include "Tirelo/views/TypedSecret.h"
#include "Tirelo/views/ViewKit.h"
#include "Tirelo/views/WorkProgressBar.h"
#include "TireloCore/text/Text.h"

namespace tirelo {

using views::flatButton;
using views::plainLabel;
using views::qt;
using views::setSymbol;
using views::utf8;

namespace {

// An unlabelled entry, then the labelled form.
const QString exempleDeTexteLibre = QStringLiteral(
    "https://banque.exemple.fr\n"
    "prenom.nom@exemple.fr\n"
    "le mot de passe\n"
    "tout autre détail utile\n"
    "\n"
    "Ou, ligne par ligne avec son nom :\n"
    "Login : prenom.nom\n"
    "Mot de passe :");

QLabel* legende(const QString& texte, QWidget* parent) {
    QLabel* label = plainLabel(texte, parent);
    QFont font = label->font();
    font.setWeight(QFont::Medium);
    // Relative to the label's own size: 10 pt becomes 8.5 pt. The font has to be sized in points,
    // since pointSizeF gives -1 for one sized in pixels.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    views::dimText(label, 0.6);
    return label;
}

// The object name under which a field's input can be found, made from the field's raw value; the
// password and the comment, built apart from ajouterUneLigne, use it too.
QString nomDeChamp(EntryField field) { return QStringLiteral("champ_") + qt(field.rawValue()); }

// The style hint lets Qt pick another fixed-pitch font where no family has that name. The size is
// the widget's, so the field keeps the height of its neighbours.
QFont monospace(QWidget* widget) {
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(widget->font().pointSizeF());
    return font;
}

// Takes the text by value, so that it has a copy of its own to wipe when the field already shows
// the same thing.
void placerSiDifferent(QLineEdit* ligne, QString texte) {
    if (ligne->text() != texte) {
        // Taken before setText: this second reference keeps the old buffer alive after the field
        // lets go of it, so that it can still be wiped.
        QString ancien = ligne->text();  // the field's replaced text, which it drops unwiped
        // The new text is not wiped in this branch: QString shares its buffer between copies, so
        // the field may now be reading the same one.
        ligne->setText(texte);
        views::wipe(ancien);
    } else {
        views::wipe(texte);  // a copy of the field's text that nothing else holds
    }
}

// A pop-up button whose label sits at its leading edge, as a menu field's does, elided when long.
class MenuButton final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        const QString label = option.text;
        // The style draws the option's text as part of the control. Emptied here, it leaves the
        // frame and the arrow to the style and the label to drawItemText below.
        option.text.clear();
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
        const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this);
        const int indicator = style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this);
        // The room between the leading margin and the arrow. With a width of 300, a margin of 6
        // and an indicator of 12, it starts at 8 and is 274 wide; visualRect mirrors it for a
        // right-to-left layout.
        const QRect room = QStyle::visualRect(layoutDirection(), rect(),
                                              rect().adjusted(margin + 2, 0, -margin - indicator, 0));
        // TextShowMnemonic reads an "&" in the label as a mnemonic mark, which is why
        // suivreLaFamille passes the name through views::actionText first.
        painter.drawItemText(room, Qt::AlignLeading | Qt::AlignVCenter | Qt::TextShowMnemonic, palette(),
                             isEnabled(), fontMetrics().elidedText(label, Qt::ElideRight, room.width()),
                             QPalette::ButtonText);
    }
};

}  // namespace

EditeurDeFiche::EditeurDeFiche(VaultSession& session, Services services, QWidget* parent)
    : QDialog(parent), session_(session), services_(std::move(services)) {
    setObjectName(QStringLiteral("editeurDeFiche"));
    setWindowModality(Qt::WindowModal);
    // The size is fixed, so whatever the form gains (preview rows, attached files) is taken up by
    // the scroll area.
    setFixedSize(580, 640);

    auto* pile = new QVBoxLayout(this);
    pile->setContentsMargins(0, 0, 0, 0);
    pile->setSpacing(0);
    construireLEnTete(pile);
    pile->addWidget(views::divider(this, views::Line::plain));
    construireLeFormulaire(pile);
    pile->addWidget(views::divider(this, views::Line::plain));
    construireLePied(pile);
    brancher();

    // The signals connected in brancher tell of later changes only. The draft, the message and the
    // lock state that exist already are read once here.
    attacher(session_.brouillon());
    suivreLeMessage();
    generateur_->setEnabled(session_.isUnlocked());
}

void EditeurDeFiche::construireLEnTete(QVBoxLayout* pile) {
    auto* enTete = new QHBoxLayout;
    enTete->setContentsMargins(16, 16, 16, 16);
    // Empty until attacher knows whether the draft is for a new entry or an existing one.
    titre_ = plainLabel(QString(), this, "titre");
    QFont fontDuTitre = titre_->font();
    fontDuTitre.setBold(true);
    titre_->setFont(fontDuTitre);
    // The icon and the tooltip show the mode a click leads to, not the current one; suivreLeMode
    // swaps them.
    mode_ =
        flatButton(this, "mode", QStringLiteral("text.alignleft"), QStringLiteral("Passer en texte libre"));
    enTete->addWidget(titre_);
    enTete->addStretch(1);
    enTete->addWidget(mode_);
    pile->addLayout(enTete);
}

// The label, the fields or the free text, the family, the attached files.
void EditeurDeFiche::construireLeFormulaire(QVBoxLayout* pile) {
    auto* defilement = new QScrollArea(this);
    defilement->setObjectName(QStringLiteral("defilement"));
    defilement->setWidgetResizable(true);
    defilement->setFrameShape(QFrame::NoFrame);
    // Shown at all times, so that the form keeps its width when its content grows past the view.
    defilement->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab goes from control to control, not to the scrolled area, which would show no focus.
    defilement->setFocusPolicy(Qt::NoFocus);
    auto* formulaire = new QWidget(defilement);
    // Kept so that suivreLEnregistrement can disable the whole form in one call.
    formulaire_ = formulaire;
    formulaire->setObjectName(QStringLiteral("formulaire"));
    auto* colonne = new QVBoxLayout(formulaire);
    colonne->setContentsMargins(20, 20, 20, 20);
    colonne->setSpacing(16);
    defilement->setWidget(formulaire);
    pile->addWidget(defilement, 1);

    // The label stands outside the stacked pages, so it stays in place whichever mode is active.
    ajouterUneLigne(EntryField::subject, QStringLiteral("Le compte ou le service protégé"), formulaire,
                    colonne);
    modes_ = new QStackedWidget(formulaire);
    modes_->setObjectName(QStringLiteral("modes"));
    // The order matters: suivreLeMode selects page 0 for the fields and page 1 for the free text.
    modes_->addWidget(construireLesChamps());
    modes_->addWidget(construireLeTexteLibre());
    colonne->addWidget(modes_);

    construireLaFamille(formulaire, colonne);
    colonne->addWidget(views::divider(formulaire, views::Line::plain));
    fichiers_ = new FichiersJoints(session_, services_.choixDeFichiers, formulaire);
    colonne->addWidget(fichiers_);
    colonne->addStretch(1);

    // The files' progress and its "Annuler" sit under the scrolled form, where they stay in view
    // whatever the form's length and scroll; hidden, the band takes no room.
    auto* bande = new QHBoxLayout;
    bande->setContentsMargins(20, 10, 20, 10);
    // A widget belongs to one layout at a time, so the bar leaves the files' own layout first.
    // Adding the band to the dialog's layout also makes the bar the dialog's child: disabling the
    // form or scrolling it does not affect its "Annuler".
    fichiers_->layout()->removeWidget(fichiers_->avancement());
    bande->addWidget(fichiers_->avancement());
    pile->addLayout(bande);
}

void EditeurDeFiche::ajouterUneLigne(EntryField field, const QString& indication, QWidget* parent,
                                     QVBoxLayout* into) {
    auto* bloc = new QVBoxLayout;
    bloc->setSpacing(5);
    QLabel* titre = legende(qt(field.label()), parent);
    bloc->addWidget(titre);
    auto* ligne = new QLineEdit(parent);
    // The buddy link ties the caption to its input, which is how a screen reader names the field.
    titre->setBuddy(ligne);
    ligne->setObjectName(nomDeChamp(field));
    ligne->setPlaceholderText(indication);
    bloc->addWidget(ligne);
    into->addLayout(bloc);
    // Being in this map is what gets a field connected in brancher, filled in suivreLesChamps and
    // emptied in effacerLesChamps. A line must be added before brancher runs, or its typing never
    // reaches the draft.
    lignes_[field] = ligne;
}

QWidget* EditeurDeFiche::construireLesChamps() {
    auto* champs = new QWidget(modes_);
    champs->setObjectName(QStringLiteral("pageDesChamps"));
    auto* colonneDesChamps = new QVBoxLayout(champs);
    colonneDesChamps->setContentsMargins(0, 0, 0, 0);
    colonneDesChamps->setSpacing(16);
    ajouterUneLigne(EntryField::url, QStringLiteral("https://"), champs, colonneDesChamps);
    ajouterUneLigne(EntryField::login, QStringLiteral("Identifiant, adresse, numéro de client"), champs,
                    colonneDesChamps);
    ajouterLeMotDePasse(champs, colonneDesChamps);

    auto* bloc = new QVBoxLayout;
    bloc->setSpacing(5);
    QLabel* titre = legende(qt(EntryField(EntryField::comment).label()), champs);
    bloc->addWidget(titre);
    // Not in lignes_, which holds single-line inputs: brancher, suivreLesChamps and
    // effacerLesChamps each treat the comment on its own.
    commentaire_ = new QPlainTextEdit(champs);
    titre->setBuddy(commentaire_);
    commentaire_->setObjectName(nomDeChamp(EntryField::comment));
    commentaire_->setMinimumHeight(90);
    // Tab moves on to the next control instead of putting a tab character in the comment.
    commentaire_->setTabChangesFocus(true);
    bloc->addWidget(commentaire_);
    colonneDesChamps->addLayout(bloc);
    // The stacked widget is as tall as its tallest page; the stretch takes the spare height, so
    // that the fields stay together at the top.
    colonneDesChamps->addStretch(1);
    return champs;
}

// The password, its eye and the generator's button on one row.
void EditeurDeFiche::ajouterLeMotDePasse(QWidget* champs, QVBoxLayout* into) {
    auto* bloc = new QVBoxLayout;
    bloc->setSpacing(5);
    QLabel* titre = legende(qt(EntryField(EntryField::password).label()), champs);
    bloc->addWidget(titre);
    auto* rangee = new QHBoxLayout;
    rangee->setSpacing(8);
    auto* motDePasse = new views::SecretLineEdit(champs);
    motDePasse->setSecretClipboard(services_.presse);
    titre->setBuddy(motDePasse);
    motDePasse->setObjectName(nomDeChamp(EntryField::password));
    motDePasse->setEchoMode(QLineEdit::Password);
    motDePasse->setFont(monospace(motDePasse));
    // Registered by hand, as the row is not built by ajouterUneLigne. From here on the password is
    // filled, sent to the draft and emptied like the other lines.
    lignes_[EntryField::password] = motDePasse;
    oeil_ = flatButton(champs, "oeil", QStringLiteral("eye"), QStringLiteral("Révéler"));
    generateur_ = flatButton(champs, "generateur", QStringLiteral("wand.and.stars"),
                             QStringLiteral("Générer un mot de passe"));
    rangee->addWidget(motDePasse, 1);
    rangee->addWidget(oeil_);
    rangee->addWidget(generateur_);
    bloc->addLayout(rangee);
    into->addLayout(bloc);
}

// The free text, then what it will be stored as.
QWidget* EditeurDeFiche::construireLeTexteLibre() {
    auto* libre = new QWidget(modes_);
    libre->setObjectName(QStringLiteral("pageDuTexteLibre"));
    auto* colonneLibre = new QVBoxLayout(libre);
    colonneLibre->setContentsMargins(0, 0, 0, 0);
    colonneLibre->setSpacing(5);
    QLabel* titreDuTexte = legende(QStringLiteral("Texte"), libre);
    colonneLibre->addWidget(titreDuTexte);
    texteLibre_ = new views::SecretTextEdit(libre);
    texteLibre_->setSecretClipboard(services_.presse);
    titreDuTexte->setBuddy(texteLibre_);
    texteLibre_->setObjectName(QStringLiteral("texteLibre"));
    texteLibre_->setMinimumHeight(200);
    texteLibre_->setFont(monospace(texteLibre_));
    texteLibre_->setPlaceholderText(exempleDeTexteLibre);
    texteLibre_->setTabChangesFocus(true);
    colonneLibre->addWidget(texteLibre_);
    // Holds the heading and the grid together, so that suivreLApercu hides both at once when there
    // is nothing to store.
    apercu_ = new QWidget(libre);
    apercu_->setObjectName(QStringLiteral("apercu"));
    auto* colonneDApercu = new QVBoxLayout(apercu_);
    colonneDApercu->setContentsMargins(0, 6, 0, 0);
    colonneDApercu->setSpacing(4);
    colonneDApercu->addWidget(legende(QStringLiteral("Ce qui sera enregistré"), apercu_));
    // A widget of its own, so that effacerLesChamps can clear the value labels found inside it
    // without touching the heading above.
    grilleDApercu_ = new QWidget(apercu_);
    grilleDApercu_->setObjectName(QStringLiteral("grilleDApercu"));
    auto* grille = new QGridLayout(grilleDApercu_);
    grille->setContentsMargins(0, 0, 0, 0);
    grille->setHorizontalSpacing(12);
    grille->setVerticalSpacing(3);
    colonneDApercu->addWidget(grilleDApercu_);
    colonneLibre->addWidget(apercu_);
    colonneLibre->addStretch(1);
    return libre;
}

void EditeurDeFiche::construireLaFamille(QWidget* formulaire, QVBoxLayout* colonne) {
    auto* bloc = new QVBoxLayout;
    bloc->setSpacing(5);
    bloc->addWidget(legende(QStringLiteral("Famille"), formulaire));
    famille_ = new MenuButton(formulaire);
    famille_->setObjectName(QStringLiteral("famille"));
    famille_->setPopupMode(QToolButton::InstantPopup);
    famille_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    famille_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    menu_ = new QMenu(famille_);
    menu_->setObjectName(QStringLiteral("menuDeFamille"));
    famille_->setMenu(menu_);
    // The menu is filled again at each opening, so it shows the families and the draft's choice as
    // they are then. The button's text is kept up to date separately, by suivreLaFamille.
    connect(menu_, &QMenu::aboutToShow, this, [this] { menuDeFamille(); });
    bloc->addWidget(famille_);
    colonne->addLayout(bloc);
}

void EditeurDeFiche::construireLePied(QVBoxLayout* pile) {
    auto* pied = new QHBoxLayout;
    pied->setContentsMargins(16, 16, 16, 16);
    message_ = views::messageLine(this, QStringLiteral("message"));
    annuler_ = new QPushButton(QStringLiteral("Annuler"), this);
    annuler_->setObjectName(QStringLiteral("annuler"));
    // Push buttons in a dialog are auto-default: with the focus on this one, Return would cancel.
    // Turned off, Return still goes to "Enregistrer".
    annuler_->setAutoDefault(false);
    enregistrer_ = new QPushButton(QStringLiteral("Enregistrer"), this);
    enregistrer_->setObjectName(QStringLiteral("enregistrer"));
    enregistrer_->setDefault(true);
    pied->addWidget(message_, 1);
    // Without a message the buttons still sit at the trailing end, at their own width.
    pied->addStretch();
    pied->addWidget(annuler_);
    pied->addWidget(enregistrer_);
    pile->addLayout(pied);
}

// What the user does goes into the draft; what the session does comes back.
void EditeurDeFiche::brancher() {
    // textEdited comes from the user's typing and not from setText, so these lines need no check
    // of ecriture_.
    for (auto& [field, ligne] : lignes_) {
        const EntryField champ = field;
        connect(ligne, &QLineEdit::textEdited, this, [this, champ](const QString& texte) {
            if (brouillon_) brouillon_->setChamp(champ, views::utf8Once(texte));
        });
    }
    // textChanged also fires for setPlainText and clear. Without the ecriture_ check, filling or
    // emptying the editor from the sheet would write into the draft.
    connect(commentaire_, &QPlainTextEdit::textChanged, this, [this] {
        if (!ecriture_ && brouillon_)
            brouillon_->setChamp(EntryField::comment, utf8(commentaire_->toPlainText()));
    });
    connect(texteLibre_, &QPlainTextEdit::textChanged, this, [this] {
        if (!ecriture_ && brouillon_) brouillon_->setTexteLibre(texteLibre_->typedText());
    });
    // Changes the draft alone; the page, the icon and the preview follow when
    // modeTexteActifChanged comes back to suivreLeMode.
    connect(mode_, &QToolButton::clicked, this, [this] {
        if (brouillon_) brouillon_->basculerLeModeTexte();
    });
    connect(oeil_, &QToolButton::clicked, this, &EditeurDeFiche::basculerLOeil);
    connect(generateur_, &QToolButton::clicked, this, &EditeurDeFiche::ouvrirLeGenerateur);
    connect(annuler_, &QPushButton::clicked, this, &EditeurDeFiche::annuler);
    connect(enregistrer_, &QPushButton::clicked, this, &EditeurDeFiche::enregistrer);
    // Return is the default button's, but a new line in the free text and the comment: Ctrl+Return
    // saves from anywhere.
    for (const QKeySequence& touches :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)})
        connect(new QShortcut(touches, this), &QShortcut::activated, this, [this] {
            // Goes through the button, so the shortcut obeys the same state: nothing happens while
            // the draft is empty or a save is pending.
            if (enregistrer_->isEnabled() && enregistrer_->isVisible()) enregistrer_->click();
        });

    // While files are attached or saved, the progress' "Annuler" is the one way out.
    connect(fichiers_->avancement(), &WorkProgressBar::enCoursChanged, this, [this] {
        // When the work ends, a close that closeEvent put off is carried out. The exchange resets
        // the flag as it reads it, so one refused close gives one close, and work that ends
        // without one leaves the sheet open.
        const bool enCours = fichiers_->avancement()->enCours();
        annuler_->setVisible(!enCours);
        // Queued: the work's end (its files listed, its refusals said) comes first.
        if (!enCours && std::exchange(fermerALaFin_, false))
            QMetaObject::invokeMethod(
                this, [this] { close(); }, Qt::QueuedConnection);
    });
    connect(&session_, &VaultSession::brouillonChanged, this, &EditeurDeFiche::suivreLeBrouillon);
    connect(&session_, &VaultSession::errorMessageChanged, this, &EditeurDeFiche::suivreLeMessage);
    connect(&session_, &VaultSession::familiesChanged, this, &EditeurDeFiche::suivreLaFamille);
    connect(&session_, &VaultSession::isUnlockedChanged, this, [this] {
        generateur_->setEnabled(session_.isUnlocked());
        // Locking empties the inputs at once, without waiting for the draft to be taken away.
        if (!session_.isUnlocked()) effacerLesChamps();
    });
}

// The inputs still exist here: QWidget's destructor deletes the children after this body has run.
EditeurDeFiche::~EditeurDeFiche() { effacerLesChamps(); }

std::function<QDialog*(VaultSession&, QWidget*)> EditeurDeFiche::fabrique(Services services) {
    // The services are captured by copy, so the factory can outlive its caller and be used more
    // than once. Each call makes a new sheet, owned by the parent it is given.
    return [services](VaultSession& session, QWidget* parent) -> QDialog* {
        return new EditeurDeFiche(session, services, parent);
    };
}

void EditeurDeFiche::suivreLeBrouillon() {
    const std::shared_ptr<BrouillonDeFiche>& courant = session_.brouillon();
    // The same draft announced again must not move the caret or hide the password, which attacher
    // would do through repartir.
    if (courant == brouillon_) return;
    attacher(courant);
    // A draft replaced by another keeps the sheet open, with the new values in place; it hides
    // only when none is left. By then attacher has already emptied the inputs.
    if (!brouillon_ && isVisible()) hide();
}

void EditeurDeFiche::attacher(std::shared_ptr<BrouillonDeFiche> brouillon) {
    // Drops the old draft's connections to this sheet. Held elsewhere, that draft could otherwise
    // go on triggering the slots, which read brouillon_ and so would be refreshing from the new
    // one.
    if (brouillon_) brouillon_->disconnect(this);
    brouillon_ = std::move(brouillon);
    if (!brouillon_) {
        effacerLesChamps();
        return;
    }
    BrouillonDeFiche* b = brouillon_.get();
    connect(b, &BrouillonDeFiche::champsChanged, this, &EditeurDeFiche::suivreLesChamps);
    connect(b, &BrouillonDeFiche::texteLibreChanged, this, &EditeurDeFiche::suivreLeTexte);
    connect(b, &BrouillonDeFiche::modeTexteActifChanged, this, &EditeurDeFiche::suivreLeMode);
    connect(b, &BrouillonDeFiche::familyIDChanged, this, &EditeurDeFiche::suivreLaFamille);
    connect(b, &BrouillonDeFiche::ficheIDChanged, this, &EditeurDeFiche::suivreLaFiche);
    connect(b, &BrouillonDeFiche::enregistrementEnAttenteChanged, this,
            &EditeurDeFiche::suivreLEnregistrement);
    // The connections report changes to come, so the present values are brought in by hand.
    suivreLesChamps();
    suivreLeTexte();
    suivreLeMode();
    suivreLaFamille();
    titre_->setText(b->estNouvelle() ? QStringLiteral("Nouvelle fiche")
                                     : QStringLiteral("Modifier la fiche"));
    setWindowTitle(titre_->text());
    fichiers_->setFicheID(b->ficheID());
    repartir();
}

// Follows a change of the draft's entry ID: the title and the attached files are set again and
// repartir resets the sheet's own state, while the typed values are left as they are.
void EditeurDeFiche::suivreLaFiche() {
    if (!brouillon_) return;
    titre_->setText(brouillon_->estNouvelle() ? QStringLiteral("Nouvelle fiche")
                                              : QStringLiteral("Modifier la fiche"));
    setWindowTitle(titre_->text());
    fichiers_->setFicheID(brouillon_->ficheID());
    repartir();
}

void EditeurDeFiche::repartir() {
    // The sheet's own state starts again, in place: caret in the label, password hidden, no alert.
    oeilOuvert_ = false;
    lignes_[EntryField::password]->setEchoMode(QLineEdit::Password);
    setSymbol(oeil_, QStringLiteral("eye"));
    oeil_->setToolTip(QStringLiteral("Révéler"));
    if (alerte_) {
        alerte_->hide();
        // Deletion waits for the event loop, hence the hide before it. Clearing alerte_ at once
        // lets demanderUneFamille open a new alert in the meantime.
        alerte_->deleteLater();
        alerte_ = nullptr;
    }
    lignes_[EntryField::subject]->setFocus(Qt::OtherFocusReason);
}

// Empties what the widgets show, not the draft. The draft may still be attached, as when the
// session locks, so ecriture_ and the blockers keep the empty texts from being written into it.
void EditeurDeFiche::effacerLesChamps() {
    ecriture_ = true;
    for (auto& [field, ligne] : lignes_) {
        const QSignalBlocker bloque(ligne);
        views::wipeField(ligne);
    }
    {
        const QSignalBlocker bloque(commentaire_);
        commentaire_->clear();
    }
    // There is no blocker here: ecriture_ alone stops the free text's handler from passing an
    // emptied text to the draft.
    texteLibre_->wipe();
    // The labels stay in the grid without their text; the next suivreLApercu removes them.
    for (QLabel* label : grilleDApercu_->findChildren<QLabel*>()) label->clear();
    ecriture_ = false;
}

// Also reached from the user's own typing: with "ab" typed in a line and stored in the draft, the
// line already reads "ab" and is left alone. A field missing from the draft counts as empty text.
void EditeurDeFiche::suivreLesChamps() {
    if (!brouillon_) return;
    ecriture_ = true;
    const EntryFields& champs = brouillon_->champs();
    for (auto& [field, ligne] : lignes_) {
        const auto it = champs.find(field);
        // Set only when it differs, so that the caret stays where the user types.
        placerSiDifferent(ligne, it == champs.end() ? QString() : qt(it->second));
    }
    const auto it = champs.find(EntryField::comment);
    const QString commentaire = it == champs.end() ? QString() : qt(it->second);
    // setPlainText moves the caret to the start and drops the undo history, so it is called only
    // for a text that came from elsewhere.
    if (commentaire_->toPlainText() != commentaire) commentaire_->setPlainText(commentaire);
    ecriture_ = false;
    suivreLApercu();
    suivreLEnregistrement();
}

void EditeurDeFiche::suivreLeTexte() {
    if (!brouillon_) return;
    // Asked first, so that the text the user has just typed is not set again under the caret.
    if (!texteLibre_->holds(brouillon_->texteLibre())) {
        ecriture_ = true;
        texteLibre_->setTypedText(brouillon_->texteLibre());
        ecriture_ = false;
    }
    suivreLApercu();
    suivreLEnregistrement();
}

void EditeurDeFiche::suivreLeMode() {
    if (!brouillon_) return;
    const bool libre = brouillon_->modeTexteActif();
    modes_->setCurrentIndex(libre ? 1 : 0);
    setSymbol(mode_, libre ? QStringLiteral("rectangle.grid.1x2") : QStringLiteral("text.alignleft"));
    mode_->setToolTip(libre ? QStringLiteral("Revenir aux champs") : QStringLiteral("Passer en texte libre"));
    suivreLApercu();
    suivreLEnregistrement();
}

void EditeurDeFiche::suivreLApercu() {
    if (!brouillon_) return;
    QLayout* grille = grilleDApercu_->layout();
    // takeAt hands over the item and gives null once the layout is empty. Deleting an item does
    // not delete its widget, so the label goes separately, hidden now because deleteLater would
    // leave it showing over the new rows for a moment.
    while (QLayoutItem* item = grille->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    EntryFields champs = brouillon_->champsAEnregistrer();
    std::vector<TexteLibreDeFiche::ChampCompris> lignes = TexteLibreDeFiche::champsCompris(champs);
    // The copy of the fields is wiped as soon as the rows are made from it; the rows' own texts
    // are wiped at the end, once the labels have been built.
    wipeFields(champs);
    auto* g = static_cast<QGridLayout*>(grille);
    int rang = 0;
    for (const TexteLibreDeFiche::ChampCompris& ligne : lignes) {
        QLabel* libelle = plainLabel(qt(ligne.champ.label()), grilleDApercu_);
        libelle->setObjectName(QStringLiteral("apercu_") + qt(ligne.champ.rawValue()));
        QLabel* texte = plainLabel(qt(ligne.texte), grilleDApercu_);
        texte->setObjectName(QStringLiteral("apercuTexte_") + qt(ligne.champ.rawValue()));
        // With its width hint ignored, a long value takes the width that column 1 has instead of
        // widening the form.
        texte->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        g->addWidget(libelle, rang, 0, Qt::AlignLeft);
        g->addWidget(texte, rang, 1);
        ++rang;
    }
    g->setColumnStretch(1, 1);
    apercu_->setVisible(!lignes.empty());
    for (TexteLibreDeFiche::ChampCompris& ligne : lignes) wipe(ligne.texte);
}

void EditeurDeFiche::suivreLEnregistrement() {
    // A save waiting for the program's listing holds the values of its press: the form stays as it
    // was until it is made.
    const bool enAttente = brouillon_ && brouillon_->enregistrementEnAttente();
    // Needs a draft, some content and no pending save. Without a draft the button is disabled but
    // keeps its usual text; during a pending save "Annuler" remains enabled.
    enregistrer_->setEnabled(brouillon_ && brouillon_->aDuContenu() && !enAttente);
    enregistrer_->setText(enAttente ? QStringLiteral("Enregistrement...") : QStringLiteral("Enregistrer"));
    formulaire_->setEnabled(!enAttente);
    // The mode button is in the header, outside the form, so disabling the form does not reach it.
    mode_->setEnabled(!enAttente);
}

void EditeurDeFiche::suivreLeMessage() { views::showMessage(message_, session_.errorMessage()); }

// A family whose name is empty shows as "…". An ID that matches no family in the session's list
// reads "Aucune", as if none were chosen.
QString EditeurDeFiche::nomDeLaFamilleChoisie() const {
    if (!brouillon_ || !brouillon_->familyID()) return QStringLiteral("Aucune");
    for (const Family& famille : session_.families())
        if (famille.id == *brouillon_->familyID())
            return famille.name.empty() ? QStringLiteral("…") : qt(famille.name);
    return QStringLiteral("Aucune");
}

void EditeurDeFiche::suivreLaFamille() { famille_->setText(views::actionText(nomDeLaFamilleChoisie())); }

QMenu* EditeurDeFiche::menuDeFamille() {
    // clear deletes the actions the menu owns, and their connections with them, so repeated
    // openings do not pile up handlers.
    menu_->clear();
    const std::optional<Uuid> choisie = brouillon_ ? brouillon_->familyID() : std::nullopt;
    QAction* aucune = menu_->addAction(QStringLiteral("Aucune"));
    aucune->setObjectName(QStringLiteral("aucune"));
    aucune->setCheckable(true);
    aucune->setChecked(!choisie);
    connect(aucune, &QAction::triggered, this, [this] {
        if (brouillon_) brouillon_->setFamilyID(std::nullopt);
    });
    if (!session_.families().empty()) menu_->addSeparator();
    for (const Family& famille : session_.families()) {
        QAction* action = menu_->addAction(famille.name.empty() ? QStringLiteral("…")
                                                                : views::actionText(qt(famille.name)));
        action->setObjectName(QStringLiteral("famille_") + qt(famille.id.uuidString()));
        action->setCheckable(true);
        // An optional without a value equals no ID: when "Aucune" is checked, no family is.
        action->setChecked(choisie == famille.id);
        // The ID is captured by value, as the session's list may change before the action is
        // triggered.
        connect(action, &QAction::triggered, this, [this, id = famille.id] {
            if (brouillon_) brouillon_->setFamilyID(id);
        });
    }
    menu_->addSeparator();
    QAction* nouvelle = menu_->addAction(QStringLiteral("Nouvelle famille..."));
    nouvelle->setObjectName(QStringLiteral("nouvelleFamille"));
    connect(nouvelle, &QAction::triggered, this, &EditeurDeFiche::demanderUneFamille);
    return menu_;
}

void EditeurDeFiche::demanderUneFamille() {
    // One alert at a time: a second request while it is open does nothing.
    if (alerte_) return;
    auto* alerte = new QDialog(this);
    alerte->setObjectName(QStringLiteral("alerteNouvelleFamille"));
    alerte->setWindowTitle(QStringLiteral("Nouvelle famille"));
    views::laisserLaPlaceDuTitre(alerte);
    alerte->setWindowModality(Qt::WindowModal);
    connect(alerte, &QDialog::finished, alerte, &QObject::deleteLater);
    auto* colonne = new QVBoxLayout(alerte);
    QLabel* titre = plainLabel(QStringLiteral("Nouvelle famille"), alerte);
    QFont font = titre->font();
    font.setBold(true);
    titre->setFont(font);
    colonne->addWidget(titre);
    QLabel* texte = plainLabel(QStringLiteral("Elle sera créée et ce secret y sera rangé."), alerte);
    texte->setWordWrap(true);
    colonne->addWidget(texte);
    auto* nom = new QLineEdit(alerte);
    nom->setObjectName(QStringLiteral("nom"));
    nom->setPlaceholderText(QStringLiteral("Nom"));
    colonne->addWidget(nom);
    auto* boutons = new QDialogButtonBox(alerte);
    QPushButton* creer = boutons->addButton(QStringLiteral("Créer"), QDialogButtonBox::AcceptRole);
    creer->setObjectName(QStringLiteral("creer"));
    QPushButton* annuler = boutons->addButton(QStringLiteral("Annuler"), QDialogButtonBox::RejectRole);
    annuler->setObjectName(QStringLiteral("annuler"));
    colonne->addWidget(boutons);
    connect(creer, &QPushButton::clicked, this, [this, alerte, nom] {
        // The name is copied out first: accept finishes the alert, which queues its deletion, and
        // creerLaFamille then needs nothing from it.
        const QString texte = nom->text();
        alerte->accept();
        creerLaFamille(texte);
    });
    connect(annuler, &QPushButton::clicked, alerte, &QDialog::reject);
    alerte_ = alerte;
    // open returns at once, unlike exec, so the focus can be set just after; the answer comes
    // through the buttons' signals.
    alerte->open();
    nom->setFocus();
}

void EditeurDeFiche::creerLaFamille(const QString& nomTape) {
    // The IDs known before the call show which family it added. With 1 and 2 before and 1, 2 and 3
    // after, the draft gets 3.
    std::set<Uuid> connues;
    for (const Family& famille : session_.families()) connues.insert(famille.id);
    const std::string nom = utf8(nomTape);
    families::choisirLaFamille(session_, nom);
    // Checked after the call, since the session may have dropped the draft during it.
    if (!brouillon_) return;
    for (const Family& famille : session_.families())
        if (!connues.contains(famille.id)) return brouillon_->setFamilyID(famille.id);
    // No new ID: the name may belong to a family that already exists, so it is looked up without
    // its surrounding spaces. If nothing matches either, the draft keeps the family it had.
    const std::string net = text::trimmed(nom);
    for (const Family& famille : session_.families())
        if (Family::namesMatch(famille.name, net)) return brouillon_->setFamilyID(famille.id);
}

void EditeurDeFiche::basculerLOeil() {
    oeilOuvert_ = !oeilOuvert_;
    // Only the display changes; the text and the draft are untouched. repartir puts the password
    // back to hidden.
    lignes_[EntryField::password]->setEchoMode(oeilOuvert_ ? QLineEdit::Normal : QLineEdit::Password);
    setSymbol(oeil_, oeilOuvert_ ? QStringLiteral("eye.slash") : QStringLiteral("eye"));
    oeil_->setToolTip(oeilOuvert_ ? QStringLiteral("Masquer") : QStringLiteral("Révéler"));
}

void EditeurDeFiche::ouvrirLeGenerateur() {
    drafts::askForGeneratedPassword(session_);
    // Calling an empty std::function throws, so the window is opened only when the service was
    // given.
    if (services_.openWindow) services_.openWindow(QString::fromLatin1(fenetreDuGenerateur));
}

// Does not hide the sheet itself: that happens in suivreLeBrouillon, once the session reports that
// it has no draft.
void EditeurDeFiche::annuler() { drafts::closeDraft(session_); }

void EditeurDeFiche::enregistrer() {
    // The content is checked here too, so the rule holds however the slot is called. The sheet
    // stays open until the session lets the draft go.
    if (brouillon_ && brouillon_->aDuContenu())
        drafts::enregistrerLeBrouillon(session_, session_.clock().now());
}

void EditeurDeFiche::reject() {
    // Escape stops the files' work rather than closing over it.
    if (fichiers_->avancement()->enCours()) return work::cancel(session_);
    // Closes the draft this sheet shows. That may already hide the sheet through
    // suivreLeBrouillon; QDialog::reject then sets the result and hides it if it is still open.
    if (brouillon_) drafts::closeDraft(session_, brouillon_);
    QDialog::reject();
}

void EditeurDeFiche::closeEvent(QCloseEvent* event) {
    // Unlike Escape, the close does not ask to stop: the files given are kept, not dropped
    // without a word.
    if (fichiers_->avancement()->enCours()) {
        // Read by the enCoursChanged handler in brancher, which calls close again when the work
        // ends; that second close passes the test above.
        fermerALaFin_ = true;
        return event->ignore();
    }
    // For a visible dialog QDialog's handler calls reject, so closing the window closes the draft
    // just as Escape does.
    QDialog::closeEvent(event);
}

void EditeurDeFiche::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as a minimised window being restored.
    // The user is then still in the middle of editing, so the caret, the revealed password and an
    // open alert are kept.
    if (!event->spontaneous()) repartir();
}

// Hidden with its draft still attached, the sheet keeps its texts, so that showing it again finds
// them in place.
void EditeurDeFiche::hideEvent(QHideEvent* event) {
    // No password stays in a closed sheet.
    if (!brouillon_) effacerLesChamps();
    QDialog::hideEvent(event);
}

}  // namespace tirelo
