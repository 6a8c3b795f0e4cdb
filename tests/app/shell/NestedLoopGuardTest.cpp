#include <gtest/gtest.h>

#include <QDialog>
#include <QEventLoop>
#include <QMenu>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "Tirelo/shell/NestedLoopGuard.h"
#include "tests/support/EventLoopWait.h"

namespace tirelo::test {
namespace {

int loopLevel() { return QThread::currentThread()->loopLevel(); }

// A dialog's and a menu's exec are loops of their own, as a drag is, run under the handler that
// opened them: a widget deleted from inside one, and a step given to the guard there, wait for
// the test's own loop (level 0, since the test turns it itself). Outside them, a step runs at once.
TEST(NestedLoopGuardTest, WhatIsAskedInsideANestedLoopWaitsForItsEnd) {
    NestedLoopGuard guard;
    settle(20);
    struct Case {
        const char* loop;
        // Runs `inside` from the nested loop, which `inside` ends by calling its argument.
        std::function<void(std::function<void(std::function<void()>)>)> run;
    };
    const Case cases[] = {
        {"a dialog's exec",
         [](auto inside) {
             QDialog dialog;
             QTimer::singleShot(0, &dialog, [&] { inside([&] { dialog.reject(); }); });
             dialog.exec();
         }},
        {"a menu's exec",
         [](auto inside) {
             QMenu menu;
             menu.addAction(QStringLiteral("Copier"));
             QTimer::singleShot(0, &menu, [&] { inside([&] { menu.close(); }); });
             menu.exec(QPoint(10, 10));
         }},
    };
    for (const Case& c : cases) {
        QPointer<QWidget> widget = new QWidget;
        int stepLevel = -1;
        bool keptInside = false;
        bool stepRanInside = true;
        c.run([&](std::function<void()> end) {
            EXPECT_GT(loopLevel(), 0) << c.loop;
            widget->deleteLater();
            guard.outside(&guard, [&] { stepLevel = loopLevel(); });
            // A few turns of the nested loop later.
            QTimer::singleShot(100, [&, end] {
                keptInside = !widget.isNull();
                stepRanInside = stepLevel != -1;
                end();
            });
        });
        EXPECT_TRUE(keptInside) << c.loop;
        EXPECT_FALSE(stepRanInside) << c.loop;
        EXPECT_TRUE(waitUntil([&] { return widget.isNull(); })) << c.loop;
        EXPECT_EQ(stepLevel, 0) << c.loop;
    }

    QPointer<QWidget> widget = new QWidget;
    bool ran = false;
    guard.outside(&guard, [&] { ran = true; });
    EXPECT_TRUE(ran);
    widget->deleteLater();
    EXPECT_TRUE(waitUntil([&] { return widget.isNull(); }));
}

// The guard eats the first DeferredDelete of a widget deleted inside a nested loop; Qt keeps
// the widget marked as asked for, and a second deleteLater is lost once anything else is posted
// to the window (a child's repaint): the window must still go, and say so.
TEST(NestedLoopGuardTest, AWindowHeldThroughANestedLoopIsDeletedWhateverIsPostedAfter) {
    NestedLoopGuard guard;
    settle(20);
    QPointer<QWidget> window = new QWidget;
    auto* child = new QWidget(window);
    child->setObjectName(QStringLiteral("enfant"));
    window->show();
    bool destroyed = false;
    QObject::connect(window, &QObject::destroyed, [&] { destroyed = true; });
    {
        QEventLoop nested;
        QTimer::singleShot(0, &nested, [&] {
            window->deleteLater();
            QTimer::singleShot(50, &nested, &QEventLoop::quit);
        });
        nested.exec();
    }
    ASSERT_TRUE(window) << "kept through the nested loop";
    child->update();
    EXPECT_TRUE(waitUntil([&] { return destroyed; }));
    EXPECT_TRUE(window.isNull());
}

}  // namespace
}  // namespace tirelo::test
