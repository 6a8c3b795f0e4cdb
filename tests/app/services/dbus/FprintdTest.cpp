#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PrivateBus.h"
#include "Tirelo/services/FprintdPresenceCheck.h"
#include "Tirelo/services/KeychainKeyCache.h"
#include "Tirelo/services/LibsecretStore.h"
#include "tests/support/session/SessionWaits.h"

namespace tirelo::test {
namespace {

using namespace std::chrono_literals;
namespace status = keychainStatus;

const QString fprintd = QStringLiteral("net.reactivated.Fprint");
const QString devicePath = QStringLiteral("/net/reactivated/Fprint/Device/0");

// The reader a test plays with.
struct Reader {
    bool device = true;
    QStringList fingers{"right-index-finger"};
    // Statuses reported in order once a verification starts. Left empty, the check stays pending
    // until it is cancelled or reaches its time limit.
    QStringList results{"verify-match"};
};

// fprintd's stand-in, owning its name on the private system bus while it lives.
class FprintdMock {
public:
    explicit FprintdMock(const Reader& reader) {
        QJsonObject parameters{{"device", reader.device},
                               {"fingers", QJsonArray::fromStringList(reader.fingers)},
                               {"results", QJsonArray::fromStringList(reader.results)}};
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The whole Reader travels as one compact JSON argument, which the mock's template takes
        // as its parameters.
        process_.start("/usr/bin/python3",
                       {"-m", "dbusmock", "--system", "--template", TIRELO_FPRINTD_MOCK, "-p",
                        QString::fromUtf8(QJsonDocument(parameters).toJson(QJsonDocument::Compact))});
        QElapsedTimer clock;
        clock.start();
        // A started process does not own the name yet, and a check made before then would find no
        // fprintd. The wait ends early if the process dies, and otherwise after 10 s.
        while (!QDBusConnection::systemBus().interface()->isServiceRegistered(fprintd)) {
            if (clock.elapsed() > 10000 || process_.state() == QProcess::NotRunning) {
                // A constructor cannot hold a fatal assertion, so the failure is recorded and the
                // test body still runs.
                ADD_FAILURE() << "the fprintd stand-in did not start";
                return;
            }
            spin(20ms);
        }
    }
    ~FprintdMock() {
        // A polite stop first, then a kill if the process is still there after 5 s; the last wait
        // returns at once when it has already finished.
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
        // The name must be gone before the next test starts its own stand-in.
        QElapsedTimer clock;
        clock.start();
        while (QDBusConnection::systemBus().interface()->isServiceRegistered(fprintd) &&
               clock.elapsed() < 5000)
            spin(10ms);
    }

