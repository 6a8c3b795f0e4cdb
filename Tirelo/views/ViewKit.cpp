#include "Tirelo/views/ViewKit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QDynamicPropertyChangeEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QSpacerItem>
#include <algorithm>
#include <cmath>

static void initViewsResources() {
    Q_INIT_RESOURCE(views);
    Q_INIT_RESOURCE(fiches);
}

namespace tirelo::views {

namespace {

const QHash<QString, QString>& themeNames() {
    static const QHash<QString, QString> names = {
        {QStringLiteral("square.stack"), QStringLiteral("view-list")},
        {QStringLiteral("tray"), QStringLiteral("mail-folder-inbox")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("plus.circle"), QStringLiteral("list-add")},
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
        {QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("view-filter")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("edit-clear")},
        {QStringLiteral("arrow.down"), QStringLiteral("go-down")},
        {QStringLiteral("arrow.up"), QStringLiteral("go-up")},
        {QStringLiteral("rectangle.expand.vertical"), QStringLiteral("view-fullscreen")},
        {QStringLiteral("rectangle.compress.vertical"), QStringLiteral("view-restore")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning")},
        {QStringLiteral("chart.bar.doc.horizontal"), QStringLiteral("document-properties")},
        {QStringLiteral("lock.open.fill"), QStringLiteral("changes-allow")},
        {QStringLiteral("lock.fill"), QStringLiteral("changes-prevent")},
        {QStringLiteral("plus"), QStringLiteral("list-add")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select")},
        {QStringLiteral("touchid"), QStringLiteral("auth-fingerprint")},
        {QStringLiteral("key.horizontal.fill"), QStringLiteral("dialog-password")},
        {QStringLiteral("key.horizontal"), QStringLiteral("dialog-password")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning")},
        {QStringLiteral("checkmark.seal.fill"), QStringLiteral("security-high")},
        {QStringLiteral("lock"), QStringLiteral("changes-prevent")},
        {QStringLiteral("info.circle"), QStringLiteral("dialog-information")},
        {QStringLiteral("printer"), QStringLiteral("document-print")},
        {QStringLiteral("externaldrive"), QStringLiteral("drive-harddisk")},
        {QStringLiteral("lock.rotation"), QStringLiteral("preferences-desktop-screensaver")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("system-software-update")},
        {QStringLiteral("trash"), QStringLiteral("user-trash")},
        {QStringLiteral("hammer"), QStringLiteral("applications-engineering")},
    };
    return names;
}

}  // namespace

QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string utf8(const QString& text) { return text.toStdString(); }

QIcon symbolIcon(const QString& symbol) {
    static const bool registered = (initViewsResources(), true);
    (void)registered;
    const QIcon bundled(QStringLiteral(":/tirelo/views/%1.svg").arg(symbol));
    const QString name = themeNames().value(symbol);
    return name.isEmpty() ? bundled : QIcon::fromTheme(name, bundled);
}

void setSymbol(QAbstractButton* button, const QString& symbol) {
    button->setIcon(symbolIcon(symbol));
    button->setProperty("symbol", symbol);
}

void setSymbol(QLabel* label, const QString& symbol, int size) {
    label->setPixmap(symbolIcon(symbol).pixmap(size, size));
    label->setProperty("symbol", symbol);
}

SymbolLabel::SymbolLabel(QWidget* parent) : QLabel(parent) {}

SymbolLabel::SymbolLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

bool SymbolLabel::event(QEvent* event) {
    if (event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "symbol")
        followSymbol();
    else if (event->type() == QEvent::FontChange && !image_.isNull())
        followSymbol();
    return QLabel::event(event);
}

int SymbolLabel::imageSide() const { return fontMetrics().height(); }

void SymbolLabel::followSymbol() {
    const QString symbol = property("symbol").toString();
    image_ = symbol.isEmpty() ? QIcon() : symbolIcon(symbol);
    // The text starts after the image, on every line.
    setContentsMargins(image_.isNull() ? 0 : imageSide() + imageSide() / 3, 0, 0, 0);
    update();
}

void SymbolLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (image_.isNull()) return;
    const int side = imageSide();
    // Level with the first line, wherever the label places its text.
    const int flags = int(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0);
    const int top = fontMetrics().boundingRect(contentsRect(), flags, text()).top();
    QPainter painter(this);
    image_.paint(&painter, QRect(0, top, side, side), Qt::AlignCenter,
                 isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

LigneTronquee::LigneTronquee(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize LigneTronquee::minimumSizeHint() const { return {0, fontMetrics().height()}; }

QSize LigneTronquee::sizeHint() const {
    // The whole text, rounded up: a width rounded down would cut its last letter.
    const qreal advance = QFontMetricsF(font()).horizontalAdvance(text());
    return {static_cast<int>(std::ceil(advance)) + 1, fontMetrics().height()};
}

void LigneTronquee::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QRect area = contentsRect();
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

namespace {

class NomParLAide final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTipChange) {
            if (auto* button = qobject_cast<QAbstractButton*>(watched); button && button->text().isEmpty())
                button->setAccessibleName(button->toolTip());
        }
        return false;
    }
};

}  // namespace

void nommerLesBoutonsParLeurAide() {
    static QObject* filtre = nullptr;
    if (filtre || !QCoreApplication::instance()) return;
    filtre = new NomParLAide(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filtre);
}

QString actionText(const QString& text) {
    QString doubled = text;
    doubled.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return doubled;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

int largeurPourLeTitre(const QString& title) {
    QFont bold = QApplication::font("QMdiSubWindowTitleBar");
    bold.setBold(true);
    // Room for the window's icon and its three buttons, as common title bars draw them.
    constexpr int boutonsDeLaBarre = 140;
    return QFontMetrics(bold).horizontalAdvance(title + QStringLiteral(" — Tirelo")) + boutonsDeLaBarre;
}

void laisserLaPlaceDuTitre(QWidget* dialog) {
    const int largeur = largeurPourLeTitre(dialog->windowTitle());
    // Through the layout: dialogs whose layout sets their size would undo a minimum set here.
    auto* place = new QSpacerItem(largeur, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        grid->addItem(place, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
    } else if (auto* box = qobject_cast<QBoxLayout*>(dialog->layout())) {
        box->addSpacerItem(place);
    } else {
        delete place;
        dialog->setMinimumWidth(std::max(dialog->minimumWidth(), largeur));
    }
}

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
    laisserLaPlaceDuTitre(box);
    return box;
}

}  // namespace tirelo::views
