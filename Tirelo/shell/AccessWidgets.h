#pragma once

#include <QString>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tirelo {

class VaultSession;

namespace access {

// Eight bullets: what a view that holds a password or a code shows of it when described.
inline constexpr const char* mask = "••••••••";

// Plain-text labels: a message or a code is never read as markup.
QLabel* title(const QString& text, double pointSize, QWidget* parent);
QLabel* secondary(const QString& text, QWidget* parent);
// The session's message in red; hidden while there is none.
QLabel* errorLine(VaultSession& session, QWidget* parent);
QLineEdit* secureField(const QString& objectName, const QString& placeholder, QWidget* parent);
// A flat button that looks like a link.
QPushButton* linkButton(const QString& objectName, const QString& text, QWidget* parent);

}  // namespace access
}  // namespace tirelo
