/*
 * Builds the labels, password field and link-like button of the access views, each handed to the
 * parent widget, which deletes it. Apart from the error line, they are set up once and keep no tie
 * to the session. The error line follows the session's message through a signal, so the session
 * must outlive it.
 */
#include "Tirelo/shell/AccessWidgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Tirelo/session/VaultSession.h"

namespace tirelo::access {

QLabel* title(const QString& text, double pointSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    // Starting from the label's own font keeps its family; only size and weight change.
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QLabel* secondary(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // A palette role, not a fixed colour, so the text follows a change of theme.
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
    // The label is the connection's context: once it is deleted, the lambda that captured it no
    // longer runs.
    QObject::connect(&session, &VaultSession::errorMessageChanged, label, update);
    // The signal tells only of changes, so a message already set needs this first call.
    update();
    return label;
}

QLineEdit* secureField(const QString& objectName, const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    // In this mode Qt also disables copy and cut from the field.
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(placeholder);
    return field;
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
