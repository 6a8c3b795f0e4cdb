#include "Tirelo/views/TypedSecret.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStringEncoder>
#include <QTextCursor>
#include <QTextDocument>
#include <functional>
#include <optional>

#include "Tirelo/services/SecretClipboard.h"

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

// The key of a hand copy: copying, or cutting.
std::optional<bool> handCopy(const QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) return false;
    if (event->matches(QKeySequence::Cut)) return true;
    return std::nullopt;
}

// The field's standard menu with its "Copier" and "Couper" running `copy` instead of Qt's own
// copy, which would put the text on the clipboard unmarked and for good. `which` tells the two
// apart (true: cutting); both then carry the object names that Qt gives them in a text edit.
void showMenu(QMenu* menu, const QPoint& at, const std::function<std::optional<bool>(QAction*)>& which,
              const std::function<void(bool)>& copy) {
    if (!menu) return;
    menu->setObjectName(QStringLiteral("menuDuChamp"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction* action : menu->actions()) {
        const std::optional<bool> cut = which(action);
        if (!cut) continue;
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        action->setObjectName(*cut ? QStringLiteral("edit-cut") : QStringLiteral("edit-copy"));
        QObject::connect(action, &QAction::triggered, menu, [copy, cut = *cut] { copy(cut); });
    }
    menu->popup(at);
}

std::optional<bool> byName(const QAction* action) {
    if (action->objectName() == QLatin1String("edit-cut")) return true;
    if (action->objectName() == QLatin1String("edit-copy")) return false;
    return std::nullopt;
}

// Hands `text` (the field's own copy of its selection) to the secret clipboard through one
// UTF-8 buffer; both are overwritten after.
void copyThrough(SecretClipboard& presse, QString& text) {
    if (!text.isEmpty()) {
        std::string utf8 = utf8Once(text);
        presse.copy(utf8);
        tirelo::wipe(utf8);
    }
    zeroOwnCopy(text);
}

}  // namespace

SecretLineEdit* secureField(const QString& objectName, const QString& placeholder, QWidget* parent,
                            bool echo) {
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

void SecretLineEdit::setSecretClipboard(SecretClipboard* presse) { presse_ = presse; }

void SecretLineEdit::keyPressEvent(QKeyEvent* event) {
    // Masked, Qt copies nothing (and cutting deletes): its own handling stays.
    if (const std::optional<bool> cut = handCopy(event); cut && echoMode() == QLineEdit::Normal) {
        copierLaSelection(*cut);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SecretLineEdit::contextMenuEvent(QContextMenuEvent* event) {
    // A line edit's actions have no names in every Qt version: each is known by its slot.
    const auto which = [this](QAction* action) -> std::optional<bool> {
        const auto runs = [&](const char* slot, auto member) {
            bool found = disconnect(action, &QAction::triggered, this, member);
            for (const char* signal : {SIGNAL(triggered()), SIGNAL(triggered(bool))})
                found = disconnect(action, signal, this, slot) || found;
            return found;
        };
        if (runs(SLOT(cut()), &QLineEdit::cut)) return true;
        if (runs(SLOT(copy()), &QLineEdit::copy)) return false;
        return byName(action);
    };
    showMenu(createStandardContextMenu(), event->globalPos(), which,
             [this](bool cut) { copierLaSelection(cut); });
    event->accept();
}

void SecretLineEdit::copierLaSelection(bool cut) {
    if (!presse_ || !hasSelectedText() || echoMode() != QLineEdit::Normal) return;
    QString selected = selectedText();  // the field's own buffer when all of it is selected
    copyThrough(*presse_, selected);
    if (cut && !isReadOnly()) del();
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

namespace {

// The selected text as plain text, line breaks as they are typed; a copy of its own.
QString plainSelection(const QTextCursor& cursor) {
    QString selected = cursor.selectedText();
    for (QChar& c : selected)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = QLatin1Char('\n');
    return selected;
}

}  // namespace

void SecretTextEdit::setSecretClipboard(SecretClipboard* presse) { presse_ = presse; }

void SecretTextEdit::copierLaSelection(bool cut) {
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection() || !presse_) return;
    QString selected = plainSelection(cursor);
    copyThrough(*presse_, selected);
    if (cut && !isReadOnly()) cursor.removeSelectedText();
}

void SecretTextEdit::contextMenuEvent(QContextMenuEvent* event) {
    showMenu(createStandardContextMenu(), event->globalPos(), byName,
             [this](bool cut) { copierLaSelection(cut); });
    event->accept();
}

QMimeData* SecretTextEdit::createMimeDataFromSelection() const {
    // Asked for the primary selection: nothing, which leaves it as it was.
    if (selecting_) return nullptr;
    // A drag: the plain text, with no rich copy of the document behind it.
    auto* data = new QMimeData;
    data->setText(plainSelection(textCursor()));
    made_ = data;
    return data;
}

void SecretTextEdit::keyPressEvent(QKeyEvent* event) {
    if (const std::optional<bool> cut = handCopy(event)) {
        copierLaSelection(*cut);
        event->accept();
        return;
    }
    selecting_ = true;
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
