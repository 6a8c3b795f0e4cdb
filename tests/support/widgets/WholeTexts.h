#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QWidget>
#include <string>
#include <vector>

#include "Tirelo/views/ViewKit.h"

namespace tirelo::test {

// Every visible label and button of `window` that does not show its whole text, each described
// with what is wrong: cut by its own size (a one-line text narrower than its text, wrapped lines
// taller than the label, a word longer than the label's width), a push button's text against its
// frame (closer than the style's own button margin), or the widget reaching out of a parent that
// does not scroll. Lines that elide on purpose (`views::ElidedLine`) and buttons that show only
// their image are left out.
inline std::vector<std::string> textsNotWhole(QWidget* window) {
    std::vector<std::string> faults;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->size().isEmpty()) continue;
        auto* label = qobject_cast<QLabel*>(w);
        auto* button = qobject_cast<QAbstractButton*>(w);
        if (!label && !button) continue;
        const QString text = label ? label->text() : button->text();
        if (text.isEmpty() || dynamic_cast<views::ElidedLine*>(w)) continue;
        if (auto* tool = qobject_cast<QToolButton*>(w);
            tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            continue;
        const std::string name = std::string(w->metaObject()->className()) + " " +
                                 w->objectName().toStdString() + " « " + text.left(60).toStdString() + " »";
        const auto fault = [&](const std::string& what) { faults.push_back(name + ": " + what); };

        if (label) {
            const QRect area = label->contentsRect();
            if (label->wordWrap()) {
                // The longest word cannot wrap: it needs the whole width.
                const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, area.width(), 1 << 20),
                                                                       Qt::TextWordWrap, text);
                if (needed.width() > area.width())
                    fault("a word wider than the label (" + std::to_string(needed.width()) + " > " +
                          std::to_string(area.width()) + ")");
                if (label->height() < label->heightForWidth(label->width()))
                    fault("its lines need " + std::to_string(label->heightForWidth(label->width())) +
                          " high, it has " + std::to_string(label->height()));
            } else {
                if (label->width() < label->sizeHint().width())
                    fault("narrower than its text (" + std::to_string(label->width()) + " < " +
                          std::to_string(label->sizeHint().width()) + ")");
                if (label->height() < label->minimumSizeHint().height()) fault("lower than its line");
            }
        } else {
            if (button->width() < button->sizeHint().width())
                fault("narrower than its text (" + std::to_string(button->width()) + " < " +
                      std::to_string(button->sizeHint().width()) + ")");
            if (button->height() < button->minimumSizeHint().height()) fault("lower than its text");
            auto* push = qobject_cast<QPushButton*>(w);
            if (push && !push->isFlat()) {
                QStyle* style = push->style();
                int content = push->fontMetrics().horizontalAdvance(text);
                if (!push->icon().isNull()) content += push->iconSize().width() + 4;
                const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, push);
                const int room = (push->width() - content) / 2 - frame;
                const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, push);
                if (room < margin)
                    fault("its text is " + std::to_string(room) + " px from the frame, less than " +
                          std::to_string(margin));
            }
        }

        // Inside every parent up to the window, except inside what scrolls.
        for (QWidget* child = w; child != window && child->parentWidget(); child = child->parentWidget()) {
            QWidget* parent = child->parentWidget();
            if (auto* scroll = qobject_cast<QAbstractScrollArea*>(parent ? parent->parentWidget() : nullptr);
                scroll && scroll->viewport() == parent)
                break;
            if (!parent->rect().contains(QRect(child->pos(), child->size()))) {
                fault("out of " + std::string(parent->metaObject()->className()) + " " +
                      parent->objectName().toStdString());
                break;
            }
        }
    }
    return faults;
}

}  // namespace tirelo::test
