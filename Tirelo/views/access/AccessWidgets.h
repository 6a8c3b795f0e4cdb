#pragma once

#include <QString>
#include <string>
#include <vector>

#include "TireloCore/base/Bytes.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace tirelo {

class VaultSession;

namespace access {

// Eight bullets: what a view that holds a password or a code shows of it when described.
inline constexpr const char* mask = "••••••••";

// Plain-text labels: a message or a code is never read as markup. A "symbol" property set on
// them draws its image before the text.
QLabel* title(const QString& text, double pointSize, QWidget* parent);
QLabel* secondary(const QString& text, QWidget* parent);
// The session's message in red; hidden while there is none.
QLabel* errorLine(VaultSession& session, QWidget* parent);
// A field for a typed secret: what it held is overwritten when it goes, and its text is read only
// through typedSecret(). `echo` false shows the text (a recovery code).
QLineEdit* secureField(const QString& objectName, const QString& placeholder, QWidget* parent,
                       bool echo = false);
// The field's text as UTF-8 in a wiped buffer, made without any other copy of it.
SecureBytes typedSecret(const QLineEdit* field);
// Overwrites the text's buffer where it lies (shared with the field it came from, so the field's
// own copy too), then empties it.
void wipe(QString& text);
// Overwrites the field's text where it lies, then empties the field.
void wipeField(QLineEdit* field);

// The busy state of a form while its work runs off the event loop: the button shows `busyText`,
// an indeterminate bar appears, and the form's fields and buttons are disabled.
class BusyState {
public:
    BusyState(QPushButton* button, QString busyText, QProgressBar* bar, std::vector<QWidget*> disabled);
    void start();
    void stop();
    bool busy() const { return busy_; }

private:
    QPushButton* button_;
    QString idleText_;
    QString busyText_;
    QProgressBar* bar_;
    std::vector<QWidget*> disabled_;
    bool busy_ = false;
};
// The indeterminate bar of a busy form ("enCours"), hidden until it is busy.
QProgressBar* busyBar(QWidget* parent);
// A flat button that looks like a link.
QPushButton* linkButton(const QString& objectName, const QString& text, QWidget* parent);

}  // namespace access
}  // namespace tirelo
