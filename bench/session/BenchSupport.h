#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/KeyCache.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionDrafts.h"
#include "TireloCore/base/SymmetricKey.h"
#include "TireloCore/base/Uuid.h"
#include "TireloCore/model/Entry.h"
#include "bench/common/Smoke.h"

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

// The i-th entry of a benchmark vault: five fields, and `versions` earlier values a second apart
// from `start`.
inline Entry sampleEntry(int i, Date start, int versions) {
    std::vector<EntryVersion> earlier;
    for (int v = 0; v < versions; ++v) {
        earlier.emplace_back(EntryFields{{EntryField::subject, "Compte " + std::to_string(i)},
                                         {EntryField::login, "lea@example.org"},
                                         {EntryField::password, "ancien-" + std::to_string(v)}},
                             start.addingSeconds(v));
    }
    return Entry(Uuid::random(),
                 {{EntryField::subject, "Compte " + std::to_string(i)},
                  {EntryField::url, "https://example.org"},
                  {EntryField::login, "lea@example.org"},
                  {EntryField::password, "actuel-" + std::to_string(i)},
                  {EntryField::comment, "Une note de quelques mots."}},
                 std::nullopt, std::move(earlier), std::nullopt, start, start.addingSeconds(10),
                 start.addingSeconds(i), false);
}

// Runs the event loop until `done` holds: the long work's end is delivered there. The thread sleeps
// between events (with a time limit, processEvents never waits); the timer wakes it for a condition
// another thread changes without posting anything.
inline void runUntil(const std::function<bool()>& done) {
    if (done()) return;
    QTimer wake;
    wake.start(2);
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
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

// Times `act` once a round, `prepare` run before it outside the time: from `act` to `ended` and
// what the event loop does next (the queued steps, deferred deletions), then `settled` (a
// repaint); `longest_gap_ms` is the longest wait of the event loop over three more rounds.
inline void timeRounds(benchmark::State& state, const std::function<void()>& prepare,
                       const std::function<void()>& act, const std::function<bool()>& ended,
                       const std::function<void()>& settled = {}) {
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        bench::pause(state);
        prepare();
        bench::resume(state);
        const auto start = Clock::now();
        act();
        runUntil(ended);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (settled) settled();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    double longest = 0;
    for (int i = 0; i < 3; ++i) {
        prepare();
        longest = std::max(longest, longestGapWhile(act, ended));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["longest_gap_ms"] = longest;
}

// One save a round through the editor's draft, of a different entry each time so that no history
// grows long, its label changed so that it moves in the title order; the editor is opened outside
// the time, and the save timed as `timeRounds` does.
inline void timeSavesOfOneEntry(benchmark::State& state, VaultSession& session,
                                const std::function<void()>& settled = {}) {
    static Date at(740000000);
    static int round = 0;
    const auto open = [&] {
        at = at.addingSeconds(1);
        ++round;
        const Uuid edited =
            session.fiches()[static_cast<std::size_t>(round) * 7919 % session.fiches().size()].id();
        drafts::ouvrirLaFiche(session, edited);
        session.brouillon()->setChamp(EntryField::subject,
                                      (round % 2 ? "Abricot " : "Zèbre ") + std::to_string(round));
        QCoreApplication::processEvents();
    };
    timeRounds(
        state, open, [&] { drafts::enregistrerLeBrouillon(session, at); },
        [&] { return !session.travail() && !session.brouillon(); }, settled);
}

}  // namespace tirelo::bench
