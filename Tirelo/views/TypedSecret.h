#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <string>

#include "TireloCore/base/Bytes.h"

class QMimeData;

namespace tirelo {
class SecretClipboard;
}

// Where typed secrets live in the widgets and where they are wiped: the secret fields, the free
// text of the entry editor, and the readers that take their text out without leaving a copy.
// None of them ever puts its text in the desktop's primary selection, which any program may read
// and no clearing of ours would reach once another program took it. What the user copies or cuts
// out of them (the keys, the menu) goes through the program's secret clipboard only: marked for
// clipboard managers, cleared after its delay. A field given no secret clipboard copies nothing.
namespace tirelo::views {

// A field for a typed secret: what it held is overwritten when it goes, and its text is read only
// through typedSecret(). `echo` true shows the text (a recovery code).
class SecretLineEdit;
SecretLineEdit* secureField(const QString& objectName, const QString& placeholder, QWidget* parent,
                            bool echo = false);
// The field's text as UTF-8 in a wiped buffer, made without any other copy of it.
SecureBytes typedSecret(const QLineEdit* field);
// The text as UTF-8, made without any intermediate copy; the caller wipes what it gets.
std::string utf8Once(const QString& text);
// Overwrites the text's buffer where it lies (shared with the field it came from, so the field's
// own copy too), then empties it.
void wipe(QString& text);
// Overwrites the field's text where it lies, then empties the field.
void wipeField(QLineEdit* field);

// A line edit for a secret: nothing selected in it stays in the primary selection, what is copied
// out of it while shown goes through the secret clipboard, and its text is overwritten when it goes.
class SecretLineEdit final : public QLineEdit {
    Q_OBJECT
public:
    explicit SecretLineEdit(QWidget* parent = nullptr);
    ~SecretLineEdit() override;

    void setSecretClipboard(SecretClipboard* presse);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void retirerDeLaSelection();
    // Copies the selection through the secret clipboard (a shown text only), then removes it
    // when `cut`.
    void copierLaSelection(bool cut);

    QPointer<SecretClipboard> presse_;
};

// A plain multi-line text edit for a text that holds secrets (the editor's free text). Selecting
// never reaches the primary selection; copying and cutting go through the secret clipboard;
// dragging still works. wipe() empties it, undo history included, overwriting the copies of its
// text that the program makes; those inside Qt's own document are freed by Qt as they are.
class SecretTextEdit final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit SecretTextEdit(QWidget* parent = nullptr);
    ~SecretTextEdit() override;

    // The text as UTF-8, with no other copy of it left behind; the caller wipes it.
    std::string typedText() const;
    // Whether the field holds exactly `text` (UTF-8), compared without leaving a copy behind.
    bool holds(const std::string& text) const;
    // Replaces the text, leaving no copy of the new one behind.
    void setTypedText(const std::string& text);
    // Empties the field and its undo history.
    void wipe();

    void setSecretClipboard(SecretClipboard* presse);

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void retirerDeLaSelection();
    // Copies the selection through the secret clipboard, then removes it when `cut`.
    void copierLaSelection(bool cut);

    // Set while Qt handles an event after which it copies the selection to the primary selection.
    bool selecting_ = false;
    mutable QPointer<QMimeData> made_;
    QPointer<SecretClipboard> presse_;
};

}  // namespace tirelo::views