    // The device's methods called so far, in order.
    QStringList deviceCalls() const {
        QDBusMessage message =
            QDBusMessage::createMethodCall(fprintd, devicePath, "org.freedesktop.DBus.Mock", "GetCalls");
        QDBusMessage reply = QDBusConnection::systemBus().call(message);
        QStringList names;
        // An error reply gives an empty list, the same result as a device on which nothing was
        // called.
        if (reply.type() != QDBusMessage::ReplyMessage) return names;
        // The reply is an array of structures, each holding a time, a method name and an array of
        // variants; the reads below have to follow that order and those types.
        const QDBusArgument calls = reply.arguments().constFirst().value<QDBusArgument>();
        calls.beginArray();
        while (!calls.atEnd()) {
            calls.beginStructure();
            qulonglong time = 0;
            QString name;
            calls >> time >> name;
            names << name;
            // The arguments are not looked at.
            QDBusVariant ignored;
            calls.beginArray();
            while (!calls.atEnd()) calls >> ignored;
            calls.endArray();
            calls.endStructure();
        }
        calls.endArray();
        return names;
    }

private:
    QProcess process_;
};

struct VerifyCase {
    const char* name;
    Reader reader;
    // What available() answers before the check is started.
    bool available;
    std::int32_t outcome;
    QStringList calls;  // on the device, from the claim on
};

// The reader is claimed before it is started and stopped before it is released, whether or not the
// finger matched.
const QStringList fullCheck{"Claim", "VerifyStart", "VerifyStop", "Release"};

// A retry status does not end the check: RetryThenMatch goes through two of them before its match,
// still with a single VerifyStart. A disconnected reader is an internal error, not a refused
// finger. With no finger enrolled the check gets as far as VerifyStart, has nothing to stop, and
// still releases its claim.
const VerifyCase verifyCases[] = {
    {"Match", {}, true, status::success, fullCheck},
    {"NoMatch", {true, {"right-index-finger"}, {"verify-no-match"}}, true, status::authFailed, fullCheck},
    {"RetryThenMatch",
     {true, {"left-thumb"}, {"verify-retry-scan", "verify-finger-not-centered", "verify-match"}},
     true,
     status::success,
     fullCheck},
    {"Disconnected",
     {true, {"left-thumb"}, {"verify-disconnected"}},
     true,
     status::internalComponent,
     fullCheck},
    {"NotEnrolled", {true, {}, {}}, false, status::notAvailable, {"Claim", "VerifyStart", "Release"}},
    {"NoDevice", {false, {}, {}}, false, status::notAvailable, {}},
};

// Starts a check and waits on the event loop for its answer.
std::int32_t verifyNow(FprintdPresenceCheck& check) {
    std::optional<std::int32_t> answer;
    check.verify("Déverrouiller le tirelo", [&](std::int32_t status) { answer = status; });
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
    // With no answer the wait above has already recorded a failure; -1 only gives the caller
    // something to compare.
    return answer.value_or(-1);
}

class FprintdVerifyTest : public ::testing::TestWithParam<VerifyCase> {
protected:
    void SetUp() override {
        TIRELO_REQUIRE_PRIVATE_BUS();
        application();
    }
};

TEST_P(FprintdVerifyTest, AvailabilityAndOutcome) {
    const VerifyCase& c = GetParam();
    FprintdMock mock(c.reader);
    FprintdPresenceCheck check;
    EXPECT_EQ(check.available(), c.available);

    QStringList shown;
    int ended = 0;
    QObject::connect(&check, &FprintdPresenceCheck::promptShown,
                     [&](const QString& reason) { shown << reason; });
    QObject::connect(&check, &FprintdPresenceCheck::promptEnded, [&] { ++ended; });
    EXPECT_EQ(verifyNow(check), c.outcome);

    QStringList calls = mock.deviceCalls();
    // Listing the fingers is no part of the sequence compared here, which begins at the claim.
    calls.removeAll("ListEnrolledFingers");
    EXPECT_EQ(calls, c.calls);
    // A VerifyStop among the expected calls marks a verification that really got under way, and
    // only then is a prompt due. NotEnrolled has a VerifyStart but no VerifyStop, so it expects no
    // prompt shown and none ended.
    const bool prompted = c.calls.contains("VerifyStop");
    EXPECT_EQ(shown, prompted ? QStringList{QString::fromUtf8("Déverrouiller le tirelo")} : QStringList{});
    EXPECT_EQ(ended, prompted ? 1 : 0);
}

// The case's name ends the test's name, as in AvailabilityAndOutcome/RetryThenMatch, so it must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Fprintd, FprintdVerifyTest, ::testing::ValuesIn(verifyCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FprintdTest : ::testing::Test {
    void SetUp() override {
        TIRELO_REQUIRE_PRIVATE_BUS();
        application();
    }
};

TEST_F(FprintdTest, ACancelledOrUnansweredCheckIsCancelledAndReleasesTheReader) {
    // No result is ever played, so only the cancel or the time limit can end these checks.
    FprintdMock mock(Reader{true, {"right-index-finger"}, {}});
    {
        // The check is under way once verify() returns: the event loop turns meanwhile, and the
        // answer comes from it.
        FprintdPresenceCheck check;
        std::optional<std::int32_t> answer;
        bool turned = false;
        // Cancelled once the reader is started.
        QObject::connect(&check, &FprintdPresenceCheck::promptShown, &check, [&] {
            // Puts the cancel off to a later turn of the event loop, once the signal's handlers
            // have returned.
            QTimer::singleShot(0, &check, [&] {
                turned = true;
                check.cancel();
            });
        });
        check.verify("Déverrouiller le tirelo", [&](std::int32_t status) { answer = status; });
        EXPECT_TRUE(check.verifying());
        EXPECT_FALSE(answer);
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_TRUE(turned);
        EXPECT_EQ(answer, status::userCanceled);
        EXPECT_FALSE(check.verifying());
    }
    {
        // Nobody cancels this one: its limit of 100 ms runs out, and the answer is the same as for
        // a cancel.
        FprintdPresenceCheck check(QDBusConnection::systemBus(), 100ms);
        EXPECT_EQ(verifyNow(check), status::userCanceled);
    }
    QStringList calls = mock.deviceCalls();
    calls.removeAll("ListEnrolledFingers");
    // The mock logs both checks in one list, so this also shows that the first released the reader
    // before the second claimed it.
    EXPECT_EQ(calls, fullCheck + fullCheck);
}

TEST_F(FprintdTest, NoFprintdOnTheBus) {
    ASSERT_FALSE(QDBusConnection::systemBus().interface()->isServiceRegistered(fprintd));
    FprintdPresenceCheck check;
    EXPECT_FALSE(check.available());
    EXPECT_EQ(verifyNow(check), status::notAvailable);
}

// A fprintd that holds its name and never answers holds nothing but the check: verify() returns
// at once, a cancel ends the check, and without one its calls give up on their own.
TEST_F(FprintdTest, AFprintdThatNeverAnswersHoldsOnlyTheCheck) {
    ASSERT_FALSE(QDBusConnection::systemBus().interface()->isServiceRegistered(fprintd));
    QProcess silent;
    silent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    silent.start("/usr/bin/python3", {TIRELO_SILENT_SERVICE, fprintd});
    QString said;
    // Output may come in pieces, so it is gathered until the whole line is there; from then on the
    // service holds the name.
    ASSERT_TRUE(waitUntil([&] {
        said += QString::fromUtf8(silent.readAllStandardOutput());
        return said.contains("owned\n");
    }));
    {
        FprintdPresenceCheck check;
        // The same check object serves both rounds, so a cancelled check must leave it ready for
        // another.
        for (bool cancelled : {true, false}) {
            std::optional<std::int32_t> answer;
            check.verify("Déverrouiller le tirelo", [&](std::int32_t status) { answer = status; });
            EXPECT_FALSE(answer) << cancelled;
            EXPECT_TRUE(check.verifying()) << cancelled;
            if (cancelled) check.cancel();
            ASSERT_TRUE(waitUntil([&] { return answer.has_value(); })) << cancelled;
            EXPECT_EQ(answer, cancelled ? status::userCanceled : status::internalComponent);
            EXPECT_FALSE(check.verifying());
        }
        // A check left running when the check goes.
        check.verify("Déverrouiller le tirelo", [](std::int32_t) { ADD_FAILURE() << "told after its end"; });
    }
    // Leaves time for a late answer to the destroyed check, which would fail the test through its
    // callback.
    spin(50ms);
    silent.kill();
    silent.waitForFinished();
    // Later tests assert that the name is free, so the bus must have noticed the process's end.
    EXPECT_TRUE(
        waitUntil([] { return !QDBusConnection::systemBus().interface()->isServiceRegistered(fprintd); }));
}

// The program's end calls off the availability question a fprintd that never answers holds, as
// it does the keyring's, instead of waiting for the call to give up.
TEST_F(FprintdTest, TheCachesEndDoesNotWaitOnAFprintdThatNeverAnswers) {
    ASSERT_FALSE(QDBusConnection::systemBus().interface()->isServiceRegistered(fprintd));
    QProcess silent;
    silent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    silent.start("/usr/bin/python3", {TIRELO_SILENT_SERVICE, fprintd});
    QString said;
    auto heard = [&](const char* line) {
        return waitUntil([&] {
            said += QString::fromUtf8(silent.readAllStandardOutput());
            return said.contains(line);
        });
    };
    ASSERT_TRUE(heard("owned\n"));
    auto cache =
        std::make_unique<KeychainKeyCache>("org.velmo.tirelo.local.keys", std::make_shared<LibsecretStore>(),
                                           std::make_shared<FprintdPresenceCheck>());
    // False here only means that no answer is known yet: the question is sent without waiting for
    // it.
    EXPECT_FALSE(cache->biometricsAvailable());
    // The call must have reached the silent service before the cache goes; otherwise the timing
    // below would prove nothing.
    ASSERT_TRUE(heard("GetDefaultDevice\n"));
    QElapsedTimer clock;
    clock.start();
    cache.reset();
    // Well under the call's own bound of 5 s.
    EXPECT_LT(clock.elapsed(), 1000);
    silent.kill();
    silent.waitForFinished();
    EXPECT_TRUE(
        waitUntil([] { return !QDBusConnection::systemBus().interface()->isServiceRegistered(fprintd); }));
}

// The whole road: the keyring and the reader together.
TEST_F(FprintdTest, TheKeyComesBackOnlyForAMatchingFinger) {
    const SymmetricKey key = *SymmetricKey::fromBytes(std::vector<std::uint8_t>(32, 0x5a));
    {
        FprintdMock mock(Reader{});
        KeychainKeyCache cache("org.velmo.tirelo.local.keys", std::make_shared<LibsecretStore>(),
                               std::make_shared<FprintdPresenceCheck>());
        EXPECT_TRUE(now::biometricsAvailable(cache));
        cache.store(key);
        EXPECT_EQ(now::loadKey(cache, "Déverrouiller le tirelo"), key);
    }
    {
        FprintdMock mock(Reader{true, {"right-index-finger"}, {"verify-no-match"}});
        // A new cache under the same name finds the key stored by the first, since the keyring
        // outlives both.
        KeychainKeyCache cache("org.velmo.tirelo.local.keys");
        EXPECT_EQ(now::loadKey(cache, "Déverrouiller le tirelo"), std::nullopt);
        // A refused finger withholds the key but does not erase it; the deletion that follows also
        // leaves the keyring without it for other tests.
        EXPECT_TRUE(cache.hasKey());
        cache.deleteKey();
        EXPECT_FALSE(cache.hasKey());
    }
    {
        // A reader is present but has no enrolled finger, which is enough to make biometrics
        // unavailable.
        FprintdMock mock(Reader{true, {}, {}});
        KeychainKeyCache cache("org.velmo.tirelo.local.keys");
        EXPECT_FALSE(now::biometricsAvailable(cache));
    }
}

}  // namespace
}  // namespace tirelo::test
