#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include "tests/support/LongWorkWait.h"

namespace tirelo::test {

// Runs the event loop, deferred deletions included, until `done` holds or `ms` pass; whether it
// held. Every wait for work takes the long bound; a wait meant to run out (nothing may happen
// meanwhile) gives its own short one. The thread sleeps until an event comes: the timer wakes it
// for a condition another thread changes without posting anything, and for the deadline.
template <class Predicate>
bool waitUntil(Predicate done, int ms = longWorkWaitMs) {
    QDeadlineTimer deadline(ms);
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Lets queued work and deferred deletions run for a moment.
inline void settle(int ms = 50) {
    waitUntil([] { return false; }, ms);
}

}  // namespace tirelo::test
