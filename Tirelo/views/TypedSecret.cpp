#include "Tirelo/views/TypedSecret.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QStringEncoder>
#include <QTextCursor>
#include <QTextDocument>

namespace tirelo::views {

namespace {

// Zeroes the characters where they lie, without detaching: every QString sharing the buffer,
// the field's own text included, sees zeros. Static text (never a typed one) is left alone.
void zeroInPlace(QString& text) {
    QString::DataPointer& d = text.data_ptr();
    if (d.d_ptr() && d.size) tirelo::wipe(d.data(), static_cast<std::size_t>(d.size) * sizeof(char16_t));
}

// Zeroes the characters of a copy of our own; a buffer that something else took as it was (a
// document given its first text) stays as it is.
void zeroOwnCopy(QString& text) {
    if (!text.data_ptr().isShared()) zeroInPlace(text);
}

// Takes back from the primary selection what `ours` says came from this field; `wipeHeld` when
// the text it holds is a copy that only the selection shares.
template <class Ours>
void takeBackSelection(Ours ours, bool wipeHeld) {
    QClipboard* presse = QGuiApplication::clipboard();
    if (!presse->supportsSelection() || !presse->ownsSelection()) return;
    const QMimeData* data = presse->mimeData(QClipboard::Selection);
    if (!data || !ours(data)) return;
    if (wipeHeld) {
        QString held = data->text();  // shares the selection's own copy
        zeroInPlace(held);
    }
    presse->clear(QClipboard::Selection);
}

}  // namespace

QLineEdit* secureField(const QString& objectName, const QString& placeholder, QWidget* parent, bool echo) {
    auto* field = new SecretLineEdit(parent);
    // Unlike the editor's password, these fields keep their menu (pasting) and their drag.
    field->setContextMenuPolicy(Qt::DefaultContextMenu);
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
    SecureBytes room(static_cast<std::size_t>(encoder.requiredSpace(text.size())));
    char* begin = reinterpret_cast<char*>(room.data());
    char* end = encoder.appendToBuffer(begin, text);
    return SecureBytes(std::span<const std::uint8_t>(room.data(), static_cast<std::size_t>(end - begin)));
}

std::string utf8Once(const QString& text) {
    QStringEncoder encoder(QStringEncoder::Utf8);
    std::string out(static_cast<std::size_t>(encoder.requiredSpace(text.size())), '\0');
    char* end = encoder.appendToBuffer(out.data(), text);
    out.resize(static_cast<std::size_t>(end - out.data()));  // shrinks in place
    return out;
}

void wipe(QString& text) {
    zeroInPlace(text);
    text = QString();
}

void wipeField(QLineEdit* field) {
    QString text = field->text();
    wipe(text);
    field->clear();
}

// --- One line ----------------------------------------------------------------------------------

SecretLineEdit::SecretLineEdit(QWidget* parent) : QLineEdit(parent) {
    setDragEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    // Whatever path put the text there (mouse, keyboard, double click), it is taken back at once,
    // before the event loop can answer another program's request.
    connect(QGuiApplication::clipboard(), &QClipboard::selectionChanged, this,
            &SecretLineEdit::retirerDeLaSelection);
}

SecretLineEdit::~SecretLineEdit() {
    QString text = QLineEdit::text();
    zeroInPlace(text);
}

void SecretLineEdit::mouseReleaseEvent(QMouseEvent* event) {
    // The base class copies the selection to the primary selection on release.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void SecretLineEdit::retirerDeLaSelection() {
    if (!hasSelectedText()) return;
    takeBackSelection(
        [this](const QMimeData* data) {
            QString selected = selectedText();
            QString held = data->text();
            const bool same = held == selected;
            zeroOwnCopy(selected);
            return same;
        },
        false);  // the line's copy may share the field's own text
}

// --- The free text -----------------------------------------------------------------------------

SecretTextEdit::SecretTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
    connect(QGuiApplication::clipboard(), &QClipboard::selectionChanged, this,
            &SecretTextEdit::retirerDeLaSelection);
}

SecretTextEdit::~SecretTextEdit() { wipe(); }

std::string SecretTextEdit::typedText() const {
    QString text = toPlainText();  // a copy of its own
    std::string out = utf8Once(text);
    zeroOwnCopy(text);
    return out;
}

bool SecretTextEdit::holds(const std::string& text) const {
    QString mine = toPlainText();
    QString theirs = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const bool same = mine == theirs;
    zeroOwnCopy(mine);
    zeroOwnCopy(theirs);
    return same;
}

void SecretTextEdit::setTypedText(const std::string& text) {
    QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    setPlainText(value);
    zeroOwnCopy(value);
}

void SecretTextEdit::wipe() {
    const bool blocked = blockSignals(true);
    document()->clear();
    document()->clearUndoRedoStacks();
    blockSignals(blocked);
}

QMimeData* SecretTextEdit::createMimeDataFromSelection() const {
    // Asked for the primary selection: nothing, which leaves it as it was.
    if (selecting_) return nullptr;
    // Copy, cut and drag: the plain text, with no rich copy of the document behind it.
    QString selected = textCursor().selectedText();
    selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    auto* data = new QMimeData;
    data->setText(selected);
    made_ = data;
    return data;
}

void SecretTextEdit::keyPressEvent(QKeyEvent* event) {
    const bool copying = event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut);
    selecting_ = !copying;
    QPlainTextEdit::keyPressEvent(event);
    selecting_ = false;
}

void SecretTextEdit::mousePressEvent(QMouseEvent* event) {
    selecting_ = true;  // a triple click selects the line
    QPlainTextEdit::mousePressEvent(event);
    selecting_ = false;
}

void SecretTextEdit::mouseReleaseEvent(QMouseEvent* event) {
    selecting_ = true;
    QPlainTextEdit::mouseReleaseEvent(event);
    selecting_ = false;
}

void SecretTextEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    selecting_ = true;
    QPlainTextEdit::mouseDoubleClickEvent(event);
    selecting_ = false;
}

void SecretTextEdit::retirerDeLaSelection() {
    // Any other path that would still put this field's text there.
    if (!made_) return;
    takeBackSelection([this](const QMimeData* data) { return data == made_.data(); }, true);
}

}  // namespace tirelo::views
