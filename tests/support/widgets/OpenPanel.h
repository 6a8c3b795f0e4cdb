#pragma once

#include <QApplication>
#include <QFileDialog>

namespace tirelo::test {

// The file panel shown at the moment, if any.
inline QFileDialog* openPanel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

}  // namespace tirelo::test
