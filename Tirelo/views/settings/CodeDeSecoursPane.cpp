/*
 * Shows whether the vault has a recovery code and, below that, a section that depends on the
 * session: the card of a code being shown, a password form, or nothing. Session signals call
 * rebuild, which discards the section and makes a new one, so its buttons are not updated in
 * place. Creating and deleting both go through runWithPassword, which hands the typed password to
 * the session and keeps busy_ set until the callback. actuelSaisi_ carries the typed text across
 * rebuilds, while actuel_ points to a field only as long as the form exists.
 */
#include "Tirelo/views/settings/CodeDeSecoursPane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionRecovery.h"
#include "Tirelo/views/TypedSecret.h"
#include "Tirelo/views/ViewKit.h"
#include "Tirelo/views/access/CodeDeSecours.h"

namespace tirelo {

CodeDeSecoursPane::CodeDeSecoursPane(VaultSession& session, QWidget* parent)
    : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("codeDeSecoursPane"));
    setWindowTitle(QStringLiteral("Code de secours"));
    auto* column = new QVBoxLayout(this);
    column->addWidget(views::secondary(
        QStringLiteral(
            "Le code de secours ouvre le tirelo si le mot de passe est oublié. Il s'imprime une fois et "
            "se range avec vos papiers importants."),
        this));
    statut_ = new views::SymbolLabel(this);
    statut_->setObjectName(QStringLiteral("statut"));
    statut_->setTextFormat(Qt::PlainText);
    statut_->setWordWrap(true);
    column->addWidget(statut_);
    noteDuCodeRestaure_ = views::secondary(QString(), this);
    noteDuCodeRestaure_->setObjectName(QStringLiteral("noteDuCodeRestaure"));
    column->addWidget(noteDuCodeRestaure_);
    // An empty layout that holds the section's place between the status lines and the busy bar;
    // without it a rebuilt section would land at the bottom of the pane.
    section_ = new QVBoxLayout();
    column->addLayout(section_);
    enCours_ = views::busyBar(this);
    column->addWidget(enCours_);
    column->addStretch();

    // The signals share one slot, so one session operation may cause several rebuilds in a row;
    // rebuild copes because it starts by removing what the last one made.
    for (auto signal : {&VaultSession::isUnlockedChanged, &VaultSession::aUnCodeDeSecoursChanged,
                        &VaultSession::codeDeSecoursAfficheChanged, &VaultSession::noteDuCodeRestaureChanged})
        connect(&session_, signal, this, &CodeDeSecoursPane::rebuild);
    // The typed password does not outlive the open vault.
    connect(&session_, &VaultSession::isUnlockedChanged, this, [this] {
        // Qt calls slots in the order they were connected, so rebuild has already cleared the
        // field and removed the form when the remembered text is wiped.
        if (!session_.isUnlocked()) views::wipe(actuelSaisi_);
    });
    rebuild();
}

// A pane destroyed while the vault is still open gets no closing signal, so the remembered text is
// wiped here as well.
CodeDeSecoursPane::~CodeDeSecoursPane() { views::wipe(actuelSaisi_); }

void CodeDeSecoursPane::rebuild() {
    showStatus();
    removeSection();
    // A shown code comes before the password form, and the vault need not be open for it. With
    // neither a code nor an open vault, contenu_ stays null after removeSection and the section is
    // empty.
    if (const auto& code = session_.codeDeSecoursAffiche()) {
        contenu_ = new CarteDuCodeDeSecours(
            session_, *code, [this] { fermerLaCarte(); }, this);
    } else if (session_.isUnlocked()) {
        buildPasswordSection();
    }
    if (contenu_) {
        // A signal can arrive while an operation runs. The widget made then starts disabled like
        // the one it replaces, and setBusy(false) later enables whichever is current.
        contenu_->setEnabled(!busy_);
        section_->addWidget(contenu_);
    }
}

void CodeDeSecoursPane::showStatus() {
    QPalette palette = statut_->palette();
    if (session_.isUnlocked() && session_.aUnCodeDeSecours()) {
        statut_->setText(QStringLiteral("Un code de secours existe pour ce tirelo"));
        statut_->setProperty("symbol", QStringLiteral("checkmark.seal.fill"));
        palette.setColor(QPalette::WindowText, views::successGreen);
    } else if (session_.isUnlocked()) {
        statut_->setText(
            QStringLiteral("Aucun code de secours : un mot de passe oublié serait sans recours"));
        statut_->setProperty("symbol", QStringLiteral("exclamationmark.triangle.fill"));
        palette.setColor(QPalette::WindowText, views::warningOrange);
    } else {
        statut_->setText(QStringLiteral("Ouvrez le tirelo pour créer ou remplacer le code de secours"));
        statut_->setProperty("symbol", QStringLiteral("lock"));
        // The local variable hides the palette() method and holds the label's colours, so the
        // pane's own palette is reached through QWidget.
        palette.setColor(QPalette::WindowText, QWidget::palette().color(QPalette::PlaceholderText));
    }
    statut_->setPalette(palette);
    const auto& note = session_.noteDuCodeRestaure();
    noteDuCodeRestaure_->setText(note ? QString::fromStdString(*note) : QString());
    noteDuCodeRestaure_->setVisible(note.has_value());
}

