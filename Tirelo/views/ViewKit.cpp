/*
 * Builds the widgets, icons, fonts and colours that the views share, together with the rules for
 * sizing and placing their windows. A symbol name is looked up in one table and becomes a cached
 * icon; the setters also record the name in the widget's "symbol" property, and a label that draws
 * its own image redraws when that property changes. Two pieces act on the whole application once
 * installed: an event filter that names buttons from their tool tips, and a proxy style that
 * widens push buttons. The icon cache, the filter pointer and the installed style are process-wide
 * state without locks, so calls belong on the GUI thread, after the application object exists.
 */
#include "Tirelo/views/ViewKit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QDynamicPropertyChangeEvent>
#include <QFile>
#include <QFontMetricsF>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/views/TypedSecret.h"
#include "Tirelo/views/WorkProgressBar.h"

// Stands at global scope because Q_INIT_RESOURCE declares an external function, which inside a
// namespace would get a name the linker cannot find.
static void initViewsResources() { Q_INIT_RESOURCE(views); }

namespace tirelo::views {

namespace {

// What a symbol is drawn with: the desktop theme's icon of its freedesktop name; when the theme
// has none, the bundled drawing of icons/, else the style's own picture. Views that draw a symbol
// inside their text use its character instead.
struct SymbolEntry {
    // The icon's name in the desktop theme. An empty one makes symbolIcon() skip the theme and use
    // the fallback directly.
    QString theme = {};
    // Empty for a symbol that has no text form, so whoever writes it inside a text must be ready
    // for an empty string.
    QString character = {};
    QStyle::StandardPixmap stylePicture = QStyle::SP_CustomBase;  // SP_CustomBase: none
};

// The one table of every view's symbols.
const QHash<QString, SymbolEntry>& symbolTable() {
    // The key is also the base name of the bundled drawing: "trash" falls back to
    // :/tirelo/views/trash.svg. Renaming a key therefore means renaming its drawing as well as
    // changing its callers. The table is built at the first call and then only read.
    static const QHash<QString, SymbolEntry> table = {
        {QStringLiteral("square.stack"), {QStringLiteral("view-list")}},
        {QStringLiteral("tray"), {QStringLiteral("mail-folder-inbox")}},
        {QStringLiteral("folder"), {QStringLiteral("folder")}},
        {QStringLiteral("plus.circle"), {QStringLiteral("list-add")}},
        {QStringLiteral("gearshape"), {QStringLiteral("preferences-system")}},
        {QStringLiteral("line.3.horizontal.decrease.circle"), {QStringLiteral("view-filter")}},
        {QStringLiteral("xmark.circle.fill"), {QStringLiteral("edit-clear")}},
        {QStringLiteral("arrow.down"), {QStringLiteral("go-down")}},
        {QStringLiteral("arrow.up"), {QStringLiteral("go-up")}},
        {QStringLiteral("rectangle.expand.vertical"), {QStringLiteral("view-fullscreen")}},
        {QStringLiteral("rectangle.compress.vertical"), {QStringLiteral("view-restore")}},
        {QStringLiteral("magnifyingglass"), {QStringLiteral("edit-find")}},
        {QStringLiteral("exclamationmark.triangle.fill"),
         {QStringLiteral("dialog-warning"), QStringLiteral("\u26A0")}},
        {QStringLiteral("chart.bar.doc.horizontal"), {QStringLiteral("document-properties")}},
        {QStringLiteral("lock.open.fill"), {QStringLiteral("changes-allow")}},
        {QStringLiteral("lock.fill"), {QStringLiteral("changes-prevent")}},
        {QStringLiteral("plus"), {QStringLiteral("list-add")}},
        {QStringLiteral("checkmark"), {QStringLiteral("object-select")}},
        {QStringLiteral("touchid"), {QStringLiteral("auth-fingerprint")}},
        {QStringLiteral("key.horizontal.fill"), {QStringLiteral("dialog-password")}},
        {QStringLiteral("key.horizontal"), {QStringLiteral("dialog-password")}},
        {QStringLiteral("exclamationmark.triangle"), {QStringLiteral("dialog-warning")}},
        {QStringLiteral("checkmark.seal.fill"), {QStringLiteral("security-high")}},
        {QStringLiteral("lock"), {QStringLiteral("changes-prevent")}},
        {QStringLiteral("info.circle"), {QStringLiteral("dialog-information")}},
        {QStringLiteral("printer"), {QStringLiteral("document-print")}},
        {QStringLiteral("externaldrive"), {QStringLiteral("drive-harddisk")}},
        {QStringLiteral("lock.rotation"), {QStringLiteral("preferences-desktop-screensaver")}},
        {QStringLiteral("arrow.down.circle"), {QStringLiteral("system-software-update")}},
        {QStringLiteral("trash"), {QStringLiteral("edit-delete")}},
        {QStringLiteral("hammer"), {QStringLiteral("applications-engineering")}},
        {QStringLiteral("chevron.down"), {QStringLiteral("go-down")}},
        {QStringLiteral("chevron.right"), {QStringLiteral("go-next")}},
        {QStringLiteral("pencil"), {QStringLiteral("document-edit")}},
        {QStringLiteral("doc.on.doc"), {QStringLiteral("edit-copy"), QStringLiteral("\u2750")}},
        {QStringLiteral("eye"), {QStringLiteral("view-visible")}},
        {QStringLiteral("eye.slash"), {QStringLiteral("view-hidden")}},
        {QStringLiteral("paperclip"), {QStringLiteral("mail-attachment")}},
        {QStringLiteral("doc.fill"), {QStringLiteral("text-x-generic")}},
        {QStringLiteral("square.and.arrow.down"), {QStringLiteral("document-save-as")}},
        {QStringLiteral("text.alignleft"), {QStringLiteral("format-justify-left")}},
        {QStringLiteral("rectangle.grid.1x2"), {QStringLiteral("view-form")}},
        {QStringLiteral("wand.and.stars"), {QStringLiteral("tools-wizard")}},
        {QStringLiteral("checkmark.circle"),
         {QStringLiteral("emblem-ok-symbolic"), {}, QStyle::SP_DialogApplyButton}},
        {QStringLiteral("clock"), {QStringLiteral("document-open-recent"), QStringLiteral("\u25F7")}},
        {QStringLiteral("clock.arrow.circlepath"),
         {QStringLiteral("view-history"), QStringLiteral("\u21BA")}},
        {QStringLiteral("arrow.right"), {QStringLiteral("go-next"), QStringLiteral("\u2192")}},
    };
    return table;
}

}  // namespace

// The length is passed on because a string_view need not end with a zero byte. Bytes that are not
// valid UTF-8 come out as replacement characters, so such text does not survive a round trip
// through utf8().
QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The result is an ordinary string that nothing here overwrites; the text of a secret goes through
// utf8Once() instead.
std::string utf8(const QString& text) { return text.toStdString(); }

// Works on a copy of the palette, since setPalette() is what makes the widget take the change. The
// colour is set for all colour groups, so a disabled widget shows it too.
void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// The opacity replaces the alpha instead of multiplying it: calling this twice with 0.5 leaves
// 0.5, not 0.25. It must lie between 0 and 1. The colour is read from the widget's current group
// but written to all of them, so the disabled shade is lost.
void dimText(QWidget* widget, double opacity) {
    QPalette palette = widget->palette();
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(static_cast<float>(opacity));
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QFont scaledFont(const QFont& base, double factor) {
    QFont font = base;
    // A font sized in pixels reports a point size of -1; it is returned unscaled, because
    // setPointSizeF() accepts only positive sizes.
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

// Looks in the cache first, then builds the icon from the theme with the bundled drawing or the
// style's picture behind it. A name missing from the table is not an error: its entry is empty, so
// only the drawing of that name is tried.
QIcon symbolIcon(const QString& symbol) {
    // The comma expression registers the resources exactly once, before the first lookup of a ":/"
    // path below. Without it, drawings linked in from a static library might not be found.
    static const bool registered = (initViewsResources(), true);
    (void)registered;
    // Made once per symbol: each card asks for the same few, at every redraw.
    static QHash<QString, QIcon> made;
    const auto it = made.constFind(symbol);
    if (it != made.constEnd()) return *it;
    const SymbolEntry entry = symbolTable().value(symbol);
    const QString drawing = QStringLiteral(":/tirelo/views/%1.svg").arg(symbol);
    QIcon fallback(drawing);
    // The file's existence decides, not the state of the icon made from it. The style's picture
    // serves only an entry that names one and has no drawing, as "checkmark.circle" may.
    if (entry.stylePicture != QStyle::SP_CustomBase && !QFile::exists(drawing))
        fallback = QApplication::style()->standardIcon(entry.stylePicture);
    return *made.insert(symbol, entry.theme.isEmpty() ? fallback : QIcon::fromTheme(entry.theme, fallback));
}

// Unlike symbolIcon(), neither falls back to a drawing nor caches, so a null icon tells the caller
// that the theme has none.
QIcon themeIcon(const QString& symbol) { return QIcon::fromTheme(symbolTable().value(symbol).theme); }

QString symbolCharacter(const QString& symbol) { return symbolTable().value(symbol).character; }

// The order is that of a hash, so it may differ from one run to the next; sort the names where
// order matters.
QStringList symbolNames() { return symbolTable().keys(); }

// The name is kept as a property because an icon cannot be asked which symbol it came from.
void setSymbol(QAbstractButton* button, const QString& symbol) {
    button->setIcon(symbolIcon(symbol));
    button->setProperty("symbol", symbol);
}

// The pixmap replaces any text the label had. To show a symbol beside text, set the "symbol"
// property of a SymbolLabel instead.
void setSymbol(QLabel* label, const QString& symbol, int size) {
    label->setPixmap(symbolIcon(symbol).pixmap(size, size));
    label->setProperty("symbol", symbol);
}

SymbolLabel::SymbolLabel(QWidget* parent) : QLabel(parent) {}

SymbolLabel::SymbolLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

// Setting the "symbol" property is the way in: Qt announces it as an event, which leads to
// followSymbol(). A font change leads there too, because the image's side and the text's margin
// come from the font's height; without an image there is nothing to recompute. The event still
// goes on to QLabel, which needs it for its own layout.
bool SymbolLabel::event(QEvent* event) {
    if (event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "symbol")
        followSymbol();
    else if (event->type() == QEvent::FontChange && !image_.isNull())
        followSymbol();
    return QLabel::event(event);
}

int SymbolLabel::imageSide() const { return fontMetrics().height(); }

// Reads the property again and reserves a left margin of one image side plus a third of it. With a
// font 18 pixels high the text starts at 18 + 6 = 24. An empty name removes both the image and the
// margin.
void SymbolLabel::followSymbol() {
    const QString symbol = property("symbol").toString();
    image_ = symbol.isEmpty() ? QIcon() : symbolIcon(symbol);
    // The text starts after the image, on every line.
    setContentsMargins(image_.isNull() ? 0 : imageSide() + imageSide() / 3, 0, 0, 0);
    update();
}

// The label draws its text first, inside the margins set by followSymbol(), and the image then
// fills the space left free at x = 0.
void SymbolLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (image_.isNull()) return;
    const int side = imageSide();
    // Level with the first line, wherever the label places its text.
    const int flags = int(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0);
    // Only the top of the rectangle is used. It is measured with the label's own alignment and
    // wrapping: one 18-pixel line centred in 60 pixels gives a top of 21, and more lines move it
    // up, so the image stays beside the first one.
    const int top = fontMetrics().boundingRect(contentsRect(), flags, text()).top();
    QPainter painter(this);
    image_.paint(&painter, QRect(0, top, side, side), Qt::AlignCenter,
                 isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

ElidedLine::ElidedLine(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    // Ignored lets a layout make the line narrower than its text, which is what brings the
    // ellipsis into play. Plain text matches paintEvent(), which draws the characters as they are.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// A width of zero is needed as well as the size policy: QLabel's own minimum would hold the window
// open to the full width of the text.
QSize ElidedLine::minimumSizeHint() const { return {0, fontMetrics().height()}; }

QSize ElidedLine::sizeHint() const {
    // The whole text, rounded up: a width rounded down would cut its last letter.
    const qreal advance = QFontMetricsF(font()).horizontalAdvance(text());
    // An advance of 80.2 gives 81 + 1 = 82 pixels.
    return {static_cast<int>(std::ceil(advance)) + 1, fontMetrics().height()};
}

// Replaces QLabel's painting entirely, so the text is always at the left and centred vertically,
// whatever alignment the label has. Taking the pen from foregroundRole() keeps a role set on the
// label effective.
void ElidedLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QRect area = contentsRect();
    QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    // Drawing comes before the wipe below, which overwrites the buffer where it lies. The check
    // for sharing matters just as much: a text that was not cut may still share its buffer with
    // the label, and wiping it would destroy the label's own text.
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, shown);
    // A cut copy of our own is overwritten: the text may be an imported file's.
    if (!shown.data_ptr().isShared()) wipe(shown);
}

namespace {

// Gives buttons without text an accessible name, so that a screen reader has something to say for
// an icon. It acts at the moment a tool tip changes: a tip set before the filter is installed goes
// unnoticed, and a button that already has text keeps its own name.
class NameFromHelp final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTipChange) {
            if (auto* button = qobject_cast<QAbstractButton*>(watched); button && button->text().isEmpty())
                button->setAccessibleName(button->toolTip());
        }
        // False lets the event continue to its target; true would swallow it, and this filter sees
        // the events of the whole application.
        return false;
    }
};

}  // namespace

