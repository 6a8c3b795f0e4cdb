#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>
#include <utility>
#include <vector>

namespace tirelo {

// Qt runs a deferred deletion in the event loop that asked for it, and a drag (QDrag::exec), a
// menu's or a dialog's exec is a loop of its own, run from inside a widget's event handler that
// goes on using the widget once the loop returns: a text field's drag does. A widget deleted
// from inside such a loop (a lock from a timer, a window the X server destroyed) is kept here,
// as an application event filter, until the program is back in its own loop; so are the steps
// given to `outside`. Main thread only.
class NestedLoopGuard final : public QObject {
    Q_OBJECT

public:
    explicit NestedLoopGuard(QObject* parent = nullptr);
    ~NestedLoopGuard() override;

    // Whether an event loop runs inside the one the program handles its events in.
    bool nested() const;
    // Runs `step` now, or once no nested loop runs any more, unless `context` has gone by then.
    void outside(QObject* context, std::function<void()> step);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Waits for a turn of the program's own loop, told by the event dispatcher at every turn:
    // no timer, nothing runs while the nested loop waits for input.
    void waitForTheProgramsLoop();
    void release();

    // The level of the program's loop (`QThread::loopLevel`): 1 under QApplication::exec, 0
    // for a test that turns the loop itself. Unknown (-1) until the first loop runs, when
    // nothing can be nested.
    int programsLevel_ = -1;
    QList<QPointer<QObject>> heldDeletions_;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> steps_;
    QMetaObject::Connection awake_;
    QMetaObject::Connection aboutToBlock_;
};

}  // namespace tirelo
