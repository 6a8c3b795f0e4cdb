/*
 * Runs the session's cloud waits against a scripted gate and a clock that jumps forward, so delays
 * of minutes pass in a few event-loop turns. A test makes a session in the waiting stage, starts a
 * cloud call with the shared clock, then pumps Qt events until the callback or a stage change
 * shows the result. The gate records the timeout of each wait and can run a hook inside it, which
 * is how a vault appears or the gate goes quiet at a chosen moment. The number of waits and the
 * clock's movement then show when the code looked again and why it stopped.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionCloud.h"
#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {
namespace {

using namespace std::chrono_literals;
using Stage = VaultSession::Stage;

// The event loop has to be set up first: the zero-delay timers used here fire only while an
// application instance processes events.
QCoreApplication& application() {
    now::ensureEventLoop();
    return *QCoreApplication::instance();
}

// Time that moves only when the code under test sleeps or the gate waits: every wait runs at once.
class InstantWaitClock final : public WaitClock {
public:
    std::chrono::nanoseconds maintenant() const override { return now; }
    // Advances the time at once but posts the continuation instead of calling it, so the caller
    // returns first and long chains of pauses don't nest. Qt drops the pending call if the context
    // is destroyed before it fires.
    void dormir(std::chrono::milliseconds duree, QObject* context,
                std::function<void()> then) const override {
        now += duree;
        ++sleeps;
        QTimer::singleShot(0, context, std::move(then));
    }
    // Mutable because the clock interface is const. It starts at 1,000 s; a pause of 100 ms takes
    // it to 1,000.1 s.
    mutable std::chrono::nanoseconds now{1'000'000'000'000};
    mutable int sleeps = 0;
};

// A gate with scripted answers; each wait can take time on the clock and run a hook first.
class ScriptedGate final : public CloudImportGate {
public:
    explicit ScriptedGate(InstantWaitClock& clock) : clock_(clock) {}
    bool isActive() const override { return active; }
    // The order matters. The timeout is recorded first, so the hook gets the right wait number.
    // The hook runs before the answer is built, so a change it makes to importUnderWay already
    // counts for this wait. The returned future is ready, and the time taken is waitTakes whatever
    // the timeout was.
    QFuture<bool> waitForImport(std::chrono::milliseconds timeout) override {
        waits.push_back(timeout);
        if (onWait) onWait(static_cast<int>(waits.size()));
        clock_.now += waitTakes;
        return QtFuture::makeReadyFuture(importUnderWay);
    }

    bool active = true;
    bool importUnderWay = true;
    std::chrono::milliseconds waitTakes{0};
    std::function<void(int)> onWait;  // given the number of the wait, from 1
    std::vector<std::chrono::milliseconds> waits;

private:
    // Held by reference: the gate moves the same clock that the code under test reads.
    InstantWaitClock& clock_;
};

class CloudTest : public SessionFixture {
protected:
    CloudTest() { application(); }

    // Bounded by real time, not by the scripted clock, so a callback that never comes fails the
    // test instead of hanging it. The condition is read once more at the end, so a result from the
    // last pass still counts.
    template <class Predicate>
    bool runUntil(Predicate done) {
        QDeadlineTimer deadline(test::longWorkWaitMs);
        while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
    // Gives a leftover chain of zero-delay timers several turns to show itself before a test
    // asserts that nothing more happened.
    void drain() {
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    }
    // EXPECT is used since ASSERT needs a function returning void. The stage depends on the store
    // holding no vault yet and on the gate being active.
    VaultSession& waitingSession() {
        VaultSession& s = makeSession(gate);
        EXPECT_EQ(s.stage(), Stage::waitingForCloud);
        return s;
    }

    // Declared before the gate, whose initializer takes a reference to it.
    InstantWaitClock clock;
    std::shared_ptr<ScriptedGate> gate = std::make_shared<ScriptedGate>(clock);
};

TEST_F(CloudTest, WithoutGateNothingWaits) {
    VaultSession& s = makeSession();
    EXPECT_EQ(s.stage(), Stage::firstRun);
    // Optionals tell a callback that was not called from one that gave false. No events are pumped
    // in this test, so without a gate the answers must come before each call returns.
    std::optional<bool> synced, header;
    cloud::attendreLaSynchronisation(
        s, [&](bool v) { synced = v; }, clock);
    cloud::attendreUnEnTete(
        s, [&](bool v) { header = v; }, clock);
    EXPECT_EQ(synced, true);
    EXPECT_EQ(header, false);
    cloud::surveillerLeNuage(s, clock);
    EXPECT_FALSE(s.tacheDeReprise());

    createVault();
    header.reset();
    cloud::attendreUnEnTete(
        s, [&](bool v) { header = v; }, clock);
    EXPECT_EQ(header, true);
}

TEST_F(CloudTest, SynchronisationGivesUpAfterFiveWaitsUnderWay) {
    VaultSession& s = waitingSession();
    std::optional<bool> synced;
    auto task = cloud::attendreLaSynchronisation(
        s, [&](bool v) { synced = v; }, clock);
    ASSERT_TRUE(runUntil([&] { return synced.has_value(); }));
    EXPECT_EQ(synced, false);
    // The waits take no time here, so it is their number that ends the attempt: five, each allowed
    // 120 s, and then false.
    EXPECT_EQ(gate->waits, std::vector<std::chrono::milliseconds>(5, 120s));
    EXPECT_TRUE(task->estTerminee());

    gate->waits.clear();
    // Clearing the list restarts the numbering at 1. Wait 1 still reports an import, wait 2
    // reports none, and the answer is true after two waits.
    gate->onWait = [this](int n) { gate->importUnderWay = n < 2; };
    synced.reset();
    task = cloud::attendreLaSynchronisation(
        s, [&](bool v) { synced = v; }, clock);
    ASSERT_TRUE(runUntil([&] { return synced.has_value(); }));
    EXPECT_EQ(synced, true);
    EXPECT_EQ(gate->waits.size(), 2u);
}

TEST_F(CloudTest, HeaderWaitFindsAHeaderThatArrivesOrGivesUpAtTheDeadline) {
    VaultSession& s = waitingSession();
    gate->onWait = [this](int n) {
        if (n == 3) createVault();
    };
    std::optional<bool> found;
    auto task = cloud::attendreUnEnTete(
        s, [&](bool v) { found = v; }, clock);
    ASSERT_TRUE(runUntil([&] { return found.has_value(); }));
    EXPECT_EQ(found, true);
    EXPECT_EQ(gate->waits.size(), 3u);
    // One pause follows each wait, the third included: the header created during wait 3 is found
    // only after that pause.
    EXPECT_EQ(clock.sleeps, 3);
}

TEST_F(CloudTest, HeaderWaitEndsAtTheGuardDelayWithWaitsBoundedByWhatIsLeft) {
    VaultSession& s = waitingSession();
    // Each wait overruns freely: the third takes 50 s though only 19.8 s were left. The clock is
    // then past the 120 s limit, so no fourth wait starts.
    gate->waitTakes = 50s;
    std::optional<bool> found;
    auto task = cloud::attendreUnEnTete(
        s, [&](bool v) { found = v; }, clock);
    ASSERT_TRUE(runUntil([&] { return found.has_value(); }));
    EXPECT_EQ(found, false);
    // 120 s, then what is left after 50 s and a 0.1 s pause, and so on until the deadline.
    EXPECT_EQ(gate->waits, (std::vector<std::chrono::milliseconds>{120000ms, 69900ms, 19800ms}));
}

TEST_F(CloudTest, HeaderWaitStopsWhenTheGateGoesQuietOrTheTaskIsCancelled) {
    VaultSession& s = waitingSession();
    // The gate turns inactive during wait 2, which ends the search long before the deadline, as
    // the waits take no time.
    gate->onWait = [this](int n) { gate->active = n < 2; };
    std::optional<bool> found;
    auto task = cloud::attendreUnEnTete(
        s, [&](bool v) { found = v; }, clock);
    ASSERT_TRUE(runUntil([&] { return found.has_value(); }));
    EXPECT_EQ(found, false);
    EXPECT_EQ(gate->waits.size(), 2u);

    gate->active = true;
    gate->onWait = nullptr;
    gate->waits.clear();
    found.reset();
    task = cloud::attendreUnEnTete(
        s, [&](bool v) { found = v; }, clock);
    // Cancelling does not swallow the callback: it still arrives, with false.
    task->cancel();
    ASSERT_TRUE(runUntil([&] { return found.has_value(); }));
    EXPECT_EQ(found, false);
    // Cancellation is read after the pause, so the wait under way ends first.
    EXPECT_EQ(gate->waits.size(), 1u);
}

TEST_F(CloudTest, ResumingWithoutHeaderGoesToFirstRunAndOneWatchTurnsItLocked) {
    VaultSession& s = waitingSession();
    gate->waitTakes = 61s;
    bool done = false;
    auto task = cloud::reprendreApresLeNuage(
        s, [&] { done = true; }, clock);
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(s.stage(), Stage::firstRun);
    const std::shared_ptr<QObject> watch = s.tacheDeReprise();
    ASSERT_TRUE(watch);
    // A second call while a watch is running keeps the same task, so two watches never poll side
    // by side.
    cloud::surveillerLeNuage(s, clock);
    EXPECT_EQ(s.tacheDeReprise(), watch);

    // Wait numbers run on from the resume phase, so the hook counts from here: the vault appears
    // in the watch's second wait from this point.
    const std::size_t before = gate->waits.size();
    gate->onWait = [this, before](int n) {
        if (n == static_cast<int>(before) + 2) createVault();
    };
    ASSERT_TRUE(runUntil([&] { return s.stage() == Stage::locked; }));
    EXPECT_FALSE(s.tacheDeReprise());
    EXPECT_FALSE(s.errorMessage());
    // Once the session is locked the watch must be over; further turns may not add a wait.
    drain();
    EXPECT_EQ(gate->waits.size(), before + 2);
}

TEST_F(CloudTest, ResumingFindsTheHeaderOrReportsItUnreadable) {
    VaultSession& s = waitingSession();
    gate->onWait = [this](int) { createVault(); };
    bool done = false;
    auto task = cloud::reprendreApresLeNuage(
        s, [&] { done = true; }, clock);
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(s.stage(), Stage::locked);
    EXPECT_FALSE(s.errorMessage());
    EXPECT_FALSE(s.tacheDeReprise());

    spy->clearCalls();
    std::shared_ptr<ScriptedGate> other = std::make_shared<ScriptedGate>(clock);
    other->active = true;
    // One wait of 121 s already exceeds the 120 s limit, so the search ends after a single wait.
    other->waitTakes = 121s;
    // The vault from the first half has to go, or the new session would not start in the waiting
    // stage.
    spy->inner().deleteHeader();
    VaultSession& unreadable = makeSession(other);
    ASSERT_EQ(unreadable.stage(), Stage::waitingForCloud);
    // The wait's own look and the one after it fail.
    spy->failOn(StoreOperation::loadHeader, 1, StoreFailure());
    spy->failOn(StoreOperation::loadHeader, 2, StoreFailure());
    spy->failOn(StoreOperation::loadHeader, 3, StoreFailure());
    done = false;
    task = cloud::reprendreApresLeNuage(
        unreadable, [&] { done = true; }, clock);
    ASSERT_TRUE(runUntil([&] { return done; }));
    // A store that fails to answer is not taken for an empty one: the session goes to locked with
    // a message, not to first run.
    EXPECT_EQ(unreadable.stage(), Stage::locked);
    EXPECT_EQ(unreadable.errorMessage(), "Le tirelo n'a pas pu être lu. Réessayez plus tard.");
}

TEST_F(CloudTest, ContinuingAtOnceLeavesTheStageToTheUserAndWatches) {
    VaultSession& s = waitingSession();
    gate->waitTakes = 10s;
    bool done = false;
    auto task = cloud::reprendreApresLeNuage(
        s, [&] { done = true; }, clock);
    // The resume task is still pending at this point. When it ends later without a header, it must
    // leave the stage chosen here alone.
    cloud::continuerSansAttendre(s, clock);
    EXPECT_EQ(s.stage(), Stage::firstRun);
    ASSERT_TRUE(s.tacheDeReprise());
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(s.stage(), Stage::firstRun);
    // Elsewhere than the waiting stage it does nothing.
    const auto watch = s.tacheDeReprise();
    cloud::continuerSansAttendre(s, clock);
    EXPECT_EQ(s.tacheDeReprise(), watch);
}

TEST_F(CloudTest, EndedWatchNeverBlocksALaterOne) {
    VaultSession& s = waitingSession();
    cloud::continuerSansAttendre(s, clock);
    // Keeping this handle also keeps the old task alive, so a new watch can't reuse its address
    // and the comparison below is sound.
    const auto first = s.tacheDeReprise();
    ASSERT_TRUE(first);
    // The watch ends on its own when the stage leaves first run; its handle stays.
    s.setStage(Stage::locked);
    ASSERT_TRUE(runUntil([&] { return qobject_cast<CooperativeTask*>(first.get())->estTerminee(); }));
    EXPECT_EQ(s.tacheDeReprise(), first);
    // The stage must be back at first run before a new watch is asked for. The finished task still
    // in the session must not be mistaken for a running one.
    s.setStage(Stage::firstRun);
    cloud::surveillerLeNuage(s, clock);
    ASSERT_TRUE(s.tacheDeReprise());
    EXPECT_NE(s.tacheDeReprise(), first);

    // A cancelled one counts as none too.
    qobject_cast<CooperativeTask*>(s.tacheDeReprise().get())->cancel();
    const auto cancelled = s.tacheDeReprise();
    cloud::surveillerLeNuage(s, clock);
    EXPECT_NE(s.tacheDeReprise(), cancelled);
}

TEST_F(CloudTest, CreatingTheVaultEndsTheWatch) {
    VaultSession& s = waitingSession();
    cloud::continuerSansAttendre(s, clock);
    ASSERT_TRUE(s.tacheDeReprise());
    // This creates the vault through the session, which unlocks it directly. The fixture's own
    // createVault() only puts one in the store, for a watch to find.
    now::createVault(s, password, password, true, false);
    ASSERT_EQ(s.stage(), Stage::unlocked);
    EXPECT_FALSE(s.tacheDeReprise());
    const std::size_t waits = gate->waits.size();
    drain();
    EXPECT_EQ(gate->waits.size(), waits);
}

}  // namespace
}  // namespace tirelo::test
