#include "Tirelo/views/access/UnlockView.h"

#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/views/TypedSecret.h"
#include "Tirelo/views/ViewKit.h"
#include "Tirelo/views/access/CodeDeSecours.h"

namespace tirelo {

UnlockView::UnlockView(VaultSession& session, SecretClipboard& presse, QWidget* parent)
    : QWidget(parent), session_(session), presse_(presse) {
    setObjectName(QStringLiteral("unlockView"));
    stack_ = new QStackedLayout(this);

    form_ = new QWidget(this);
    form_->setObjectName(QStringLiteral("formulaire"));
    form_->setFixedWidth(440);
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(20);

    auto* icon = new QLabel(form_);
    icon->setObjectName(QStringLiteral("icone"));
    views::setSymbol(icon, QStringLiteral("lock.fill"), 40);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(views::title(QStringLiteral("Tirelo verrouillé"), 17, form_), 0, Qt::AlignHCenter);

    motDePasse_ = views::secureField(QStringLiteral("motDePasse"), QStringLiteral("Mot de passe"), form_);
    motDePasse_->setFixedWidth(320);
    column->addWidget(motDePasse_, 0, Qt::AlignHCenter);
    QLabel* error = views::errorLine(session_, form_);
    error->setAlignment(Qt::AlignHCenter);
    column->addWidget(error);

    deverrouiller_ = new QPushButton(QStringLiteral("Déverrouiller"), form_);
    deverrouiller_->setObjectName(QStringLiteral("deverrouiller"));
    deverrouiller_->setDefault(true);
    column->addWidget(deverrouiller_, 0, Qt::AlignHCenter);
    QProgressBar* bar = views::busyBar(form_);
    bar->setFixedWidth(320);
    column->addWidget(bar, 0, Qt::AlignHCenter);

    fingerprintButton_ = views::linkButton(QStringLiteral("utiliserEmpreinte"),
                                           QStringLiteral("Utiliser l'empreinte digitale"), form_);
    views::setSymbol(fingerprintButton_, QStringLiteral("touchid"));
    column->addWidget(fingerprintButton_, 0, Qt::AlignHCenter);
    QPushButton* oublie =
        views::linkButton(QStringLiteral("motDePasseOublie"), QStringLiteral("Mot de passe oublié ?"), form_);
    column->addWidget(oublie, 0, Qt::AlignHCenter);
    stack_->addWidget(form_);
    busy_ = std::make_unique<views::BusyState>(
        deverrouiller_, QStringLiteral("Ouverture..."), bar,
        std::vector<QWidget*>{motDePasse_, deverrouiller_, fingerprintButton_, oublie});

    connect(motDePasse_, &QLineEdit::returnPressed, this, &UnlockView::deverrouiller);
    connect(deverrouiller_, &QPushButton::clicked, this, &UnlockView::deverrouiller);
    connect(fingerprintButton_, &QPushButton::clicked, this, &UnlockView::deverrouillerParTouchID);
    connect(oublie, &QPushButton::clicked, this, &UnlockView::motDePasseOublie);
    form_->installEventFilter(this);
    setFocusProxy(motDePasse_);
    setFixedWidth(480);
    // The settings may turn the fingerprint off while this screen is up.
    connect(&session_, &VaultSession::keyCacheChanged, this, &UnlockView::refreshFingerprintButton);
    refreshFingerprintButton();
}

UnlockView::~UnlockView() = default;

QSize UnlockView::minimumSizeHint() const {
    // A layout's own minimum leaves out what word-wrapped lines need at a given width: the window
    // could then cut the session's message short. The form has one width, so one height.
    QSize minimum = QWidget::minimumSizeHint();
    if (stack_->currentWidget() == form_)
        minimum.setHeight(
            std::max(minimum.height(), form_->layout()->totalHeightForWidth(form_->minimumWidth())));
    return minimum;
}

bool UnlockView::eventFilter(QObject* watched, QEvent* event) {
    // A show that Qt makes (not a window restored by the desktop) is a real appearance of the form.
    if (watched == form_ && event->type() == QEvent::Show && !event->spontaneous()) {
        refreshFingerprintButton();
        proposerLaBiometrie();
    }
    // Coming back to the window (from the settings, after enrolling a finger) decides again.
    if (watched == form_ && event->type() == QEvent::WindowActivate) refreshFingerprintButton();
    return QWidget::eventFilter(watched, event);
}

void UnlockView::refreshFingerprintButton() {
    const KeyCache& cache = *session_.keychain();
    fingerprintButton_->setVisible(cache.biometricsAvailable() && session_.biometryAllowed());
    // The machine's answer came after the form appeared: the offer it could not make then comes now.
    if (!cache.biometricsAnswered())
        offerWhenAnswered_ = true;
    else if (std::exchange(offerWhenAnswered_, false) && form_->isVisible())
        proposerLaBiometrie();
}

bool UnlockView::isBusy() const { return busy_->busy(); }

void UnlockView::deverrouiller() {
    if (busy_->busy()) return;
    busy_->start();
    QPointer<UnlockView> self(this);
    access::unlock(session_, views::typedSecret(motDePasse_), [self](bool opened) {
        // An unlock changed the stage: the page is on its way out.
        if (!self) return;
        self->busy_->stop();
        if (!opened) {
            // The next try replaces what was typed.
            self->motDePasse_->setFocus();
            self->motDePasse_->selectAll();
        }
    });
}

void UnlockView::deverrouillerParTouchID() {
    if (busy_->busy()) return;
    busy_->start();
    QPointer<UnlockView> self(this);
    access::unlockWithTouchID(session_, true, [self](bool) {
        if (self) self->busy_->stop();
    });
}

void UnlockView::proposerLaBiometrie() {
    // A window the desktop destroyed still shows its form to Qt (the lock that follows its loss
    // made it), but nothing of it is on the screen.
    if (parCodeDeSecours_ || !session_.proposerLaBiometrieALAffichage() || views::isGoing(this)) return;
    ++offersStarted_;
    VaultSession* session = &session_;
    QPointer<UnlockView> self(this);
    // After the form is drawn; dropped when it went away before its turn (a lock, a switch,
    // another page, its window lost) or when an unlock got there first or is under way. It never
    // blocks the buttons.
    QTimer::singleShot(0, this, [session, self] {
        if (!self || !self->form_->isVisible() || views::isGoing(self) || self->isBusy() ||
            session->stage() != VaultSession::Stage::locked)
            return;
        access::unlockWithTouchID(*session, false);
    });
}

void UnlockView::motDePasseOublie() {
    views::wipeField(motDePasse_);
    access::clearErrorMessage(session_);
    parCodeDeSecours_ = true;
    if (!ouverture_) {
        ouverture_ = new OuvertureParCodeDeSecours(
            session_, presse_, [this] { revenirAuMotDePasse(); }, this);
        stack_->addWidget(ouverture_);
    }
    stack_->setCurrentWidget(ouverture_);
    updateGeometry();
}

void UnlockView::revenirAuMotDePasse() {
    access::clearErrorMessage(session_);
    parCodeDeSecours_ = false;
    stack_->setCurrentWidget(form_);
    // The form's own height counts again.
    updateGeometry();
    // The recovery screen starts afresh next time.
    if (ouverture_) {
        stack_->removeWidget(ouverture_);
        ouverture_->hide();
        ouverture_->deleteLater();
        ouverture_ = nullptr;
    }
}

std::string UnlockView::description() const {
    return std::string("UnlockView(motDePasse: ") + views::mask + ")";
}

std::ostream& operator<<(std::ostream& out, const UnlockView& view) { return out << view.description(); }
void PrintTo(const UnlockView& view, std::ostream* out) { *out << view; }

}  // namespace tirelo
