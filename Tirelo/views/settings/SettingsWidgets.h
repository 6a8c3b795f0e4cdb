#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <string_view>

class QLabel;
class QPushButton;
class QWidget;

namespace tirelo::settings {

// The panes' warning and success colours.
inline const QColor orange(0xd9, 0x7a, 0x00);
inline const QColor green(0x1f, 0x8b, 0x24);

QString q(std::string_view text);
// A word-wrapped plain-text label that draws the image of its "symbol" property.
QLabel* plain(const QString& objectName, QWidget* parent);
void colour(QLabel* label, const QColor& colour);
// One point smaller than `base`.
QFont callout(const QFont& base);
// A callout-sized label with the image of its symbol.
QLabel* calloutLabel(const QString& objectName, const QString& text, const QString& symbol, QWidget* parent);
// A button that never becomes the default one.
QPushButton* button(const QString& objectName, const QString& text, QWidget* parent);
void selectable(QLabel* label);

}  // namespace tirelo::settings
