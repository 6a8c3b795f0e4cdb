/*
 * Two screens for the vault's recovery code: a card that shows a new code and has it printed, and
 * a page that opens the vault with a code and a new password. Both leave the real work to the
 * session and hand control back through a callback given by their maker. The card holds the code
 * twice, as UTF-8 text and in its label, and overwrites both when it goes. The page shows either
 * its form or a notice, depending on whether the session reports a usable code; its fields are
 * handed over as secret buffers, and the answer comes back to a callback that ends the busy state.
 */
#include "Tirelo/views/access/CodeDeSecours.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <vector>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionRecovery.h"
#include "Tirelo/views/TypedSecret.h"
#include "Tirelo/views/ViewKit.h"

namespace tirelo {

// --- The card ----------------------------------------------------------------------------------

CarteDuCodeDeSecours::CarteDuCodeDeSecours(VaultSession& session, std::string code,
                                           std::function<void()> fermer, QWidget* parent)
    : QWidget(parent), session_(session), code_(std::move(code)), fermer_(std::move(fermer)) {
    setObjectName(QStringLiteral("carteDuCodeDeSecours"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    QLabel* heading = views::title(QStringLiteral("Votre code de secours"), 15, this);
    heading->setProperty("symbol", QStringLiteral("key.horizontal.fill"));
    column->addWidget(heading);

    // Reads the member, since the initialiser list has already moved the parameter's text away.
    // The conversion makes a second, UTF-16 form of the code, which the destructor has to
    // overwrite separately.
    auto* box = new QLabel(QString::fromStdString(code_), this);  // the label's only copy
    affichage_ = box;
    box->setObjectName(QStringLiteral("code"));
    box->setTextFormat(Qt::PlainText);
    box->setWordWrap(true);
    // Never selectable: a selection would put the code in the primary selection, outside the
    // secret clipboard.
    box->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(15);
    mono.setWeight(QFont::DemiBold);
    box->setFont(mono);
    box->setMargin(10);
    // Without this the label would not paint its Window colour, and the tint set below, the
    // highlight colour at 12 %, would not show.
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    QColor tint = palette.color(QPalette::Highlight);
    tint.setAlphaF(0.12);
    palette.setColor(QPalette::Window, tint);
    box->setPalette(palette);
    column->addWidget(box);

    QLabel* warning = views::secondary(
        QStringLiteral("Il ouvre le tirelo si le mot de passe est oublié. Il ne sera plus jamais affiché : "
                       "imprimez-le maintenant, et rangez la feuille avec vos papiers importants, hors de "
                       "l'ordinateur."),
        this);
    column->addWidget(warning);
    // A sheet that could not be saved under the name chosen says so here.
    column->addWidget(views::errorLine(session_, this));

    auto* row = new QHBoxLayout();
    auto* print = new QPushButton(QStringLiteral("Imprimer..."), this);
    print->setObjectName(QStringLiteral("imprimer"));
    views::setSymbol(print, QStringLiteral("printer"));
    row->addWidget(print);
    row->addStretch();
    auto* done = new QPushButton(QStringLiteral("J'ai imprimé ou recopié le code"), this);
    done->setObjectName(QStringLiteral("jAiImprime"));
    row->addWidget(done);
    column->addLayout(row);

    connect(print, &QPushButton::clicked, this, &CarteDuCodeDeSecours::imprimer);
    connect(done, &QPushButton::clicked, this, [this] {
        // An empty std::function throws when called, so a card made without a callback ignores the
        // click.
        if (fermer_) fermer_();
    });
}

CarteDuCodeDeSecours::~CarteDuCodeDeSecours() {
    // The label's text shares the one buffer made for it: overwritten there, nothing else holds it.
    QString shown = affichage_->text();
    // The label is still alive here: child widgets are deleted by the QWidget destructor, which
    // runs after this body.
    views::wipe(shown);
    wipe(code_);
}

// Hands over the UTF-8 code kept by the card, not the label's text, with the date read at each
// call rather than when the card was made.
void CarteDuCodeDeSecours::imprimer() { recovery::imprimerLeCodeDeSecours(session_, code_, Date::now()); }

// Gives the mask in place of the code, so that logs and test messages built from it show neither
// the code nor its length.
std::string CarteDuCodeDeSecours::description() const {
    return std::string("CarteDuCodeDeSecours(code: ") + views::mask + ")";
}

// --- Opening with the code ---------------------------------------------------------------------

OuvertureParCodeDeSecours::OuvertureParCodeDeSecours(VaultSession& session, SecretClipboard& presse,
                                                     std::function<void()> retour, QWidget* parent)
    : QWidget(parent), session_(session), presse_(presse), retour_(std::move(retour)) {
    setObjectName(QStringLiteral("ouvertureParCodeDeSecours"));
    // Leaves 400 pixels between the two margins of 40, enough for the fields of 360.
    // minimumSizeHint() also relies on this width.
    setFixedWidth(480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(18);

    auto* icon = new QLabel(this);
    views::setSymbol(icon, QStringLiteral("key.horizontal.fill"), 36);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(views::title(QStringLiteral("Ouvrir avec le code de secours"), 17, this), 0,
                      Qt::AlignHCenter);

    // The two build functions set the widget pointers, which have no value before them: they must
    // run before the busy state, the connections and verifierLeCode() use those pointers.
    QProgressBar* bar = buildForm(column);
    buildNoCodeNotice(column);

    // A child of the page and not of the form, so that it stays within reach when the notice
    // replaces the form.
    QPushButton* back = views::linkButton(QStringLiteral("revenirAuMotDePasse"),
                                          QStringLiteral("Revenir au mot de passe"), this);
    column->addWidget(back, 0, Qt::AlignHCenter);

    // Made once the open button has its text, which is put back after the work. The back button is
    // in the list too, so the page cannot be left through it while the vault is being opened.
    busy_ = std::make_unique<views::BusyState>(
        ouvrir_, QStringLiteral("Ouverture..."), bar,
        std::vector<QWidget*>{code_, nouveau_, confirmation_, ouvrir_, back});
    connect(ouvrir_, &QPushButton::clicked, this, &OuvertureParCodeDeSecours::ouvrir);
    // The open button answers Return anywhere in the form (a plain widget has no default button).
    for (QLineEdit* field : {code_, nouveau_, confirmation_})
        connect(field, &QLineEdit::returnPressed, this, &OuvertureParCodeDeSecours::ouvrir);
    connect(back, &QPushButton::clicked, this, [this] {
        if (retour_) retour_();
    });
    // Giving the focus to the page puts the cursor in the code field.
    setFocusProxy(code_);
    // Last, because it shows or hides both the form and the notice.
    verifierLeCode();
}

QProgressBar* OuvertureParCodeDeSecours::buildForm(QVBoxLayout* column) {
    // One container for the hint, the fields, the error line, the button and the bar, so that
    // showAvailability() switches them all with a single call.
    formulaire_ = new QWidget(this);
    auto* form = new QVBoxLayout(formulaire_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(18);
    QLabel* hint = views::secondary(
        QStringLiteral("Recopiez le code de la feuille imprimée, puis choisissez un nouveau mot de passe."),
        formulaire_);
    hint->setObjectName(QStringLiteral("consigne"));
    hint->setAlignment(Qt::AlignHCenter);
    form->addWidget(hint);
    // Kept under its own type for a moment, since setSecretClipboard() is not a QLineEdit function
    // and code_ is a plain QLineEdit pointer.
    views::SecretLineEdit* code = views::secureField(
        QStringLiteral("code"), QStringLiteral("XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"), formulaire_, true);
    // Shown as typed, so it can be copied: through the secret clipboard only.
    code->setSecretClipboard(&presse_);
    code_ = code;
    // The placeholder only shows the shape of a code, which says nothing when read aloud.
    code_->setAccessibleName(QStringLiteral("Code de secours"));
    code_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Asks input methods not to guess words, not to capitalise by themselves and not to store what
    // is typed.
    code_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
    code_->setFixedWidth(360);
    form->addWidget(code_, 0, Qt::AlignHCenter);
    nouveau_ =
        views::secureField(QStringLiteral("nouveau"), QStringLiteral("Nouveau mot de passe"), formulaire_);
    nouveau_->setFixedWidth(360);
    form->addWidget(nouveau_, 0, Qt::AlignHCenter);
    confirmation_ = views::secureField(QStringLiteral("confirmation"),
                                       QStringLiteral("Confirmer le nouveau mot de passe"), formulaire_);
    confirmation_->setFixedWidth(360);
    form->addWidget(confirmation_, 0, Qt::AlignHCenter);
    QLabel* error = views::errorLine(session_, formulaire_);
    error->setAlignment(Qt::AlignHCenter);
    form->addWidget(error);
    ouvrir_ = new QPushButton(QStringLiteral("Ouvrir le tirelo"), formulaire_);
    ouvrir_->setObjectName(QStringLiteral("ouvrir"));
    ouvrir_->setDefault(true);
    form->addWidget(ouvrir_, 0, Qt::AlignHCenter);
    QProgressBar* bar = views::busyBar(formulaire_);
    bar->setFixedWidth(360);
    form->addWidget(bar, 0, Qt::AlignHCenter);
    column->addWidget(formulaire_);
    return bar;
}

void OuvertureParCodeDeSecours::buildNoCodeNotice(QVBoxLayout* column) {
    aucunCode_ = new QLabel(QStringLiteral("Aucun code de secours n'a été créé pour ce tirelo : sans le mot "
                                           "de passe, il ne peut pas être ouvert."),
                            this);
    aucunCode_->setObjectName(QStringLiteral("aucunCode"));
    aucunCode_->setTextFormat(Qt::PlainText);
    aucunCode_->setWordWrap(true);
    aucunCode_->setAlignment(Qt::AlignHCenter);
    column->addWidget(aucunCode_);
}

// Defined here, where BusyState is a complete type: the header only declares it, and the
// unique_ptr could not delete it from there.
OuvertureParCodeDeSecours::~OuvertureParCodeDeSecours() = default;

// Needs the layout and the fixed width set in the constructor: minimumWidth() is 480, and the
// height is what the layout asks for at that width. Hidden widgets take no room in a layout, so
// the result follows whichever of the form and the notice is shown.
QSize OuvertureParCodeDeSecours::minimumSizeHint() const {
    // A layout's own minimum leaves out what word-wrapped labels need at a given width: the
    // window could then cut the instructions' second line in half.
    return {minimumWidth(), layout()->totalHeightForWidth(minimumWidth())};
}

void OuvertureParCodeDeSecours::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The answer may have changed since the page was made or last shown, so it is asked again. A
    // spontaneous event comes from the window system, for instance when a minimised window is
    // restored, and does not ask again.
    if (!event->spontaneous()) verifierLeCode();
}

void OuvertureParCodeDeSecours::verifierLeCode() {
    codeDisponible_ = recovery::unlockByCodePossible(session_);
    showAvailability();
}

// Keeps exactly one of the two visible, as both follow the same flag.
void OuvertureParCodeDeSecours::showAvailability() {
    formulaire_->setVisible(codeDisponible_);
    aucunCode_->setVisible(!codeDisponible_);
}

bool OuvertureParCodeDeSecours::isBusy() const { return busy_->busy(); }

void OuvertureParCodeDeSecours::ouvrir() {
    // The button and Return in any of the three fields lead here; a second call during the work
    // would otherwise start another opening.
    if (busy_->busy()) return;
    // Before the request, so that the stop() of the callback comes after it however early the
    // answer arrives.
    busy_->start();
    // The page may be destroyed before the answer comes; the pointer is then null and the callback
    // returns without touching it.
    QPointer<OuvertureParCodeDeSecours> self(this);
    // The secrets are read from the fields at this moment and given to the session as buffers of
    // their own, so the work does not depend on the fields any more.
    access::unlockWithRecoveryCode(
        session_, views::typedSecret(code_), views::typedSecret(nouveau_), views::typedSecret(confirmation_),
        [self](bool opened) {
            if (!self) return;
            self->busy_->stop();
            // After a failure the three texts stay, so that one mistyped field can be corrected
            // without typing the others again.
            if (opened) {
                for (QLineEdit* field : {self->code_, self->nouveau_, self->confirmation_})
                    views::wipeField(field);
            }
        });
}

// Masks all three fields whether they are filled or empty, so the text does not tell which ones
// were typed.
std::string OuvertureParCodeDeSecours::description() const {
    return std::string("OuvertureParCodeDeSecours(code: ") + views::mask + ", nouveau: " + views::mask +
           ", confirmation: " + views::mask + ")";
}

std::ostream& operator<<(std::ostream& out, const CarteDuCodeDeSecours& view) {
    return out << view.description();
}
std::ostream& operator<<(std::ostream& out, const OuvertureParCodeDeSecours& view) {
    return out << view.description();
}
// GoogleTest looks for PrintTo() when it prints a value in a failure message; going through the
// stream operator keeps the masked description there as well.
void PrintTo(const CarteDuCodeDeSecours& view, std::ostream* out) { *out << view; }
void PrintTo(const OuvertureParCodeDeSecours& view, std::ostream* out) { *out << view; }

}  // namespace tirelo