// Must run after the application object is made and before the views set their tool tips. Without
// an application it does nothing and can be called again; once installed, further calls return at
// once. The application owns the filter.
void nommerLesBoutonsParLeurAide() {
    static QObject* filtre = nullptr;
    if (filtre || !QCoreApplication::instance()) return;
    filtre = new NameFromHelp(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filtre);
}

// Buttons and menus take a single ampersand as the mark of a shortcut letter. "A & B" becomes "A
// && B", which is displayed as "A & B". Apply it once only, as a second pass would double the
// marks again.
QString actionText(const QString& text) {
    QString doubled = text;
    doubled.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return doubled;
}

QLabel* plainLabel(const QString& text, QWidget* parent, const char* objectName) {
    auto* label = new QLabel(parent);
    if (objectName) label->setObjectName(QString::fromLatin1(objectName));
    // Markup in the text is shown as typed; the default format would guess, and could render a
    // text that looks like HTML.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// A SymbolLabel returned as a QLabel: the caller can add an image simply by setting the "symbol"
// property.
QLabel* wrappedLabel(const QString& objectName, QWidget* parent) {
    auto* label = new SymbolLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// One point smaller than the base, so 10 becomes 9. The floor of 1 keeps the size positive, as
// setPointSizeF() requires.
QFont callout(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(std::max(1.0, base.pointSizeF() - 1));
    return font;
}

QLabel* calloutLabel(const QString& objectName, const QString& text, const QString& symbol, QWidget* parent) {
    QLabel* label = wrappedLabel(objectName, parent);
    label->setText(text);
    label->setFont(callout(label->font()));
    if (!symbol.isEmpty()) label->setProperty("symbol", symbol);
    return label;
}

// Replaces the interaction flags instead of adding to them, so links in the label can no longer be
// clicked.
void selectable(QLabel* label) { label->setTextInteractionFlags(Qt::TextSelectableByMouse); }

QLabel* title(const QString& text, double pointSize, QWidget* parent) {
    auto* label = new SymbolLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QLabel* secondary(const QString& text, QWidget* parent) {
    auto* label = new SymbolLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // A palette role instead of a fixed colour, so the text follows the desktop's light or dark
    // palette. The label no longer draws with WindowText, so setTextColour() and dimText() have no
    // visible effect on it.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFrame* divider(QWidget* parent, Line line, Qt::Orientation orientation) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    frame->setFrameShadow(line == Line::sunken ? QFrame::Sunken : QFrame::Plain);
    // A plain frame is drawn in its foreground colour, so this role softens the line. The sunken
    // form takes its shades from the palette's light and dark roles.
    if (line == Line::mid) frame->setForegroundRole(QPalette::Mid);
    return frame;
}

// The button has no text, so its help also becomes its accessible name once
// nommerLesBoutonsParLeurAide() has run.
QToolButton* flatButton(QWidget* parent, const char* objectName, const QString& symbol, const QString& help,
                        Qt::FocusPolicy focus) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setAutoRaise(true);
    button->setFocusPolicy(focus);
    button->setToolTip(help);
    setSymbol(button, symbol);
    return button;
}

QPushButton* pushButton(const QString& objectName, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    // In a dialog a push button is auto-default, and Enter in a field could press it; here a
    // default button has to be chosen explicitly.
    button->setAutoDefault(false);
    return button;
}

QPushButton* linkButton(const QString& objectName, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QPalette palette = button->palette();
    // The colour is copied from the palette when the button is made; a later change of the link
    // colour does not reach it.
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
    button->setPalette(palette);
    return button;
}

QLabel* messageLine(QWidget* parent, const QString& objectName) {
    QLabel* line = plainLabel(QString(), parent);
    line->setObjectName(objectName);
    line->setWordWrap(true);
    setTextColour(line, errorRed);
    // Hidden from the start so that it takes no room in the layout; showMessage() reveals it.
    line->setVisible(false);
    return line;
}

// The presence of a message decides, not its length: an empty string still shows an empty line,
// while no value clears and hides it.
void showMessage(QLabel* line, const std::optional<std::string>& message) {
    line->setText(message ? qt(*message) : QString());
    line->setVisible(message.has_value());
}

// Keeps a label in step with the session's error, except while the view's own work is running: the
// error is then held back and appears when enCoursChanged runs the update again. With no progress
// bar, or once it is destroyed, the pointer is null and errors show at once.
QLabel* errorLine(VaultSession& session, QWidget* parent, const WorkProgressBar* ownWork) {
    QLabel* line = messageLine(parent, QStringLiteral("errorMessage"));
    const QPointer<const WorkProgressBar> work(ownWork);
    auto update = [line, &session, work] {
        showMessage(line, work && work->enCours() ? std::nullopt : session.errorMessage());
    };
    // The label is the context object, so the connection ends with it and the lambda never touches
    // a deleted label.
    QObject::connect(&session, &VaultSession::errorMessageChanged, line, update);
    if (ownWork) QObject::connect(ownWork, &WorkProgressBar::enCoursChanged, line, update);
    // Shows an error the session already had, for which no signal will come.
    update();
    return line;
}

ErrorBanner::ErrorBanner(const QString& message, std::function<void()> onDismiss, QWidget* parent)
    : QFrame(parent), message_(plainLabel(message, this)) {
    setObjectName(QStringLiteral("errorBanner"));
    // A child widget does not paint its background by itself; without this the darker window
    // colour set below would not be seen.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Window).darker(104));
    colours.setColor(QPalette::WindowText, errorRed);
    colours.setColor(QPalette::ButtonText, errorRed);
    // Set on the banner so that its children inherit it: the message takes WindowText, the flat
    // button ButtonText. The factor 104 divides the brightness by 1.04, turning a grey of 208 into
    // 200.
    setPalette(colours);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 11, 16, 11);
    layout->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("iconeDuBandeau"));
    setSymbol(icon, QStringLiteral("exclamationmark.triangle.fill"), 16);
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    message_->setObjectName(QStringLiteral("messageDuBandeau"));
    message_->setWordWrap(true);
    message_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    layout->addWidget(message_, 1);
    layout->addSpacing(8);
    auto* fermer = new QPushButton(QStringLiteral("Fermer"), this);
    fermer->setObjectName(QStringLiteral("fermerLeBandeau"));
    fermer->setFlat(true);
    // The banner does not hide itself: the callback's owner decides what closing means. An empty
    // callback is accepted, and the click then does nothing.
    connect(fermer, &QPushButton::clicked, this, [onDismiss = std::move(onDismiss)] {
        if (onDismiss) onDismiss();
    });
    layout->addWidget(fermer, 0, Qt::AlignVCenter);
}

