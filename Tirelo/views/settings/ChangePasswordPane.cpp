/*
 * Lets the user change the master password and manage the key kept for the fingerprint. Typed
 * passwords go from the fields to the session as SecureBytes, and a callback ends the busy state
 * and shows the outcome. The key's status takes another path: the key cache answers into etat_,
 * and showState turns etat_ and the session's state into what the fingerprint rows show. Answers
 * can arrive after the pane is gone, so the callbacks given to the session and the cache hold a
 * QPointer to it.
 */
#include "Tirelo/views/settings/ChangePasswordPane.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <optional>
#include <vector>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/views/TypedSecret.h"
#include "Tirelo/views/ViewKit.h"

namespace tirelo {

namespace {
using views::callout;
using views::calloutLabel;
using views::pushButton;
using views::setTextColour;
using views::successGreen;
using views::warningOrange;
using views::wrappedLabel;
}  // namespace

// The builders run first because they fill the raw widget pointers, which have no value before
// that; the connections and the first refresh below use them. Their order counts too: it sets the
// layout from top to bottom, and buildChangeButton hands the three password fields to the busy
// state.
ChangePasswordPane::ChangePasswordPane(VaultSession& session, QWidget* parent)
    : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("motDePassePane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    buildPasswordFields(column);
    buildFingerprint(column);
    buildChangeButton(column);

    connect(&session_, &VaultSession::isUnlockedChanged, this, [this] {
        // Typed passwords do not outlive the open vault.
        if (!session_.isUnlocked()) {
            // Only the closing of the vault empties the fields. The status is asked again on
            // opening as well, since showState enables the key button only for an open vault.
            for (QLineEdit* field : {actuel_, nouveau_, confirmation_}) views::wipeField(field);
        }
        rafraichirLeStatut();
    });
    // The key is kept after the vault opens, and may go with the preference or a stale key.
    connect(&session_, &VaultSession::keyCacheChanged, this, &ChangePasswordPane::rafraichirLeStatut);
    // A job holds the open vault: its key is not to be read meanwhile.
    connect(&session_, &VaultSession::travailChanged, this, &ChangePasswordPane::showState);
    rafraichirLeStatut();
}

void ChangePasswordPane::buildPasswordFields(QVBoxLayout* column) {
    auto* form = new QFormLayout();
    actuel_ = views::secureField(QStringLiteral("actuel"), QString(), this);
    nouveau_ = views::secureField(QStringLiteral("nouveau"), QString(), this);
    confirmation_ = views::secureField(QStringLiteral("confirmation"), QString(), this);
    form->addRow(QStringLiteral("Mot de passe actuel"), actuel_);
    form->addRow(QStringLiteral("Nouveau mot de passe"), nouveau_);
    form->addRow(QStringLiteral("Confirmer"), confirmation_);
    column->addLayout(form);
}

void ChangePasswordPane::buildFingerprint(QVBoxLayout* column) {
    fingerprintBox_ =
        new QCheckBox(QStringLiteral("Utiliser l'empreinte digitale pour ouvrir le tirelo"), this);
    fingerprintBox_->setObjectName(QStringLiteral("biometrie"));
    // Written only when the user clicks: setting the box up writes nothing.
    connect(fingerprintBox_, &QCheckBox::clicked, this, [this](bool on) { session_.setBiometryAllowed(on); });
    column->addWidget(fingerprintBox_);

    // The label and the button share one container, so that showState can hide or show them
    // together.
    statutDeLaCle_ = new QWidget(this);
    statutDeLaCle_->setObjectName(QStringLiteral("statutDeLaCle"));
    auto* row = new QHBoxLayout(statutDeLaCle_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    statut_ = calloutLabel(QStringLiteral("statut"), QString(), QString(), statutDeLaCle_);
    row->addWidget(statut_, 1);
    enregistrerLaCle_ =
        pushButton(QStringLiteral("enregistrerLaCle"), QStringLiteral("Enregistrer la clé"), statutDeLaCle_);
    enregistrerLaCle_->setFont(callout(enregistrerLaCle_->font()));
    connect(enregistrerLaCle_, &QPushButton::clicked, this, &ChangePasswordPane::storeKey);
    row->addWidget(enregistrerLaCle_);
    column->addWidget(statutDeLaCle_);
}

void ChangePasswordPane::buildChangeButton(QVBoxLayout* column) {
    column->addWidget(views::errorLine(session_, this));
    // The text is set once and changePassword only switches its visibility, so there is no wording
    // to clear after a failed attempt.
    succesLabel_ = wrappedLabel(QStringLiteral("succes"), this);
    succesLabel_->setText(QStringLiteral("Mot de passe changé."));
    setTextColour(succesLabel_, successGreen);
    succesLabel_->setVisible(false);
    column->addWidget(succesLabel_);

    auto* change =
        pushButton(QStringLiteral("changerLeMotDePasse"), QStringLiteral("Changer le mot de passe"), this);
    connect(change, &QPushButton::clicked, this, &ChangePasswordPane::changePassword);
    column->addWidget(change, 0, Qt::AlignLeft);
    QProgressBar* bar = views::busyBar(this);
    column->addWidget(bar);
    column->addStretch();
    // Made last, since it takes the fields, the button and the bar. changePassword and isBusy use
    // busy_ without testing it, which holds because the constructor creates it.
    busy_ = std::make_unique<views::BusyState>(
        change, QString(), bar, std::vector<QWidget*>{actuel_, nouveau_, confirmation_, change});
}

// Defined here because the header only forward-declares BusyState, and unique_ptr needs the
// complete type to delete it.
ChangePasswordPane::~ChangePasswordPane() = default;

void ChangePasswordPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored; only a show asked for by the program starts a new question here.
    if (!event->spontaneous()) rafraichirLeStatut();
}

bool ChangePasswordPane::isBusy() const { return busy_->busy(); }

bool ChangePasswordPane::event(QEvent* event) {
    // The machine may have changed while another window was in front.
    if (event->type() == QEvent::WindowActivate) rafraichirLeStatut();
    // QWidget::event dispatches to handlers such as showEvent, so the event is passed on after the
    // refresh and not consumed.
    return QWidget::event(event);
}

void ChangePasswordPane::changePassword() {
    // A second click or a direct call during a change is dropped, so one callback is pending at a
    // time and its stop() matches this start().
    if (busy_->busy()) return;
    busy_->start();
    QPointer<ChangePasswordPane> self(this);
    access::changePassword(
        session_, views::typedSecret(actuel_), views::typedSecret(nouveau_),
        views::typedSecret(confirmation_), [self](bool changed) {
            if (!self) return;
            self->busy_->stop();
            // succes_ and the label both take the latest outcome, so a refusal after a success
            // hides the earlier confirmation.
            self->succes_ = changed;
            if (changed) {
                for (QLineEdit* field : {self->actuel_, self->nouveau_, self->confirmation_})
                    views::wipeField(field);
            }
            self->succesLabel_->setVisible(changed);
        });
}

void ChangePasswordPane::storeKey() {
    // A kept key is told by the session; a refusal may come from a cache that changed.
    access::enableTouchID(session_, [self = QPointer<ChangePasswordPane>(this)](bool kept) {
        if (self && !kept) self->rafraichirLeStatut();
    });
}

// Numbers each question so that a late answer cannot replace a newer one. If the constructor asks
// question 1 and showEvent asks question 2 before the first reply, the callback for 1 finds
// questionDuStatut_ at 2 and does nothing, while the callback for 2 sets etat_. The number goes up
// before the availability test, so fingerprint support that disappears also cancels a pending
// question, whose answer then cannot overwrite indisponible.
void ChangePasswordPane::rafraichirLeStatut() {
    KeyCache& cache = *session_.keychain();
    const int question = ++questionDuStatut_;
    if (!cache.biometricsAvailable()) {
        etat_ = KeyState::indisponible;
        return showState();
    }
    // Asked without waiting: a state already known stays until the keyring answers.
    if (etat_ == KeyState::indisponible) etat_ = KeyState::enAttente;
    // Drawn before the question is sent, so that an answer given at once is drawn last and stays
    // on screen.
    showState();
    cache.hasKeyAnswerThen([self = QPointer<ChangePasswordPane>(this), question](std::optional<bool> kept) {
        if (!self || question != self->questionDuStatut_) return;
        // An empty optional means that no answer came, which is kept apart from a definite "no
        // key"; *kept is read only after this test.
        if (!kept)
            self->etat_ = KeyState::sansReponse;
        else
            self->etat_ = *kept ? KeyState::enregistree : KeyState::absente;
        self->showState();
    });
}

// Redraws from etat_ and the session without a new question to the cache, which is why
// travailChanged can call it directly.
void ChangePasswordPane::showState() {
    const bool preference = VaultSession::biometryPreference(session_.preferences());
    // Unavailable, the switch cannot be used: it shows the stored choice, off when none is
    // stored (the unlock still takes no choice as yes), and the choice is kept.
    const bool unavailable = etat_ == KeyState::indisponible;
    fingerprintBox_->setChecked(
        unavailable ? session_.preferences().boolean(VaultSession::biometryKey).value_or(false) : preference);
    fingerprintBox_->setEnabled(!unavailable);
    // The row follows the preference and not the box: without fingerprint support the box reads
    // the stored value, so the two can differ.
    statutDeLaCle_->setVisible(preference);
    // Each case sets text, symbol and colour together, because the label keeps whatever the
    // previous state left. A new KeyState needs all three here.
    switch (etat_) {
        case KeyState::indisponible:
            statut_->setText(QStringLiteral("L'empreinte digitale n'est pas disponible sur cet appareil"));
            statut_->setProperty("symbol", QStringLiteral("exclamationmark.triangle"));
            setTextColour(statut_, warningOrange);
            break;
        case KeyState::enAttente:
            statut_->setText(QStringLiteral("Recherche de la clé dans le trousseau…"));
            statut_->setProperty("symbol", QStringLiteral("info.circle"));
            setTextColour(statut_, palette().color(QPalette::PlaceholderText));
            break;
        case KeyState::enregistree:
            statut_->setText(QStringLiteral("Clé enregistrée sur cet appareil"));
            statut_->setProperty("symbol", QStringLiteral("checkmark.seal.fill"));
            setTextColour(statut_, successGreen);
            break;
        case KeyState::absente:
            statut_->setText(QStringLiteral("Aucune clé enregistrée : l'empreinte n'ouvrira rien"));
            statut_->setProperty("symbol", QStringLiteral("exclamationmark.triangle.fill"));
            setTextColour(statut_, warningOrange);
            break;
        case KeyState::sansReponse:
            statut_->setText(QStringLiteral(
                "Le trousseau n'a pas répondu : impossible de savoir si la clé est enregistrée"));
            statut_->setProperty("symbol", QStringLiteral("exclamationmark.triangle"));
            setTextColour(statut_, warningOrange);
            break;
    }
    // A key already kept does not disable the button, nor does an answer that is awaited or
    // missing, so storing can be asked for again in those states.
    enregistrerLaCle_->setEnabled(session_.isUnlocked() && !session_.travail() &&
                                  etat_ != KeyState::indisponible);
}

}  // namespace tirelo
