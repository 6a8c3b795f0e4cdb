#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>

namespace tirelo::test {

// How long a test waits for long work (an import, a restore, an export, a large file) to end:
// room for a sanitizer build on a loaded machine. A wait ends as soon as its condition holds.
inline constexpr int longWorkWaitMs = 180000;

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
