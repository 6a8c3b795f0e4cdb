#include "Tirelo/shell/NestedLoopGuard.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace tirelo {

NestedLoopGuard::NestedLoopGuard(QObject* parent) : QObject(parent) {
    // The first loop to deliver a call queued now is the one the program handles its events in:
    // the root is made before it runs.
    QMetaObject::invokeMethod(
        this, [this] { programsLevel_ = QThread::currentThread()->loopLevel(); }, Qt::QueuedConnection);
    QCoreApplication::instance()->installEventFilter(this);
}

NestedLoopGuard::~NestedLoopGuard() {
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
    // Out of any nested loop by now: the program's end.
    for (const QPointer<QObject>& object : std::exchange(heldDeletions_, {})) delete object.data();
}

bool NestedLoopGuard::nested() const {
    return programsLevel_ >= 0 && QThread::currentThread()->loopLevel() > programsLevel_;
}

void NestedLoopGuard::outside(QObject* context, std::function<void()> step) {
    if (!nested()) {
        step();
        return;
    }
    steps_.emplace_back(context, std::move(step));
    waitForTheProgramsLoop();
}

bool NestedLoopGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::DeferredDelete || !watched->isWidgetType() || !nested()) return false;
    if (!heldDeletions_.contains(watched)) heldDeletions_.append(watched);
    waitForTheProgramsLoop();
    return true;
}

void NestedLoopGuard::waitForTheProgramsLoop() {
    if (awake_) return;
    const auto turn = [this] {
        if (nested()) return;
        disconnect(std::exchange(awake_, {}));
        disconnect(std::exchange(aboutToBlock_, {}));
        // Delivered as an event of the program's loop: a deletion asked from there waits for
        // that loop, whatever starts meanwhile.
        QMetaObject::invokeMethod(this, &NestedLoopGuard::release, Qt::QueuedConnection);
    };
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    awake_ = connect(dispatcher, &QAbstractEventDispatcher::awake, this, turn);
    aboutToBlock_ = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, turn);
}

void NestedLoopGuard::release() {
    // Another nested loop began before this was delivered.
    if (nested()) return waitForTheProgramsLoop();
    // Deleted here, not asked again: Qt still counts the eaten request as pending and drops a new
    // one while anything else is posted to the object. This runs as an event of the program's own
    // loop, under no handler of theirs.
    for (const QPointer<QObject>& object : std::exchange(heldDeletions_, {})) delete object.data();
    for (auto& [context, step] : std::exchange(steps_, {}))
        if (context) step();
}

}  // namespace tirelo
