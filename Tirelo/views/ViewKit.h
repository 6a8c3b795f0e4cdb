#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tirelo/views/TypedSecret.h"  // the secret fields, once declared here
#include "TireloCore/base/Bytes.h"

class QAbstractButton;
class QAction;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QToolButton;
class QWidget;

// What every window and pane of the program builds with: icons, labels, buttons, the message
// lines and banner and the busy state of a form; the secret fields come with it from
// TypedSecret.h.
namespace tirelo {

class VaultSession;
class WorkProgressBar;

namespace views {

// The session's UTF-8 text as Qt text, and back.
QString qt(std::string_view text);
std::string utf8(const QString& text);

// The status colours of texts: a message, a warning, a success.
inline const QColor errorRed{0xc0, 0x1c, 0x28};
inline const QColor warningOrange{0xd9, 0x7a, 0x00};
inline const QColor successGreen{0x1f, 0x8b, 0x24};
void setTextColour(QWidget* widget, const QColor& colour);
// The widget's own text colour at `opacity`.
void dimText(QWidget* widget, double opacity);
// The font at `factor` times its size (a font sized in pixels stays as it is).
QFont scaledFont(const QFont& base, double factor);

// The icon of a symbol: the desktop theme's icon of the matching freedesktop name, else the
// bundled drawing (icons/), else the style's picture (one table for every view).
QIcon symbolIcon(const QString& symbol);
// The theme's icon alone, null when the theme has none, and the character that then stands for
// the symbol inside a text.
QIcon themeIcon(const QString& symbol);
QString symbolCharacter(const QString& symbol);
// Every symbol of the table.
QStringList symbolNames();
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
class ElidedLine : public QLabel {
public:
    explicit ElidedLine(const QString& text, QWidget* parent = nullptr);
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
QLabel* plainLabel(const QString& text, QWidget* parent, const char* objectName = nullptr);
// A word-wrapped plain-text label that draws the image of its "symbol" property.
QLabel* wrappedLabel(const QString& objectName, QWidget* parent);
// One point smaller than `base`.
QFont callout(const QFont& base);
// A callout-sized wrapped label with the image of its symbol.
QLabel* calloutLabel(const QString& objectName, const QString& text, const QString& symbol, QWidget* parent);
void selectable(QLabel* label);
// Plain-text labels of the access screens and panes. A "symbol" property set on them draws its
// image before the text.
QLabel* title(const QString& text, double pointSize, QWidget* parent);
QLabel* secondary(const QString& text, QWidget* parent);

// A thin line between sections: sunken, plain, or plain in the palette's mid colour.
enum class Line { sunken, plain, mid };
QFrame* divider(QWidget* parent, Line line = Line::sunken, Qt::Orientation orientation = Qt::Horizontal);

// A borderless button that shows only its symbol, named for screen readers by its help text.
QToolButton* flatButton(QWidget* parent, const char* objectName, const QString& symbol, const QString& help,
                        Qt::FocusPolicy focus = Qt::TabFocus);
// A push button that never becomes the default one.
QPushButton* pushButton(const QString& objectName, const QString& text, QWidget* parent);
// A flat button that looks like a link.
QPushButton* linkButton(const QString& objectName, const QString& text, QWidget* parent);

// A message line: red plain text that wraps, hidden while it has no message.
QLabel* messageLine(QWidget* parent, const QString& objectName);
void showMessage(QLabel* line, const std::optional<std::string>& message);
// The message line of the session's message ("errorMessage"), kept up to date; silent while the
// work of `ownWork` runs, since what is said meanwhile comes from another window.
QLabel* errorLine(VaultSession& session, QWidget* parent, const WorkProgressBar* ownWork = nullptr);

// The session's error message at the foot of the main window's column, in red, with "Fermer".
class ErrorBanner final : public QFrame {
    Q_OBJECT

public:
    ErrorBanner(const QString& message, std::function<void()> onDismiss, QWidget* parent = nullptr);

    QString message() const;
    void setMessage(const QString& message);

private:
    QLabel* message_;
};

// The width a small dialog needs for the desktop to show its whole title, " — Tirelo" included,
// beside the title bar's own buttons; and that width made the dialog's minimum (a message box
// through its layout, which sizes it otherwise). Call it once the dialog has its layout.
int largeurPourLeTitre(const QString& title);
void laisserLaPlaceDuTitre(QWidget* dialog);

// A window whose screen window the desktop destroyed, kept a moment longer until its widgets can
// go: nothing in it starts anything by itself any more. `isGoing` takes any of its widgets.
void markGoing(QWidget* window);
bool isGoing(const QWidget* widget);

// A window-modal alert, not yet open: the title, repeated as its text, and the message below,
// both plain text. The caller adds the buttons, then calls open().
QMessageBox* alerte(QWidget* parent, const QString& objectName, const QString& title, const QString& message);

// Hides a sheet that the session closed or replaced, silenced first: its own closing must not
// write back into the session (it would clear a newer draft or import).
template <class Dialog>
void closeSilenced(QPointer<Dialog>& sheet) {
    if (!sheet) return;
    Dialog* old = sheet.data();
    sheet = nullptr;
    old->disconnect();
    old->hide();
    old->deleteLater();
}

// Eight bullets: what a view that holds a password or a code shows of it when described.
inline constexpr const char* mask = "••••••••";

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

// Moves a window, its frame and title bar included, inside the available area of its screen
// (the primary one before it has any): a desktop may place it partly below the screen's edge.
void keepInsideTheScreen(QWidget* window);
// Places a window not shown yet at the centre of the available area of `near`'s screen (the
// primary one without it).
void centreOnTheScreen(QWidget* window, const QWidget* near);

// The program's style: the desktop's own, with room around a push button's text (some styles,
// Fusion among them, leave a long text a few pixels from the button's frame). Once, before the
// first window.
void installTheProgramsStyle();

}  // namespace views
}  // namespace tirelo
