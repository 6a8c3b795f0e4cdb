#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>

#include "Tirelo/session/KeyCache.h"
#include "TireloCore/base/SymmetricKey.h"

namespace tirelo::bench {

// Nothing is kept: the benchmarks never ask for the key.
class NoKeyCache final : public KeyCache {
public:
    bool biometricsAvailable() const override { return false; }
    void store(const SymmetricKey&) override {}
    void deleteKey() noexcept override {}
    void load(std::string_view, Loaded done) override { done(std::nullopt, nullptr); }
    bool hasKey() override { return false; }
};

// Runs the event loop until `done` holds: the long work's end is delivered there.
inline void runUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// Starts `start` from the event loop and runs it until `done` holds, with a 5 ms repeating
// timer: the longest interval between two of its ticks, in milliseconds, the start's own call
// included.
inline double longestGapWhile(const std::function<void()>& start, const std::function<bool()>& done) {
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(5);
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    bool started = false;
    clock.start();
    ticks.start();
    QTimer::singleShot(10, [&] {
        start();
        started = true;
    });
    runUntil([&] { return started && done(); });
    // The end's own work counts up to the next tick.
    runUntil([&, end = clock.nsecsElapsed()] { return last > end; });
    return static_cast<double>(longest) / 1e6;
}

}  // namespace tirelo::bench
