/*
 * Builds the generator dialog and keeps it in step with its model. Control runs in one direction:
 * a click or a spin box writes the model, the model's signals redraw through sync(), and a change
 * of settings also draws a new value. That value lives in the model and goes out through the
 * clipboard or into the entry draft. Locking the session, or running the primary action, empties
 * the model before the window is closed. The builders must all have run before the signals are
 * connected and the first sync() is made.
 */
#include "Tirelo/views/PasswordGeneratorView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cmath>

#include "Tirelo/services/SecretClipboard.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionDrafts.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/views/ViewKit.h"
#include "TireloCore/generators/FrenchWordList.h"

namespace tirelo {

using views::actionText;
using views::plainLabel;
using views::qt;
using views::scaledFont;

// lastSettings_ can be read from modele_ because the class declares the model first. It starts as
// the model's initial settings, so the first real change is seen as one.
PasswordGeneratorView::PasswordGeneratorView(VaultSession& session, SecretClipboard& clipboard,
                                             PasswordGeneratorPurpose purpose, std::function<void()> onClose,
                                             QWidget* parent)
    : QDialog(parent),
      session_(session),
      clipboard_(clipboard),
      purpose_(purpose),
      onClose_(std::move(onClose)),
      lastSettings_(modele_.settings()) {
    setObjectName(QStringLiteral("passwordGeneratorView"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(20, 20, 20, 20);
    // The window follows its layout's size hint, so it grows and shrinks by itself when sync()
    // swaps the option panels or the value takes more lines.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* titre = plainLabel(QStringLiteral("Générer un mot de passe"), this);
    titre->setObjectName(QStringLiteral("titre"));
    titre->setFont(scaledFont(font(), 1.5));
    layout->addWidget(titre);
    layout->addWidget(construireLeGenre());
    layout->addWidget(construireLaValeur());
    entropie_ = plainLabel(QString(), this);
    entropie_->setObjectName(QStringLiteral("entropie"));
    layout->addWidget(entropie_);
    layout->addWidget(construireLesCaracteres());
    layout->addWidget(construireLesMots());
    erreur_ = views::messageLine(this, QStringLiteral("erreur"));
    layout->addWidget(erreur_);
    layout->addLayout(construireLesBoutons());
    // The widget pointers have no initial value, and brancher() and sync() use nearly all of them,
    // so both come after the last builder. Connecting after the builders also keeps their setup
    // from writing to the model.
    brancher();
    sync();
}

// "Caractères" or "Mots", as two segments of one control.
QWidget* PasswordGeneratorView::construireLeGenre() {
    auto* genreBox = new QWidget(this);
    genreBox->setObjectName(QStringLiteral("genre"));
    genreBox->setAccessibleName(QStringLiteral("Genre"));
    auto* genreLayout = new QHBoxLayout(genreBox);
    genreLayout->setContentsMargins(0, 0, 0, 0);
    genreLayout->setSpacing(0);
    genre_ = new QButtonGroup(this);
    auto* caracteres = new QPushButton(QStringLiteral("Caractères"), genreBox);
    caracteres->setObjectName(QStringLiteral("genreCaracteres"));
    auto* mots = new QPushButton(QStringLiteral("Mots"), genreBox);
    mots->setObjectName(QStringLiteral("genreMots"));
    for (QPushButton* segment : {caracteres, mots}) {
        segment->setCheckable(true);
        // In a dialog push buttons are auto-default, and one with the focus would take Return from
        // the primary button. The other secondary buttons turn it off for the same reason.
        segment->setAutoDefault(false);
        genreLayout->addWidget(segment, 1);
    }
    caracteres_ = caracteres;
    mots_ = mots;
    genre_->addButton(caracteres_);
    genre_->addButton(mots_);
    // Checking one segment unchecks the other, and a click on the checked one leaves it checked,
    // so one kind is always shown once sync() has run.
    genre_->setExclusive(true);
    return genreBox;
}

QTextEdit* PasswordGeneratorView::construireLaValeur() {
    valeur_ = new QTextEdit(this);
    valeur_->setObjectName(QStringLiteral("valeur"));
    valeur_->setAccessibleName(QStringLiteral("Mot de passe généré"));
    valeur_->setReadOnly(true);
    valeur_->setAcceptRichText(false);
    // Copies go through the secret clipboard only: no selection, so nothing reaches the primary
    // selection.
    valeur_->setTextInteractionFlags(Qt::NoTextInteraction);
    valeur_->setFocusPolicy(Qt::NoFocus);
    valeur_->setLineWrapMode(QTextEdit::WidgetWidth);
    // A password may have no space to break at, so a line may also break inside a word when it is
    // too long for the width.
    valeur_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // No scroll bar is needed, as sync() sets the height from the laid-out text.
    valeur_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    valeur_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    valeur_->setFrameShape(QFrame::NoFrame);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A font sized in pixels reports a point size of -1, hence the fixed 12. Otherwise the value
    // is a quarter larger than the dialog's text: 10 points give 12.5.
    mono.setPointSizeF(font().pointSizeF() > 0 ? font().pointSizeF() * 1.25 : 12);
    valeur_->setFont(mono);
    valeur_->document()->setDocumentMargin(10);
    valeur_->setFixedWidth(380);
    valeur_->setStyleSheet(
        QStringLiteral("QTextEdit { background: rgba(0, 122, 255, 31); border-radius: 6px; }"));
    return valeur_;
}

QWidget* PasswordGeneratorView::construireLesCaracteres() {
    optionsCaracteres_ = new QWidget(this);
    optionsCaracteres_->setObjectName(QStringLiteral("optionsCaracteres"));
    auto* caracteresLayout = new QVBoxLayout(optionsCaracteres_);
    caracteresLayout->setContentsMargins(0, 0, 0, 0);
    auto* longueurRow = new QHBoxLayout();
    longueurLabel_ = plainLabel(QString(), optionsCaracteres_);
    longueur_ = new QSpinBox(optionsCaracteres_);
    longueur_->setObjectName(QStringLiteral("longueur"));
    // Setting the range can move the box off its initial 0 and emit valueChanged, which is
    // harmless here because nothing is connected yet.
    longueur_->setRange(PasswordGenerator::minimumLength, PasswordGenerator::maximumLength);
    longueur_->setAccessibleName(QStringLiteral("Longueur"));
    longueurRow->addWidget(longueurLabel_);
    longueurRow->addStretch();
    longueurRow->addWidget(longueur_);
    caracteresLayout->addLayout(longueurRow);
    // The signs come from the generator's own list, so the text cannot drift from what is drawn.
    // actionText() keeps an "&" among them from becoming a shortcut.
    symbole_ = new QCheckBox(actionText(QStringLiteral("Ajouter un signe (") +
                                        qt(PasswordGenerator::symbols) + QStringLiteral(")")),
                             optionsCaracteres_);
    symbole_->setObjectName(QStringLiteral("symbole"));
    caracteresLayout->addWidget(symbole_);
    groupes_ = new QCheckBox(QStringLiteral("Grouper par quatre avec des tirets"), optionsCaracteres_);
    groupes_->setObjectName(QStringLiteral("groupes"));
    caracteresLayout->addWidget(groupes_);
    return optionsCaracteres_;
}

QWidget* PasswordGeneratorView::construireLesMots() {
    optionsMots_ = new QWidget(this);
    optionsMots_->setObjectName(QStringLiteral("optionsMots"));
    auto* motsLayout = new QVBoxLayout(optionsMots_);
    motsLayout->setContentsMargins(0, 0, 0, 0);
    auto* nombreRow = new QHBoxLayout();
    // Left empty here: sync() writes the label together with the current count.
    nombreDeMotsLabel_ = plainLabel(QString(), optionsMots_);
    nombreDeMots_ = new QSpinBox(optionsMots_);
    nombreDeMots_->setObjectName(QStringLiteral("nombreDeMots"));
    nombreDeMots_->setRange(PassphraseGenerator::minimumWordCount, PassphraseGenerator::maximumWordCount);
    nombreDeMots_->setAccessibleName(QStringLiteral("Nombre de mots"));
    nombreRow->addWidget(nombreDeMotsLabel_);
    nombreRow->addStretch();
    nombreRow->addWidget(nombreDeMots_);
    motsLayout->addLayout(nombreRow);
    majuscules_ = new QCheckBox(QStringLiteral("Une majuscule à chaque mot"), optionsMots_);
    majuscules_->setObjectName(QStringLiteral("majuscules"));
    motsLayout->addWidget(majuscules_);
    chiffre_ = new QCheckBox(QStringLiteral("Ajouter un chiffre"), optionsMots_);
    chiffre_->setObjectName(QStringLiteral("chiffre"));
    motsLayout->addWidget(chiffre_);
    motsLayout->addLayout(construireLaNote());
    return optionsMots_;
}

// Where the word list comes from, and its licence.
QHBoxLayout* PasswordGeneratorView::construireLaNote() {
    // The row has no parent yet and the caller adds it to its layout, which then owns it. Its
    // widgets belong to optionsMots_, so they hide with the word options.
    auto* noteRow = new QHBoxLayout();
    noteRow->setSpacing(4);
    auto* note = plainLabel(QString::number(FrenchWordList::words().size()) +
                                QStringLiteral(" mots français, liste ") + qt(FrenchWordList::source) +
                                QStringLiteral("."),
                            optionsMots_);
    note->setObjectName(QStringLiteral("noteDeLaListe"));
    note->setFont(scaledFont(font(), 0.85));
    note->setForegroundRole(QPalette::PlaceholderText);
    licence_ = new QPushButton(QStringLiteral("Licence"), optionsMots_);
    licence_->setObjectName(QStringLiteral("licence"));
    licence_->setFlat(true);
    licence_->setAutoDefault(false);
    licence_->setCursor(Qt::PointingHandCursor);
    licence_->setFont(scaledFont(font(), 0.85));
    noteRow->addWidget(note);
    noteRow->addWidget(licence_);
    noteRow->addStretch();
    return noteRow;
}

QHBoxLayout* PasswordGeneratorView::construireLesBoutons() {
    auto* buttons = new QHBoxLayout();
    regenerer_ = new QPushButton(QStringLiteral("Régénérer"), this);
    regenerer_->setObjectName(QStringLiteral("regenerer"));
    regenerer_->setAutoDefault(false);
    copierBouton_ = new QPushButton(QStringLiteral("Copier"), this);
    copierBouton_->setObjectName(QStringLiteral("copier"));
    copierBouton_->setAutoDefault(false);
    copierBouton_->setToolTip(QStringLiteral("Le presse-papier est vidé au bout d'une minute."));
    principal_ = new QPushButton(this);
    principal_->setObjectName(QStringLiteral("actionPrincipale"));
    // Return runs this button. Its text, tooltip and enabled state depend on the purpose and are
    // set by sync().
    principal_->setDefault(true);
    buttons->addWidget(regenerer_);
    buttons->addStretch();
    buttons->addWidget(copierBouton_);
    buttons->addWidget(principal_);
    return buttons;
}

// User actions write the model; the model's changes redraw.
void PasswordGeneratorView::brancher() {
    // clicked comes from the user and not from setChecked(), so sync() can set the buttons and
    // check boxes without writing back to the model.
    connect(caracteres_, &QAbstractButton::clicked, this,
            [this] { modele_.setKind(PasswordGeneratorKind::characters); });
    connect(mots_, &QAbstractButton::clicked, this,
            [this] { modele_.setKind(PasswordGeneratorKind::words); });
    // valueChanged also fires when the program sets the box, which is why sync() blocks the
    // signals of both spin boxes.
    connect(longueur_, &QSpinBox::valueChanged, this, [this](int v) { modele_.setLength(v); });
    connect(nombreDeMots_, &QSpinBox::valueChanged, this, [this](int v) { modele_.setWordCount(v); });
    connect(symbole_, &QCheckBox::clicked, this, [this](bool on) { modele_.setIncludesSymbol(on); });
    connect(groupes_, &QCheckBox::clicked, this, [this](bool on) { modele_.setGroupsOfFour(on); });
    connect(majuscules_, &QCheckBox::clicked, this, [this](bool on) { modele_.setCapitalizes(on); });
    connect(chiffre_, &QCheckBox::clicked, this, [this](bool on) { modele_.setAppendsDigit(on); });
    connect(licence_, &QPushButton::clicked, this, &PasswordGeneratorView::showLicence);
    connect(regenerer_, &QPushButton::clicked, this, &PasswordGeneratorView::regenerate);
    connect(copierBouton_, &QPushButton::clicked, this, &PasswordGeneratorView::copier);
    connect(principal_, &QPushButton::clicked, this, &PasswordGeneratorView::performPrimaryAction);

    // Slots run in the order they were connected, so the kind is stored before the loop's
    // connection for the same signal draws a new value.
    connect(&modele_, &PasswordGeneratorModel::kindChanged, this, &PasswordGeneratorView::rememberKind);
    for (auto changed :
         {&PasswordGeneratorModel::kindChanged, &PasswordGeneratorModel::lengthChanged,
          &PasswordGeneratorModel::includesSymbolChanged, &PasswordGeneratorModel::groupsOfFourChanged,
          &PasswordGeneratorModel::wordCountChanged, &PasswordGeneratorModel::capitalizesChanged,
          &PasswordGeneratorModel::appendsDigitChanged}) {
        connect(&modele_, changed, this, &PasswordGeneratorView::settingsMayHaveChanged);
    }
    connect(&modele_, &PasswordGeneratorModel::valueChanged, this, &PasswordGeneratorView::sync);
    connect(&modele_, &PasswordGeneratorModel::errorMessageChanged, this, &PasswordGeneratorView::sync);
    connect(&session_, &VaultSession::isUnlockedChanged, this, &PasswordGeneratorView::closeWhenLocked);
    // A draft that appears or goes away changes whether the primary button can be used while
    // composing.
    connect(&session_, &VaultSession::brouillonChanged, this, &PasswordGeneratorView::sync);
}

// The child widgets still exist in the destructor's body, so the text shown can be cleared before
// the base class deletes them.
PasswordGeneratorView::~PasswordGeneratorView() { valeur_->clear(); }

// Keeps the current value and options: only what depends on the purpose, the primary button, is
// drawn differently.
void PasswordGeneratorView::setPurpose(PasswordGeneratorPurpose purpose) {
    purpose_ = purpose;
    sync();
}

void PasswordGeneratorView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimised window is
    // restored. It must not replace a value the user may be about to use.
    if (!event->spontaneous()) restoreKindAndGenerate();
}

void PasswordGeneratorView::closeEvent(QCloseEvent* event) {
    // The value does not outlive the window.
    modele_.setValue({});
    QDialog::closeEvent(event);
}

void PasswordGeneratorView::restoreKindAndGenerate() {
    const std::string retenu = passwordGeneratorKind::genreRetenu(session_.preferences());
    // Text other than "words", an empty one included, selects characters.
    modele_.setKind(retenu == "words" ? PasswordGeneratorKind::words : PasswordGeneratorKind::characters);
    // Asked for here because setKind() alone may draw nothing: when the remembered kind is already
    // set, the settings compare equal in settingsMayHaveChanged().
    regenerate();
}

// Runs on any change of kind, including the one restoreKindAndGenerate() makes, which then stores
// the kind it has just read.
void PasswordGeneratorView::rememberKind() {
    passwordGeneratorKind::retenirLeGenre(session_.preferences(), modele_.kind());
}

void PasswordGeneratorView::settingsMayHaveChanged() {
    const PasswordGeneratorSettings now = modele_.settings();
    // Redraws before the comparison, so labels, check boxes and entropy follow the model even when
    // no new value is drawn.
    sync();
    if (now == lastSettings_) return;
    // Saved before drawing, so a further signal that brings the same settings stops at the
    // comparison and one change costs one draw.
    lastSettings_ = now;
    regenerate();
}

void PasswordGeneratorView::regenerate() {
    // An earlier failure's message goes first, so it cannot stand beside a value drawn
    // successfully.
    modele_.setErrorMessage(std::nullopt);
    try {
        if (modele_.kind() == PasswordGeneratorKind::words) {
            modele_.setValue(PassphraseGenerator::generate(modele_.passphraseOptions(), session_.random()));
        } else {
            modele_.setValue(PasswordGenerator::generate(modele_.characterOptions(), session_.random()));
        }
    } catch (...) {
        // A failed draw leaves no old value behind: the empty one makes sync() disable both
        // copying and the primary action, and the message says why.
        modele_.setValue({});
        modele_.setErrorMessage(messages::message(std::current_exception()));
    }
}

void PasswordGeneratorView::copier() {
    // Works on its own copy of the text, so a change in the model during the call cannot alter it.
    // The window stays open, unlike after the primary action.
    const std::string value = modele_.value();
    clipboard_.copy(value);
}

void PasswordGeneratorView::performPrimaryAction() {
    // With a locked session nothing is handed on, neither to the draft nor to the clipboard, yet
    // the window still closes.
    if (session_.isUnlocked()) {
        const std::string value = modele_.value();
        if (purpose_ == PasswordGeneratorPurpose::composePassword) {
            drafts::composerLeMotDePasse(session_, value);
        } else {
            clipboard_.copy(value);
        }
    }
    // Comes last, as it empties the model and closes the window.
    clearAndClose();
}

void PasswordGeneratorView::closeWhenLocked() {
    // The signal reports both directions, and an unlocking must leave the window as it is.
    if (!session_.isUnlocked()) clearAndClose();
}

void PasswordGeneratorView::clearAndClose() {
    // Emptied before the callback, so the value is gone from the model and from the box whatever
    // onClose_ does. Nothing uses the view after the callback, and an empty callback is skipped.
    modele_.setValue({});
    modele_.setErrorMessage(std::nullopt);
    if (onClose_) onClose_();
}

void PasswordGeneratorView::showLicence() {
    // One popup at a time. It deletes itself on closing, which resets this QPointer to null, so
    // the next click opens a new one.
    if (licenceVisible_) return;
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("popoverDeLaLicence"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto* popupLayout = new QVBoxLayout(popup);
    popupLayout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QPlainTextEdit(qt(FrenchWordList::licence()), popup);
    text->setObjectName(QStringLiteral("texteDeLaLicence"));
    text->setReadOnly(true);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text->document()->setDocumentMargin(12);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    popupLayout->addWidget(text);
    popup->setFixedSize(520, 300);
    // A popup is a window of its own and is placed in screen coordinates: here its top left corner
    // meets the button's bottom left one.
    popup->move(licence_->mapToGlobal(QPoint(0, licence_->height())));
    licenceVisible_ = popup;
    popup->show();
}

// Redraws everything from the model, the purpose and the session. It runs inside their change
// signals, so it must not write to the model, or it would call itself again.
void PasswordGeneratorView::sync() {
    const bool words = modele_.kind() == PasswordGeneratorKind::words;
    // The checked button of an exclusive group ignores setChecked(false). Going from characters to
    // words, this line does nothing and the next one unchecks this segment by checking the other.
    // The other way round, this line does the work.
    caracteres_->setChecked(!words);
    mots_->setChecked(words);
    optionsCaracteres_->setVisible(!words);
    optionsMots_->setVisible(words);
    {
        // Without the blockers, setting one box would write to the model halfway through the
        // redraw and set off another. They end with this block.
        const QSignalBlocker a(longueur_), b(nombreDeMots_);
        longueur_->setValue(modele_.length());
        nombreDeMots_->setValue(modele_.wordCount());
    }
    longueurLabel_->setText(QStringLiteral("Longueur : ") + QString::number(modele_.length()));
    nombreDeMotsLabel_->setText(QStringLiteral("Nombre de mots : ") + QString::number(modele_.wordCount()));
    symbole_->setChecked(modele_.includesSymbol());
    groupes_->setChecked(modele_.groupsOfFour());
    majuscules_->setChecked(modele_.capitalizes());
    chiffre_->setChecked(modele_.appendsDigit());

    // Computed from the options and not from the value, so it is also right while there is no
    // value.
    const double bits = words ? PassphraseGenerator::entropyBits(modele_.passphraseOptions())
                              : PasswordGenerator::entropyBits(modele_.characterOptions());
    // Rounded to the nearest whole number, halves away from zero: 77.4 shows 77 and 77.5 shows 78.
    entropie_->setText(QString::number(std::lround(bits)) + QStringLiteral(" bits d'entropie"));

    // A single space keeps the box's height while there is no value.
    valeur_->setPlainText(modele_.value().empty() ? QStringLiteral(" ") : qt(modele_.value()));
    // The text must be laid out at its real width before its height is read below. A viewport with
    // no width yet counts as 380, the box's fixed width.
    valeur_->document()->setTextWidth(valeur_->viewport()->width() > 0 ? valeur_->viewport()->width() : 380);
    // Rounded up with two pixels to spare, so the last line is not cut: a height of 43.2 gives 44
    // + 2 = 46.
    valeur_->setFixedHeight(static_cast<int>(std::ceil(valeur_->document()->size().height())) + 2);

    views::showMessage(erreur_, modele_.errorMessage());

    const bool compose = purpose_ == PasswordGeneratorPurpose::composePassword;
    const bool hasValue = !modele_.value().empty();
    copierBouton_->setEnabled(hasValue);
    principal_->setText(compose ? QStringLiteral("Mettre dans la fiche")
                                : QStringLiteral("Copier et fermer"));
    principal_->setToolTip(
        compose ? QStringLiteral("La valeur ira dans le champ mot de passe de la fiche, masquée.")
                : QStringLiteral("Le presse-papier est vidé au bout d'une minute."));
    // Composing needs a value and an open draft to receive it; copying needs the value alone. With
    // a value but no draft, composing leaves this button disabled while "Copier" still works.
    principal_->setEnabled(hasValue && (!compose || session_.brouillon() != nullptr));
}

}  // namespace tirelo