QString ErrorBanner::message() const { return message_->text(); }

void ErrorBanner::setMessage(const QString& message) { message_->setText(message); }

// Measured in bold, the widest form a title bar is likely to use, and with the program's name
// added to the title. A text of 220 pixels asks for 220 + 140 = 360.
int largeurPourLeTitre(const QString& title) {
    QFont bold = QApplication::font("QMdiSubWindowTitleBar");
    bold.setBold(true);
    // Room for the window's icon and its three buttons, as common title bars draw them.
    constexpr int boutonsDeLaBarre = 140;
    return QFontMetrics(bold).horizontalAdvance(title + QStringLiteral(" — Tirelo")) + boutonsDeLaBarre;
}

// Call it after setWindowTitle(), as the width is computed once from the title of that moment, and
// after the layout is in place, or the last branch applies.
void laisserLaPlaceDuTitre(QWidget* dialog) {
    const int largeur = largeurPourLeTitre(dialog->windowTitle());
    // Through the layout: dialogs whose layout sets their size would undo a minimum set here.
    auto* place = new QSpacerItem(largeur, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        // A new row below the others, spanning every column: the width is then shared among them
        // instead of stretching one. The spacer is 0 high, so it adds no content of its own.
        grid->addItem(place, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
    } else if (auto* box = qobject_cast<QBoxLayout*>(dialog->layout())) {
        box->addSpacerItem(place);
    } else {
        // No layout has taken the spacer, so it is freed here; in the two branches above the
        // layout owns it.
        delete place;
        dialog->setMinimumWidth(std::max(dialog->minimumWidth(), largeur));
    }
}

namespace {
constexpr const char* goingProperty = "tireloGoing";
}

// The mark goes on the top-level window, so isGoing() finds it from any widget inside. A window
// never marked has no such property and reads as false.
void markGoing(QWidget* window) { window->window()->setProperty(goingProperty, true); }

bool isGoing(const QWidget* widget) { return widget->window()->property(goingProperty).toBool(); }

// Returns the box without showing it, so the caller can still add buttons and connect handlers.
// The box deletes itself after closing: keep no plain pointer to it past finished().
QMessageBox* alerte(QWidget* parent, const QString& objectName, const QString& title,
                    const QString& message) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(objectName);
    // Deleted once closed, after every handler of its closing has run.
    QObject::connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::NoIcon);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    // The informative line does not follow setTextFormat.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        informative->setText(message);
    }
    // Placed after the title and texts are set, since the width reserved is read from the window
    // title.
    laisserLaPlaceDuTitre(box);
    return box;
}

