/*
 * Builds the labels and buttons the settings panes share, each named and owned by its `parent`;
 * calloutLabel adds a smaller font and an optional symbol to what plain makes.
 */
#include "Tirelo/views/settings/SettingsWidgets.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <algorithm>

#include "Tirelo/views/ViewKit.h"

namespace tirelo::settings {

QString q(std::string_view text) {
    // The length goes along because a string_view need not end in a zero byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* plain(const QString& objectName, QWidget* parent) {
    auto* label = new views::SymbolLabel(parent);
    label->setObjectName(objectName);
    // Otherwise Qt guesses the format, and text that looks like markup would be rendered instead
    // of shown as it is.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

void colour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QFont callout(const QFont& base) {
    QFont font = base;
    // 13 points give 12; the floor of 1 keeps the size positive, as Qt requires.
    font.setPointSizeF(std::max(1.0, base.pointSizeF() - 1));
    return font;
}

QLabel* calloutLabel(const QString& objectName, const QString& text, const QString& symbol, QWidget* parent) {
    QLabel* label = plain(objectName, parent);
    label->setText(text);
    label->setFont(callout(label->font()));
    if (!symbol.isEmpty()) label->setProperty("symbol", symbol);
    return label;
}

QPushButton* button(const QString& objectName, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setAutoDefault(false);
    return b;
}

void selectable(QLabel* label) { label->setTextInteractionFlags(Qt::TextSelectableByMouse); }

}  // namespace tirelo::settings
