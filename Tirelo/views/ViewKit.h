#pragma once

#include <QIcon>
#include <QLabel>
#include <QString>
#include <string>
#include <string_view>

class QAbstractButton;
class QAction;
class QMessageBox;
class QWidget;

namespace tirelo::views {

// The session's UTF-8 text as Qt text, and back.
QString qt(std::string_view text);
std::string utf8(const QString& text);

// The icon of a symbol: the desktop theme's icon of the matching freedesktop name, else the
// bundled drawing.
QIcon symbolIcon(const QString& symbol);
// Sets the symbol's icon and keeps its name in the "symbol" property (tests read it: offscreen
// has no icon theme).
void setSymbol(QAbstractButton* button, const QString& symbol);
void setSymbol(QLabel* label, const QString& symbol, int size);

// A text label that draws the image of its "symbol" property before its first line, as labels
// with an image do (the property alone, set or cleared at any time, decides); without one it is a
// plain label.
class SymbolLabel : public QLabel {
public:
    explicit SymbolLabel(QWidget* parent = nullptr);
    explicit SymbolLabel(const QString& text, QWidget* parent = nullptr);
    // What is drawn; null without a symbol.
    const QIcon& image() const { return image_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void followSymbol();
    int imageSide() const;

    QIcon image_;
};

// One line of plain text cut at its end with "…" to the width it is given; it asks for its whole
// width but never needs more than none (size policy Ignored until the caller says otherwise).
class LigneTronquee : public QLabel {
public:
    explicit LigneTronquee(const QString& text, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// From now on, a button without a text of its own (an icon) is named for screen readers by its
// help text, whenever that changes. Safe to call more than once.
void nommerLesBoutonsParLeurAide();

// A text for a button or menu item: "&" doubled, so that it shows and makes no shortcut.
QString actionText(const QString& text);
// A label that never reads its text as markup.
QLabel* plainLabel(const QString& text, QWidget* parent);

// The width a small dialog needs for the desktop to show its whole title, " — Tirelo" included,
// beside the title bar's own buttons; and that width made the dialog's minimum (a message box
// through its layout, which sizes it otherwise). Call it once the dialog has its layout.
int largeurPourLeTitre(const QString& title);
void laisserLaPlaceDuTitre(QWidget* dialog);

// A window-modal alert, not yet open: the title, repeated as its text, and the message below,
// both plain text. The caller adds the buttons, then calls open().
QMessageBox* alerte(QWidget* parent, const QString& objectName, const QString& title, const QString& message);

}  // namespace tirelo::views
