/*
 * Builds the small widgets of the access screens and handles the text of their secret fields.
 * Labels, fields and buttons come from factory functions that return them owned by the given
 * parent. The secret functions all rely on QString's implicit sharing: a copy taken from a field
 * points at the field's own buffer, so overwriting that copy in place overwrites the field's text
 * too. BusyState switches a form between its idle and working looks through pointers it does not
 * own.
 */
#include "Tirelo/views/access/AccessWidgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringEncoder>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/views/ViewKit.h"

namespace tirelo::access {

QLabel* title(const QString& text, double pointSize, QWidget* parent) {
    auto* label = new views::SymbolLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QLabel* secondary(const QString& text, QWidget* parent) {
    auto* label = new views::SymbolLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* errorLine(VaultSession& session, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("errorMessage"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(palette);
    auto update = [label, &session] {
        const auto& message = session.errorMessage();
        label->setText(message ? QString::fromStdString(*message) : QString());
        label->setVisible(message.has_value());
    };
    // The label is the connection's context, so the update stops with the label; the session, held
    // by reference, must outlive it.
    QObject::connect(&session, &VaultSession::errorMessageChanged, label, update);
    update();
    return label;
}

namespace {

// Zeroes the characters where they lie, without detaching: every QString sharing the buffer,
// the field's own text included, sees zeros. Static text (never a typed one) is left alone.
void zeroInPlace(QString& text) {
    // Goes through data_ptr() because QString's own non-const data() would detach first and zero a
    // fresh copy, leaving the shared characters as they were. Static text has no header, hence a
    // null d_ptr().
    QString::DataPointer& d = text.data_ptr();
    if (d.d_ptr() && d.size) tirelo::wipe(d.data(), static_cast<std::size_t>(d.size) * sizeof(char16_t));
}

class SecretField final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    ~SecretField() override {
        // Runs before the QLineEdit part is destroyed, while its text can still be reached.
        QString text = QLineEdit::text();
        zeroInPlace(text);
    }
};

}  // namespace

// With `echo` true the typed text stays visible; with false, the default, the field shows password
// characters.
QLineEdit* secureField(const QString& objectName, const QString& placeholder, QWidget* parent, bool echo) {
    auto* field = new SecretField(parent);
    field->setObjectName(objectName);
    if (!echo) field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(placeholder);
    // The placeholder is the field's only visible name where no label stands beside it.
    if (!placeholder.isEmpty()) field->setAccessibleName(placeholder);
    return field;
}

SecureBytes typedSecret(const QLineEdit* field) {
    const QString text = field->text();  // shares the field's buffer: no copy
    QStringEncoder encoder(QStringEncoder::Utf8);
    // requiredSpace() is an upper bound, so the text is encoded into this roomy buffer and then
    // copied at its exact length: "clé" has three UTF-16 units but four bytes.
    SecureBytes room(static_cast<std::size_t>(encoder.requiredSpace(text.size())));
    char* begin = reinterpret_cast<char*>(room.data());
    char* end = encoder.appendToBuffer(begin, text);
    return SecureBytes(std::span<const std::uint8_t>(room.data(), static_cast<std::size_t>(end - begin)));
}

void wipe(QString& text) {
    zeroInPlace(text);
    text = QString();
}

void wipeField(QLineEdit* field) {
    // Taken before clear(): afterwards the field would hand back an empty text and there would be
    // nothing left to overwrite.
    QString text = field->text();
    wipe(text);
    field->clear();
}

// The idle text is read here once, so the button must already have it. The button and the bar may
// be null, the widgets of `disabled` may not.
BusyState::BusyState(QPushButton* button, QString busyText, QProgressBar* bar, std::vector<QWidget*> disabled)
    : button_(button),
      idleText_(button ? button->text() : QString()),
      busyText_(std::move(busyText)),
      bar_(bar),
      disabled_(std::move(disabled)) {}

void BusyState::start() {
    busy_ = true;
    if (button_ && !busyText_.isEmpty()) button_->setText(busyText_);
    if (bar_) bar_->setVisible(true);
    for (QWidget* widget : disabled_) widget->setEnabled(false);
}

void BusyState::stop() {
    busy_ = false;
    if (button_ && !busyText_.isEmpty()) button_->setText(idleText_);
    if (bar_) bar_->setVisible(false);
    // Enables every listed widget, even one that was already disabled before start().
    for (QWidget* widget : disabled_) widget->setEnabled(true);
}

QProgressBar* busyBar(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("enCours"));
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setVisible(false);
    return bar;
}

QPushButton* linkButton(const QString& objectName, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
    button->setPalette(palette);
    return button;
}

}  // namespace tirelo::access
