/*
 * Erases the vault after the user has typed its password and copied a confirmation phrase.
 * rafraichir takes an inventory through the session and decides from it whether the form, a reason
 * for its absence, or both lines appear; session signals and showing the pane lead to it. showHint
 * watches the two fields and alone opens the button. reset takes the typed values, empties the
 * fields and starts the job, and its callback unlocks the form and reads the inventory again. The
 * lines below the form come from the session and stay outside it, so they remain readable when the
 * form is hidden.
 */
#include "Tirelo/views/settings/ResetPane.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>
#include <utility>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/views/TypedSecret.h"
#include "Tirelo/views/ViewKit.h"

namespace tirelo {

namespace {
using views::callout;
using views::calloutLabel;
using views::pushButton;
using views::qt;
using views::selectable;
using views::setTextColour;
using views::warningOrange;
using views::wrappedLabel;
}  // namespace

ResetPane::ResetPane(VaultSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("remiseAZeroPane"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("defilement"));
    // Lets the content follow the viewport's width, so that the wrapped labels fold to it. The
    // scroll bar is kept on permanently, so that width does not jump when lines appear or vanish.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    // QScrollArea takes ownership of the content and expects its layout to be in place already, so
    // column is created before this call.
    scroll->setWidget(content);

    column->addWidget(views::title(QStringLiteral("Remettre le tirelo à zéro"), 15, content));
    QLabel* intro = wrappedLabel(QStringLiteral("introduction"), content);
    intro->setText(QStringLiteral(
        "Cette opération supprime tous vos secrets, vos familles et l'en-tête du tirelo. Le tirelo "
        "n'existe que sur cet ordinateur : une fois remis à zéro, seule une sauvegarde permet de le "
        "retrouver."));
    column->addWidget(intro);

    // The warnings and the confirmation share one parent, so rafraichir shows or hides them with a
    // single call.
    formulaire_ = new QWidget(content);
    formulaire_->setObjectName(QStringLiteral("formulaire"));
    auto* form = new QVBoxLayout(formulaire_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(14);
    buildWarnings(form);
    buildConfirmation(form);
    column->addWidget(formulaire_);
    buildSessionLines(content, column);
    // Comes after the builders, because it connects to motDePasse_ and phrase_, which they create.
    connectToSession();

    // Both fields are empty at this point, so this shows the request for a password and leaves the
    // button disabled.
    showHint();
    showSessionLines();
    // Nothing read until the pane appears.
    formulaire_->setVisible(false);
    verrou_->setVisible(false);
}

void ResetPane::buildWarnings(QVBoxLayout* form) {
    // Left empty here: the wording depends on the inventory, and rafraichir fills it in.
    avertissement_ = views::secondary(QString(), formulaire_);
    avertissement_->setObjectName(QStringLiteral("avertissement"));
    avertissement_->setFont(callout(avertissement_->font()));
    form->addWidget(avertissement_);
    formatInconnu_ = calloutLabel(
        QStringLiteral("formatInconnu"),
        QStringLiteral(
            "Ce tirelo est d'un format que cette version ne sait pas lire. Vous pouvez encore le détruire "
            "avec son mot de passe, mais son contenu ne sera pas affiché avant."),
        QStringLiteral("questionmark.folder"), formulaire_);
    setTextColour(formatInconnu_, warningOrange);
    form->addWidget(formatInconnu_);
    QLabel* rescue = views::secondary(
        QStringLiteral(
            "Une copie de secours est écrite avant toute suppression, et son emplacement vous est donné. "
            "Les copies déjà présentes sur cet ordinateur ne sont pas supprimées."),
        formulaire_);
    rescue->setFont(callout(rescue->font()));
    rescue->setProperty("symbol", QStringLiteral("lifepreserver"));
    form->addWidget(rescue);
    // The reset's job has no "Annuler": the pane says so before it starts.
    QLabel* noReturn = views::secondary(
        QStringLiteral("Une fois le mot de passe vérifié, la remise à zéro ne peut plus être arrêtée."),
        formulaire_);
    noReturn->setObjectName(QStringLiteral("sansRetour"));
    noReturn->setFont(callout(noReturn->font()));
    form->addWidget(noReturn);
}

void ResetPane::buildConfirmation(QVBoxLayout* form) {
    motDePasse_ = views::secureField(QStringLiteral("motDePasse"), QStringLiteral("Mot de passe du tirelo"),
                                     formulaire_);
    form->addWidget(motDePasse_);
    QLabel* instruction = views::secondary(
        QStringLiteral("Recopiez la phrase suivante pour confirmer : ") + qt(messages::resetPhrase),
        formulaire_);
    instruction->setObjectName(QStringLiteral("instruction"));
    instruction->setFont(callout(instruction->font()));
    // Not selectable: the phrase has to be typed.
    instruction->setTextInteractionFlags(Qt::NoTextInteraction);
    form->addWidget(instruction);
    phrase_ = new QLineEdit(formulaire_);
    phrase_->setObjectName(QStringLiteral("phrase"));
    phrase_->setPlaceholderText(QStringLiteral("Phrase de confirmation"));
    // The placeholder disappears as soon as something is typed, so the same words are also given
    // to screen readers as the field's name.
    phrase_->setAccessibleName(phrase_->placeholderText());
    form->addWidget(phrase_);
    indication_ = calloutLabel(QStringLiteral("indication"), QString(), QString(), formulaire_);
    form->addWidget(indication_);
    remettreAZero_ =
        pushButton(QStringLiteral("remettreAZero"), QStringLiteral("Remettre le tirelo à zéro"), formulaire_);
    remettreAZero_->setProperty("destructive", true);
    connect(remettreAZero_, &QPushButton::clicked, this, &ResetPane::reset);
    form->addWidget(remettreAZero_, 0, Qt::AlignLeft);
    enCours_ = views::busyBar(formulaire_);
    form->addWidget(enCours_);
}

void ResetPane::buildSessionLines(QWidget* content, QVBoxLayout* column) {
    verrou_ = calloutLabel(QStringLiteral("verrou"), QString(), QStringLiteral("lock"), content);
    verrou_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(verrou_);
    apresRemise_ = views::secondary(QString(), content);
    apresRemise_->setObjectName(QStringLiteral("apresRemise"));
    column->addWidget(apresRemise_);
    copieDeSecours_ = views::secondary(QString(), content);
    copieDeSecours_->setObjectName(QStringLiteral("copieDeSecours"));
    copieDeSecours_->setFont(callout(copieDeSecours_->font()));
    // Lets the user copy the path of the safety copy.
    selectable(copieDeSecours_);
    column->addWidget(copieDeSecours_);
    QLabel* error = views::errorLine(session_, content);
    selectable(error);
    column->addWidget(error);
    column->addStretch();
}

void ResetPane::connectToSession() {
    // textEdited is emitted for the user's edits only. Code that empties a field has to call
    // showHint itself, as reset and the closing of the vault do; otherwise the hint and the button
    // would still reflect the old text.
    connect(motDePasse_, &QLineEdit::textEdited, this, &ResetPane::showHint);
    connect(phrase_, &QLineEdit::textEdited, this, &ResetPane::showHint);
    // What the store holds may have changed: read again, now if shown, else when shown next.
    for (auto signal :
         {&VaultSession::stageChanged, &VaultSession::isUnlockedChanged,
          &VaultSession::storeGenerationChanged, &VaultSession::fichesChanged, &VaultSession::familiesChanged,
          &VaultSession::attachmentsGenerationChanged, &VaultSession::travailChanged})
        connect(&session_, signal, this, &ResetPane::refreshWhenShown);
    // These lines need no inventory, so they are updated even while the pane is hidden.
    // stageChanged is in both lists because it concerns the inventory and these lines alike.
    for (auto signal : {&VaultSession::hasResetVaultChanged, &VaultSession::stageChanged,
                        &VaultSession::resetSafetyCopyPathChanged})
        connect(&session_, signal, this, &ResetPane::showSessionLines);
    connect(&session_, &VaultSession::isUnlockedChanged, this, [this] {
        if (!session_.isUnlocked()) {
            // Closing the vault drops the password but leaves the phrase, so the hint goes back to
            // asking for the password.
            views::wipeField(motDePasse_);
            showHint();
        }
    });
}

ResetPane::~ResetPane() = default;

void ResetPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only a show asked for by the program reads the inventory; one from the window system, such
    // as a restored window, does not.
    if (!event->spontaneous()) rafraichir();
}

// isVisible is also false when a parent is hidden, so changes made while another pane is in front
// cost no inventory.
void ResetPane::refreshWhenShown() {
    if (isVisible())
        rafraichir();
    else
        aRelire_ = true;
}

// Does nothing but note the request while a job runs, and the previous display stays.
// travailChanged is connected to refreshWhenShown, so the end of the job leads back here if the
// pane is visible, and showEvent does so otherwise.
void ResetPane::rafraichir() {
    // A worker holds the store: read once it is done.
    if (session_.travail()) {
        aRelire_ = true;
        return;
    }
    aRelire_ = false;
    ++inventairesLus_;
    inventaire_ = reset::inventaireDeLaRemise(session_);
    // An empty warning hides the whole form: its presence is what makes a reset possible from this
    // pane.
    const std::optional<std::string> warning = reset::avertissement(inventaire_);
    formulaire_->setVisible(warning.has_value());
    avertissement_->setText(warning ? qt(*warning) : QString());
    // This label is inside formulaire_, so it appears only if the form is shown too.
    formatInconnu_->setVisible(inventaire_.cas == InventaireDeLaRemise::Kind::formatIllisible);
    // Decided apart from the warning: the form depends on one optional and the lock line on the
    // other.
    const std::optional<std::string> reason = reset::raisonDIndisponibilite(inventaire_);
    verrou_->setText(reason ? qt(*reason) : QString());
    verrou_->setVisible(reason.has_value());
    showSessionLines();
}

// The missing password comes first, so a wrong phrase is not mentioned until a password is typed.
// With a password and half of the phrase, the second case warns; with a password and an empty
// phrase there is no hint, as nothing has been miscopied yet. The button is decided separately on
// the last line.
void ResetPane::showHint() {
    const QString password = motDePasse_->text();
    const QString phrase = phrase_->text();
    const bool phraseMatches = reset::phraseConvient(phrase.toStdString());
    if (password.isEmpty()) {
        indication_->setText(QStringLiteral("Saisissez le mot de passe du tirelo pour continuer."));
        indication_->setProperty("symbol", QStringLiteral("info.circle"));
        indication_->setForegroundRole(QPalette::PlaceholderText);
        // An empty palette drops the colours set on the label itself, so that it inherits again
        // and the placeholder role is not drawn with what an earlier warning left.
        indication_->setPalette(QPalette());
        indication_->setVisible(true);
    } else if (!phrase.isEmpty() && !phraseMatches) {
        indication_->setText(QStringLiteral(
            "La phrase ne correspond pas encore : recopiez-la mot pour mot, majuscules comprises."));
        indication_->setProperty("symbol", QStringLiteral("exclamationmark.triangle"));
        // Undoes the placeholder role of the first case, since the label is reused from one case
        // to the next.
        indication_->setForegroundRole(QPalette::WindowText);
        setTextColour(indication_, warningOrange);
        indication_->setVisible(true);
    } else {
        indication_->setText(QString());
        indication_->setProperty("symbol", QVariant());
        indication_->setVisible(false);
    }
    // busy_ counts here because showHint can run in the middle of a reset, for instance when the
    // vault closes; without it such a call could enable the button again.
    remettreAZero_->setEnabled(!busy_ && phraseMatches && !password.isEmpty());
}

void ResetPane::showSessionLines() {
    const std::optional<std::string> after = reset::messageApresRemiseAZero(session_);
    apresRemise_->setText(after ? qt(*after) : QString());
    apresRemise_->setVisible(after.has_value());
    const auto& path = session_.resetSafetyCopyPath();
    // The label is emptied as well as hidden when there is no path, so no old path stays in it.
    copieDeSecours_->setText(path ? QStringLiteral("Tirelo d'avant la remise à zéro : ") + qt(*path)
                                  : QString());
    copieDeSecours_->setVisible(path.has_value());
}

void ResetPane::reset() {
    if (busy_) return;
    // Both values are taken before the fields are emptied just below; in the other order the
    // session would receive empty ones.
    SecureBytes password = views::typedSecret(motDePasse_);
    const std::string phrase = phrase_->text().toStdString();
    // Emptied whatever the outcome.
    views::wipeField(motDePasse_);
    phrase_->clear();
    // Emptying the fields from code emits no textEdited, so the hint is brought up to date by
    // hand.
    showHint();
    // The password's check runs off the event loop meanwhile.
    busy_ = true;
    enCours_->setVisible(true);
    for (QWidget* widget : {static_cast<QWidget*>(motDePasse_), static_cast<QWidget*>(phrase_)})
        widget->setEnabled(false);
    remettreAZero_->setEnabled(false);
    QPointer<ResetPane> self(this);
    // A name before :: is looked up among namespaces and types only, so reset:: is not taken for
    // this method. The result is ignored because the pane does the same after success and failure,
    // and the outcome is told by the session's lines.
    reset::remettreAZero(session_, std::move(password), phrase, [self](bool) {
        if (!self) return;
        // Cleared before showHint, which reads it. The fields are empty by now, so the button
        // stays disabled until a password and the phrase are typed again.
        self->busy_ = false;
        self->enCours_->setVisible(false);
        self->motDePasse_->setEnabled(true);
        self->phrase_->setEnabled(true);
        self->showHint();
        // Called directly and not through refreshWhenShown, so the inventory is asked for even if
        // the pane was hidden meanwhile.
        self->rafraichir();
    });
}

std::string ResetPane::description() const {
    // Uses the fixed mask in place of the field's text, so the stream operator and PrintTo below
    // cannot print the password.
    return std::string("ResetPane(motDePasse: ") + views::mask + ")";
}

std::ostream& operator<<(std::ostream& out, const ResetPane& view) { return out << view.description(); }
void PrintTo(const ResetPane& view, std::ostream* out) { *out << view; }

}  // namespace tirelo
