/*
 * Checks the idle lock on a clock moved by hand: delay, time, open state and lock action are
 * closures over fixture fields, so a test sets now and calls verifier instead of waiting. Input
 * events then go through the real application to show which of them move derniereActivite, which
 * is watched between demarrer and arreter. One test lets the real timer run, and the last reads
 * the delay from a preferences file under a locale with a decimal comma.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "Application.h"
#include "Tirelo/services/AutoLock.h"
#include "Tirelo/session/Preferences.h"

namespace tirelo::test {
namespace {

using namespace std::chrono_literals;

// An AutoLock over a clock the test moves and a vault that is open or not.
struct AutoLockTest : ::testing::Test {
    void SetUp() override { application(); }

    double delay = 300;
    double now = 1000;
    bool open = true;
    int locks = 0;
    // The closures read the fields above through this, so those fields are declared first. The
    // lock action also closes the vault, so later checks find it closed until a test opens it
    // again.
    AutoLock autoLock{[this] { return delay; }, [this] { return Date(now); }, [this] { return open; },
                      [this] {
                          ++locks;
                          open = false;
                      }};

    // Runs the checks every 15 seconds from now to `until`; the moment of the first lock, if any.
    std::optional<double> checkUntil(double until) {
        // Without a lock, now ends one step past the last check. From 1000 to 1299.9 the checks
        // fall at 1000, 1015 and so on up to 1285, and now is left at 1300.
        for (; now <= until; now += 15) {
            if (autoLock.verifier()) return now;
        }
        return std::nullopt;
    }
};

TEST_F(AutoLockTest, LocksAtTheFirstCheckAtOrAfterTheDelay) {
    const double start = now;
    EXPECT_EQ(checkUntil(start + 299.9), std::nullopt);
    now = start + 300;
    EXPECT_TRUE(autoLock.verifier());
    EXPECT_EQ(locks, 1);
    // The lock itself restarts the idle time, at the moment of the check that caused it.
    EXPECT_EQ(autoLock.derniereActivite(), Date(start + 300));
}

TEST_F(AutoLockTest, InputMovesTheLock) {
    const double start = now;
    now = start + 290;
    // Activity at 1290 moves the lock from 1300 to 1590: checks up to 1589 stay silent and the one
    // at exactly 300 idle seconds locks.
    autoLock.noterActivite();
    EXPECT_EQ(checkUntil(start + 589), std::nullopt);
    now = start + 590;
    EXPECT_TRUE(autoLock.verifier());
}

TEST_F(AutoLockTest, NoDelayMeansNever) {
    // NaN is in the list because it fails every ordered comparison: a test for delay <= 0 alone
    // would let it through.
    for (double d : {0.0, -1.0, std::nan("")}) {
        delay = d;
        now += 100000;
        EXPECT_FALSE(autoLock.verifier()) << d;
    }
    EXPECT_EQ(locks, 0);
}

TEST_F(AutoLockTest, AClosedVaultIsNeverLockedAndRestartsTheIdleTime) {
    open = false;
    const double start = now;
    EXPECT_EQ(checkUntil(start + 1000), std::nullopt);
    EXPECT_EQ(locks, 0);
    // Unlocked just after the last check made while closed: the idle time counts from it.
    const double lastClosedCheck = now - 15;
    // checkUntil left now at 2005, one step past its last check at 1990. The idle time counts from
    // 1990, so the check at 2005 is silent and the one at 2290 locks.
    open = true;
    EXPECT_FALSE(autoLock.verifier());
    now = lastClosedCheck + 300;
    EXPECT_TRUE(autoLock.verifier());
}

TEST_F(AutoLockTest, AfterALockAndANewUnlockTheIdleTimeStartsAgain) {
    now += 300;
    ASSERT_TRUE(autoLock.verifier());
    const double lockedAt = now;
    open = true;
    // The lock at 1300 began a new count, so 1599 is one second too early and 1600 locks.
    now = lockedAt + 299;
    EXPECT_FALSE(autoLock.verifier());
    now = lockedAt + 300;
    EXPECT_TRUE(autoLock.verifier());
}

// Which input counts as activity, and that it reaches its receiver unchanged.
struct Receiver : QObject {
    int received = 0;
    // The count rises only when the event gets here, so a watch that consumed the event would show
    // as a missing one.
    bool event(QEvent* e) override {
        ++received;
        e->accept();
        return true;
    }
};

struct InputCase {
    const char* name;
    // A factory rather than an event, because the test sends twice and delivery can change an
    // event's accepted flag.
    std::function<std::unique_ptr<QEvent>()> make;
    bool activity;
};

QPointF origin(1, 1);

// `button` is the one that caused the event and `held` those down after it: a press names the same
// button in both, a release holds none, and a drag is a move with NoButton and a button held.
std::unique_ptr<QEvent> mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
    return std::make_unique<QMouseEvent>(type, origin, origin, origin, button, held, Qt::NoModifier);
}

const InputCase inputCases[] = {
    {"LeftPress", [] { return mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton); }, true},
    {"RightPress", [] { return mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton); }, true},
    {"LeftDoubleClick", [] { return mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton); },
     true},
    {"MiddlePress", [] { return mouse(QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton); },
     false},
    {"Move", [] { return mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton); }, true},
    {"Drag", [] { return mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton); }, false},
    {"Release", [] { return mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton); }, false},
    {"KeyPress", [] { return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"); },
     true},
    {"AutoRepeat",
     [] { return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a", true); },
     true},
    {"Shortcut",
     [] { return std::make_unique<QKeyEvent>(QEvent::ShortcutOverride, Qt::Key_L, Qt::ControlModifier); },
     true},
    {"KeyRelease", [] { return std::make_unique<QKeyEvent>(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier); },
     false},
    {"Wheel",
     [] {
         return std::make_unique<QWheelEvent>(origin, origin, QPoint(), QPoint(0, 120), Qt::NoButton,
                                              Qt::NoModifier, Qt::NoScrollPhase, false);
     },
     true},
    {"FocusIn", [] { return std::make_unique<QFocusEvent>(QEvent::FocusIn); }, false},
};

class InputTest : public AutoLockTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(InputTest, CountsAndPassesOn) {
    autoLock.demarrer(15);
    Receiver receiver;
    const Date before = autoLock.derniereActivite();
    // Time moves between reading `before` and sending, so a counted event and an ignored one leave
    // different dates.
    now += 10;
    auto event = GetParam().make();
    // sendEvent delivers at once and passes through the application's event filters, so no event
    // loop has to run.
    QCoreApplication::sendEvent(&receiver, event.get());
    EXPECT_EQ(receiver.received, 1);
    EXPECT_EQ(autoLock.derniereActivite(), GetParam().activity ? Date(now) : before);

    // Stopped: nothing is watched any more.
    autoLock.arreter();
    now += 10;
    auto again = GetParam().make();
    QCoreApplication::sendEvent(&receiver, again.get());
    EXPECT_EQ(receiver.received, 2);
    EXPECT_NE(autoLock.derniereActivite(), Date(now));
}

INSTANTIATE_TEST_SUITE_P(AutoLock, InputTest, ::testing::ValuesIn(inputCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutoLockTest, StartingTwiceKeepsOneTimerAndOneWatch) {
    autoLock.demarrer(15);
    autoLock.demarrer(15);
    EXPECT_TRUE(autoLock.estDemarre());
    // The timer is a QObject child of the AutoLock, so a second start that added another would
    // make this 2.
    EXPECT_EQ(autoLock.findChildren<QTimer*>().size(), 1);
    // One filter: a removal takes the only one away.
    autoLock.arreter();
    Receiver receiver;
    now += 10;
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QCoreApplication::sendEvent(&receiver, &key);
    EXPECT_NE(autoLock.derniereActivite(), Date(now));
    EXPECT_FALSE(autoLock.estDemarre());
}

TEST_F(AutoLockTest, TheTimerRunsTheCheck) {
    // The fake clock is already a second past a delay of one millisecond, so the first real tick,
    // after about 10 ms, locks. The vault is then closed, which keeps locks at 1 during further
    // ticks.
    delay = 0.001;
    now += 1;
    autoLock.demarrer(0.01);
    ASSERT_TRUE(spinUntil([&] { return locks == 1; }));
}

TEST(AutoLockDelayTest, StoredDelayIsANumberReadInTheCLocale) {
    application();
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tirelo-autolock-" + std::to_string(::getpid()) + ".conf"))
            .string();
    // The process id keeps parallel runs apart, and removing a leftover makes the first read find
    // no stored delay, hence 300.
    std::filesystem::remove(path);
    // The program runs in the user's locale, where a decimal comma is usual.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string that the pointer refers to.
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    {
        auto preferences = SettingsPreferences::atFile(path);
        EXPECT_EQ(AutoLock::delaiEnregistre(*preferences), 300);

        // A finite number is taken as it stands, even 0 and -5, which verifier treats as no lock.
        // Other text gives 300: "2,5" must become neither 2 nor 2.5, whatever the locale.
        const struct {
            const char* text;
            double expected;
        } rows[] = {{"120", 120}, {"90.5", 90.5}, {"0", 0},     {"-5", -5},   {"abc", 300},
                    {"2,5", 300}, {"", 300},      {"nan", 300}, {"inf", 300}, {"true", 300}};
        for (const auto& row : rows) {
            preferences->setText(AutoLock::delaiKey, row.text);
            EXPECT_EQ(AutoLock::delaiEnregistre(*preferences), row.expected) << row.text;
        }
        // Written as a number, read back from the file as text.
        preferences->setNumber(AutoLock::delaiKey, 600);
    }
    // Opened anew after the first object is gone, so the number must have reached the file.
    EXPECT_EQ(AutoLock::delaiEnregistre(*SettingsPreferences::atFile(path)), 600);
    std::setlocale(LC_NUMERIC, saved.c_str());
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace tirelo::test
