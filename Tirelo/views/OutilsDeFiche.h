#pragma once

#include <QIcon>
#include <QLineEdit>
#include <QString>
#include <string>
#include <string_view>

#include "Tirelo/views/ViewKit.h"

class QAbstractButton;
class QLabel;
class QWidget;

// What the entry card, the editor and the attachments view share.
namespace tirelo::outils {

using views::qt;
using views::utf8;

// The desktop theme's icon for a symbol name, else the bundled drawing; the name stays in the
// "symbol" property (offscreen has no theme).
QIcon icone(const QString& symbol);
void poserLeSymbole(QAbstractButton* button, const QString& symbol);
void poserLeSymbole(QLabel* label, const QString& symbol, int size);

// A button or menu text whose "&" shows and makes no shortcut.
QString texteDAction(const QString& text);
// A label that never reads its text as markup.
QLabel* etiquette(const QString& text, QWidget* parent, const char* objectName = nullptr);

// A line edit for a password: while it shows its text in clear, nothing selected in it stays in
// the desktop's primary selection, which no clearing would reach.
class ChampSecret final : public QLineEdit {
    Q_OBJECT
public:
    explicit ChampSecret(QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void retirerDeLaSelection();
};

}  // namespace tirelo::outils