// The idle text is read here, once. If the button's text changes later, stop() still puts back the
// one it had now. The button and the bar may be null; the entries of the list may not.
BusyState::BusyState(QPushButton* button, QString busyText, QProgressBar* bar, std::vector<QWidget*> disabled)
    : button_(button),
      idleText_(button ? button->text() : QString()),
      busyText_(std::move(busyText)),
      bar_(bar),
      disabled_(std::move(disabled)) {}

void BusyState::start() {
    busy_ = true;
    if (button_ && !busyText_.isEmpty()) button_->setText(busyText_);
    if (bar_) bar_->setVisible(true);
    for (QWidget* widget : disabled_) widget->setEnabled(false);
}

// Enables every listed widget, whatever its state before start(), so a widget that must stay
// disabled for another reason has to be set again afterwards. Calls do not nest: one stop() ends
// any number of starts.
void BusyState::stop() {
    busy_ = false;
    if (button_ && !busyText_.isEmpty()) button_->setText(idleText_);
    if (bar_) bar_->setVisible(false);
    for (QWidget* widget : disabled_) widget->setEnabled(true);
}

namespace {

// Widens only push buttons with text that are not flat; icon buttons and link buttons keep the
// size the base style gives them.
class RoomyButtonStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override {
        QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (type != CT_PushButton || !button || button->text.isEmpty() ||
            (button->features & QStyleOptionButton::Flat))
            return size;
        // Twice the style's margin on each side, inside the frame.
        const int frame = pixelMetric(PM_DefaultFrameWidth, option, widget);
        const int room = 2 * pixelMetric(PM_ButtonMargin, option, widget);
        // With contents 60 wide, a frame of 1 and a margin of 6, the room is 12 and the width at
        // least 60 + 2 * (1 + 12) = 86. The maximum means a style that is already wider is never
        // narrowed.
        size.setWidth(std::max(size.width(), contents.width() + 2 * (frame + room)));
        return size;
    }
};

