/*
 * Resolves symbol names to icons, makes the labels and button texts, and provides a line edit that
 * withdraws its own text from the primary selection. A symbol goes through one lookup: the cache,
 * then the theme name mapped to it, then the bundled SVG. Both poserLeSymbole() overloads draw
 * from that lookup and record the symbol on the widget. ChampSecret works apart from these, by
 * blocking the copy on mouse release and by reacting to each change of the primary selection.
 */
#include "Tirelo/views/OutilsDeFiche.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>

#include "Tirelo/views/ViewKit.h"

// Stays at global scope: Q_INIT_RESOURCE declares an external function, and inside a namespace the
// linker would look for it under the wrong name.
static void initFichesResources() { Q_INIT_RESOURCE(fiches); }

namespace tirelo::outils {

namespace {

const QHash<QString, QString>& nomsDuTheme() {
    static const QHash<QString, QString> noms = {
        {QStringLiteral("chevron.down"), QStringLiteral("go-down")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next")},
        {QStringLiteral("pencil"), QStringLiteral("document-edit")},
        {QStringLiteral("trash"), QStringLiteral("edit-delete")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("eye"), QStringLiteral("view-visible")},
        {QStringLiteral("eye.slash"), QStringLiteral("view-hidden")},
        {QStringLiteral("paperclip"), QStringLiteral("mail-attachment")},
        {QStringLiteral("doc.fill"), QStringLiteral("text-x-generic")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("document-save-as")},
        {QStringLiteral("text.alignleft"), QStringLiteral("format-justify-left")},
        {QStringLiteral("rectangle.grid.1x2"), QStringLiteral("view-form")},
        {QStringLiteral("wand.and.stars"), QStringLiteral("tools-wizard")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select")},
    };
    return noms;
}

}  // namespace

QIcon icone(const QString& symbol) {
    // The static initialiser registers the drawings on the first call only, before the first ":/"
    // path below is used.
    static const bool enregistrees = (initFichesResources(), true);
    (void)enregistrees;
    // Made once per symbol: each card asks for the same few, at every redraw.
    static QHash<QString, QIcon> faites;
    const auto it = faites.constFind(symbol);
    if (it != faites.constEnd()) return *it;
    const QIcon dessin(QStringLiteral(":/tirelo/views/%1.svg").arg(symbol));
    // A symbol missing from the table gives an empty name and so the bundled drawing. "trash" asks
    // the theme for "edit-delete" and falls back to trash.svg.
    const QString nom = nomsDuTheme().value(symbol);
    return *faites.insert(symbol, nom.isEmpty() ? dessin : QIcon::fromTheme(nom, dessin));
}

void poserLeSymbole(QAbstractButton* button, const QString& symbol) {
    button->setIcon(icone(symbol));
    button->setProperty("symbol", symbol);
}

void poserLeSymbole(QLabel* label, const QString& symbol, int size) {
    // The label holds a pixmap rendered now at this size, so another size needs another call.
    label->setPixmap(icone(symbol).pixmap(size, size));
    label->setProperty("symbol", symbol);
}

QString texteDAction(const QString& text) { return views::actionText(text); }

QLabel* etiquette(const QString& text, QWidget* parent, const char* objectName) {
    QLabel* label = views::plainLabel(text, parent);
    if (objectName) label->setObjectName(QString::fromLatin1(objectName));
    return label;
}

ChampSecret::ChampSecret(QWidget* parent) : QLineEdit(parent) {
    // A drag would carry the selected text out of the field.
    setDragEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    // Whatever path put the text there (mouse, keyboard, double click), it is taken back at once,
    // before the event loop can answer another program's request.
    connect(QGuiApplication::clipboard(), &QClipboard::selectionChanged, this,
            &ChampSecret::retirerDeLaSelection);
}

void ChampSecret::mouseReleaseEvent(QMouseEvent* event) {
    // The base class copies the selection to the primary selection on release.
    if (event->button() == Qt::LeftButton) {
        // Accepted, so the release does not travel on to the parent. Other buttons still reach the
        // base class.
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void ChampSecret::retirerDeLaSelection() {
    QClipboard* presse = QGuiApplication::clipboard();
    // Leaves early where the platform has no primary selection, where another program owns it, or
    // where nothing is selected here.
    if (!presse->supportsSelection() || !presse->ownsSelection() || !hasSelectedText()) return;
    // Another widget of this application may own the selection, so only text equal to this field's
    // is cleared.
    if (presse->text(QClipboard::Selection) == selectedText()) presse->clear(QClipboard::Selection);
}

}  // namespace tirelo::outils
