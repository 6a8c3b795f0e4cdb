#include "Tirelo/views/ViewKit.h"

#include <QAbstractButton>
#include <QHash>
#include <QLabel>
#include <QMessageBox>

static void initViewsResources() { Q_INIT_RESOURCE(views); }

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
    return box;
}

}  // namespace tirelo::views