// A null window means the primary screen. With no screen at all the rectangle is empty, which both
// callers take as a reason to leave the window where it is.
QRect availableArea(const QWidget* window) {
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// The frame; before the desktop has framed the window, its inside and a title bar above it.
QRect frameOf(const QWidget* window) {
    // Equal rectangles mean no frame is known yet. Raising the top by the style's title bar
    // height, say 24, makes the rectangle 24 taller, so the bar is counted before it exists.
    QRect frame = window->frameGeometry();
    if (frame == window->geometry())
        frame.setTop(frame.top() - window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window));
    return frame;
}

}  // namespace

// Moves by the smallest step. In an area from 0 to 1919, a frame from 1800 to 2099 gets max(-1800,
// -180) = -180. One from 100 to 2199 is too wide: max(-100, -280) = -100 puts its left edge at 0
// and lets the right side overflow.
void keepInsideTheScreen(QWidget* window) {
    const QRect area = availableArea(window);
    if (area.isEmpty()) return;
    const QRect frame = frameOf(window);
    // The top left corner last, so that a window larger than the area shows its title bar.
    const int dx = std::max(area.left() - frame.left(), std::min(0, area.right() - frame.right()));
    const int dy = std::max(area.top() - frame.top(), std::min(0, area.bottom() - frame.bottom()));
    if (dx != 0 || dy != 0) window->move(window->pos() + QPoint(dx, dy));
}

// The second widget only chooses the screen; the window is centred in that screen's usable area,
// not over the widget.
void centreOnTheScreen(QWidget* window, const QWidget* near) {
    const QRect area = availableArea(near);
    if (area.isEmpty()) return;
    // A window's position is its frame's.
    QRect frame(QPoint(0, 0), frameOf(window).size());
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}

void installTheProgramsStyle() {
    // The check makes repeated calls harmless. It uses dynamic_cast because the class has no
    // Q_OBJECT, so qobject_cast could not tell it from another proxy style.
    if (dynamic_cast<RoomyButtonStyle*>(QApplication::style())) return;
    // The base style is created afresh from its name instead of wrapping the current object, which
    // setStyle() may delete when it takes ownership of the new one.
    QApplication::setStyle(new RoomyButtonStyle(QApplication::style()->name()));
}

QProgressBar* busyBar(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("enCours"));
    // Equal bounds make Qt show a moving bar without a percentage, for work of unknown length. It
    // starts hidden; BusyState can show and hide it.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setVisible(false);
    return bar;
}

}  // namespace tirelo::views
