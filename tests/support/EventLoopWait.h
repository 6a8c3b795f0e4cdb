#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>

namespace tirelo::test {

// Runs the event loop, deferred deletions included, until `done` holds or `ms` pass; whether it
// held.
template <class Predicate>
bool waitUntil(Predicate done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Lets queued work and deferred deletions run for a moment.
inline void settle(int ms = 50) {
    waitUntil([] { return false; }, ms);
}

}  // namespace tirelo::test