void CodeDeSecoursPane::removeSection() {
    if (contenu_) {
        // The field lets go of the text it shares with actuelSaisi_, which the next one shows.
        if (actuel_) actuel_->clear();
        // A button of the old section may be running the slot that led here.
        section_->removeWidget(contenu_);
        contenu_->hide();
        contenu_->deleteLater();
        contenu_ = nullptr;
        // The field is a child of contenu_ and is deleted with it. A null actuel_ tells
        // runWithPassword that there is no form to read.
        actuel_ = nullptr;
    }
}

void CodeDeSecoursPane::buildPasswordSection() {
    contenu_ = new QWidget(this);
    auto* form = new QVBoxLayout(contenu_);
    form->setContentsMargins(0, 0, 0, 0);
    actuel_ = views::secureField(QStringLiteral("actuel"), QStringLiteral("Mot de passe actuel"), contenu_);
    // setText does not emit textEdited, so putting the remembered text back does not run the
    // connection below; only the user's edits update actuelSaisi_.
    actuel_->setText(actuelSaisi_);
    connect(actuel_, &QLineEdit::textEdited, this, [this](const QString& text) { actuelSaisi_ = text; });
    form->addWidget(actuel_);
    form->addWidget(views::errorLine(session_, contenu_));
    // Read once for the whole form: aUnCodeDeSecoursChanged rebuilds it, which changes the first
    // button's text and adds or drops the deletion button and the note.
    const bool hasCode = session_.aUnCodeDeSecours();
    auto* row = new QHBoxLayout();
    auto* create = new QPushButton(
        hasCode ? QStringLiteral("Remplacer le code de secours") : QStringLiteral("Créer un code de secours"),
        contenu_);
    create->setObjectName(QStringLiteral("creerOuRemplacer"));
    connect(create, &QPushButton::clicked, this, &CodeDeSecoursPane::creerOuRemplacer);
    row->addWidget(create);
    if (hasCode) {
        row->addStretch();
        auto* remove = new QPushButton(QStringLiteral("Supprimer le code"), contenu_);
        remove->setObjectName(QStringLiteral("supprimer"));
        remove->setProperty("destructive", true);
        connect(remove, &QPushButton::clicked, this, &CodeDeSecoursPane::supprimer);
        row->addWidget(remove);
    }
    form->addLayout(row);
    if (hasCode) {
        QLabel* note =
            views::secondary(QStringLiteral("Remplacer le code rend l'ancienne feuille inutile."), contenu_);
        note->setObjectName(QStringLiteral("noteDeRemplacement"));
        form->addWidget(note);
    }
}

void CodeDeSecoursPane::setBusy(bool busy) {
    busy_ = busy;
    enCours_->setVisible(busy);
    if (contenu_) contenu_->setEnabled(!busy);
}

// The body can stay out of the header because the callers that instantiate it, creerOuRemplacer
// and supprimer, are in this file.
template <class Operation>
void CodeDeSecoursPane::runWithPassword(Operation operation) {
    if (busy_) return;
    setBusy(true);
    QPointer<CodeDeSecoursPane> self(this);
    // Without a form, as when the card is shown, the operation gets an empty password and the
    // session decides what to do with it.
    const SecureBytes typed = actuel_ ? views::typedSecret(actuel_) : SecureBytes(std::string_view());
    operation(typed, [self](bool succeeded) {
        if (!self) return;
        if (succeeded) {
            views::wipe(self->actuelSaisi_);
            // A rebuild during the operation may have replaced or removed the field that was read,
            // so the pointer is taken from the pane again and tested.
            if (self->actuel_) self->actuel_->clear();
        }
        self->setBusy(false);
    });
}

void CodeDeSecoursPane::creerOuRemplacer() {
    // Capturing this is enough here, since runWithPassword calls the lambda before it returns;
    // only done outlives the call, and it holds a QPointer.
    runWithPassword([this](SecureBytes typed, WhenDone done) {
        recovery::creerLeCodeDeSecours(session_, std::move(typed), false, std::move(done));
    });
}

void CodeDeSecoursPane::supprimer() {
    runWithPassword([this](SecureBytes typed, WhenDone done) {
        recovery::supprimerLeCodeDeSecours(session_, std::move(typed), std::move(done));
    });
}

// Only tells the session. The card itself goes when codeDeSecoursAfficheChanged leads to a
// rebuild.
void CodeDeSecoursPane::fermerLaCarte() { recovery::hideShownCode(session_); }

std::string CodeDeSecoursPane::description() const {
    // Built from a fixed mask and nothing from the field, so printing the pane does not reveal
    // what was typed, not even whether something was.
    return std::string("CodeDeSecoursPane(actuel: ") + views::mask + ")";
}

std::ostream& operator<<(std::ostream& out, const CodeDeSecoursPane& view) {
    return out << view.description();
}
// GoogleTest looks for a function of this name to print a value; it goes through the stream
// operator so that both give the same masked text.
void PrintTo(const CodeDeSecoursPane& view, std::ostream* out) { *out << view; }

}  // namespace tirelo
