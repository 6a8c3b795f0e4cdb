#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDrag>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "Tirelo/session/BackgroundWork.h"
#include "Tirelo/session/VaultSessionDrafts.h"
#include "Tirelo/session/VaultSessionImport.h"
#include "Tirelo/views/EntriesWindow.h"
#include "Tirelo/views/access/UnlockView.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/support/SpyStore.h"
#include "tests/support/session/WorkerGate.h"

namespace tirelo::test {
namespace {

using Stage = VaultSession::Stage;

// A client of its own on the test's X server: what another program (a window manager, xdotool)
// does to the program's windows.
class OtherClient {
public:
    OtherClient() : c_(xcb_connect(nullptr, nullptr)) {}
    ~OtherClient() { xcb_disconnect(c_); }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    bool connected() const { return !xcb_connection_has_error(c_); }

    // As XDestroyWindow, which `xdotool windowclose` calls.
    void destroy(WId window) {
        xcb_destroy_window(c_, static_cast<xcb_window_t>(window));
        sync();
    }

    // The window manager's close (its title-bar button, `wmctrl -c`): WM_DELETE_WINDOW.
    void askToClose(WId window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = static_cast<xcb_window_t>(window);
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        sync();
    }

    // The server's own pointer, moved and pressed as a hand would (XTest): the events reach the
    // window under it, and a drag's grab, as the user's do.
    void pointerTo(QPoint global) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root,
                            static_cast<std::int16_t>(global.x()), static_cast<std::int16_t>(global.y()), 0);
        sync();
    }
    void button(bool down) {
        xcb_test_fake_input(c_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE,
                            0, 0, 0);
        sync();
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return value;
    }
    // A round trip: the server has done the requests before it.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_;
};

class XServerWindowTest : public ShellFixture {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
        ASSERT_TRUE(other.connected());
    }

    // The program with an open vault and its window on the screen.
    void startUnlocked() {
        start();
        app->showMainWindow();
        createThroughFirstRun(false);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window(), test::longWorkWaitMs));
    }

    // An import of three rows held at its first row's write, its sheet shown.
    void startHeldImport(SpyStore& spy, WorkerGate& gate) {
        const std::filesystem::path csv = folder / "comptes.csv";
        std::ofstream(csv) << "Titre;Identifiant\nBanque;alice\nClub;bob\nCourriel;carole\n";
        imports::ouvrirUnTableau(session(), csv);
        auto* entries = qobject_cast<EntriesWindow*>(page());
        ASSERT_TRUE(entries);
        QPointer<QDialog> sheet = entries->feuilleDImport();
        ASSERT_TRUE(sheet && sheet->isVisible());
        spy.beforeCall(StoreOperation::saveLine, 1, gate.arret());
        find<QPushButton>(sheet, "importer")->click();
        ASSERT_TRUE(waitUntil([&] { return gate.atteinte(); }));
    }

    // What a second start has the first do: a main window on the screen.
    void expectSecondStartShowsAWindow(const char* where) {
        app->showMainWindow();
        ASSERT_EQ(app->mainWindows().size(), 1) << where;
        EXPECT_TRUE(window()->isVisible()) << where;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window(), test::longWorkWaitMs)) << where;
    }

    OtherClient other;
};

// A main window the server destroyed goes with what it held; the last one going locks the vault
// and ends the program, whatever the tray, a running import stopped first (its rows undone). A
// second start, meanwhile or after, shows a window rather than raising a dead one.
TEST_F(XServerWindowTest, AMainWindowDestroyedByTheServerGoesAndTheLastOneLocksAndQuits) {
    struct Case {
        const char* how;
        bool tray;
        bool duringImport;
        bool secondWindow;
    };
    const Case cases[] = {
        {"the last one, during an import", false, true, false},
        {"the last one, with a tray", true, false, false},
        {"one of two", false, false, true},
    };
    for (const Case& c : cases) {
        trayAvailable = c.tray;
        quits = 0;
        auto spy = std::make_shared<SpyStore>();
        store = spy;
        startUnlocked();
        WorkerGate gate;
        if (c.duringImport) startHeldImport(*spy, gate);
        QPointer<MainWindow> kept;
        if (c.secondWindow) {
            kept = app->openMainWindow();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(kept, test::longWorkWaitMs)) << c.how;
        }
        QPointer<MainWindow> lost = app->mainWindows().first();
        other.destroy(lost->winId());
        ASSERT_TRUE(waitUntil([&] { return !lost; })) << c.how << ": the widget of a dead window goes";
        settle(100);
        if (c.secondWindow) {
            EXPECT_EQ(quits, 0) << c.how;
            EXPECT_EQ(session().stage(), Stage::unlocked) << c.how;
            EXPECT_EQ(app->mainWindows(), QList<MainWindow*>{kept.data()}) << c.how;
            expectSecondStartShowsAWindow(c.how);
            EXPECT_EQ(window(), kept.data()) << c.how;
            app.reset();
            continue;
        }
        if (c.duringImport) {
            ASSERT_TRUE(session().travail()) << c.how;
            EXPECT_TRUE(session().travail()->cancelRequested()) << c.how;
            // A second start while the import stops: a window, which says why it waits.
            expectSecondStartShowsAWindow(c.how);
            QLabel* notice = find<QLabel>(window(), "fermetureEnCours");
            ASSERT_TRUE(notice && notice->isVisible()) << c.how;
            EXPECT_EQ(notice->text(),
                      QStringLiteral("Arrêt de l'opération en cours, puis Tirelo se ferme..."));
            gate.ouvrir();
        }
        ASSERT_TRUE(waitUntil([&] { return quits == 1; })) << c.how;
        EXPECT_EQ(session().stage(), Stage::locked) << c.how;
        EXPECT_TRUE(spy->inner().loadLines().empty()) << c.how;
        EXPECT_EQ(app->mainWindows().size(), c.duringImport ? 1 : 0) << c.how;
        expectSecondStartShowsAWindow(c.how);
        EXPECT_TRUE(qobject_cast<UnlockView*>(page())) << c.how;
        app.reset();
    }
}

// The window manager's close of the last window during an import is the menu's quit: the window
// stays with the notice while the import stops, then the vault locks and the program ends.
TEST_F(XServerWindowTest, TheWindowManagersCloseDuringAnImportKeepsTheWindowUntilItStops) {
    auto spy = std::make_shared<SpyStore>();
    store = spy;
    startUnlocked();
    WorkerGate gate;
    startHeldImport(*spy, gate);
    QPointer<MainWindow> shown = window();
    other.askToClose(shown->winId());
    ASSERT_TRUE(waitUntil([&] { return session().travail() && session().travail()->cancelRequested(); }));
    settle(100);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    QLabel* notice = find<QLabel>(shown, "fermetureEnCours");
    ASSERT_TRUE(notice && notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("Arrêt de l'opération en cours, puis Tirelo se ferme..."));
    EXPECT_EQ(quits, 0);
    gate.ouvrir();
    ASSERT_TRUE(waitUntil([&] { return quits == 1; }));
    EXPECT_EQ(session().stage(), Stage::locked);
    EXPECT_TRUE(spy->inner().loadLines().empty());
}

// A text drag runs Qt's own event loop inside the editor's mouse handler, which uses the editor
// again once the button is released. A main window the server destroys meanwhile locks the vault
// at once when it was the last one, but it and its editor go only once the drag has ended, and
// the quit is asked after that. The drag here is a real one: the server's pointer pressed on the
// free text's selection and moved.
TEST_F(XServerWindowTest, AMainWindowDestroyedDuringADragGoesOnceTheDragHasEnded) {
    struct Case {
        const char* how;
        bool secondWindow;
    };
    const Case cases[] = {
        {"the last window", false},
        {"one of two", true},
    };
    for (const Case& c : cases) {
        quits = 0;
        startUnlocked();
        if (c.secondWindow) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(app->openMainWindow())) << c.how;
        }
        // The window opened last, whose editor sheet is on top.
        QPointer<MainWindow> lost = app->mainWindows().last();
        drafts::nouvelleFiche(session());
        QPointer<QDialog> editor = find<QDialog>(lost, "editeurDeFiche");
        ASSERT_TRUE(editor) << c.how;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor)) << c.how;
        editor->raise();
        QPointer<QPlainTextEdit> text = find<QPlainTextEdit>(editor, "texteLibre");
        ASSERT_TRUE(text && text->isVisible()) << c.how;
        text->setPlainText(QStringLiteral("Banque\nidentifiant : alice"));
        text->selectAll();
        QTextCursor second(text->document());
        second.setPosition(2);
        const QPoint press = text->viewport()->mapToGlobal(text->cursorRect(second).center());
        const WId id = lost->winId();
        // Deleted inside the drag's loop, the editor would be read by Qt's code once it returns
        // (unseen by the sanitizer: Qt is not instrumented); only the test's own level is safe.
        int levelWhenDeleted = -1;
        int quitsWhenDeleted = -1;
        QObject::connect(text, &QObject::destroyed,
                         [&] { levelWhenDeleted = QThread::currentThread()->loopLevel(); });
        QObject::connect(lost, &QObject::destroyed, [&] { quitsWhenDeleted = quits; });
        // The lock shows the lost window's unlock form: with no window on the screen, it offers
        // no fingerprint unlock.
        keyCache->calls.clear();

        // Inside the drag only timers run: they destroy the window, look, then let the button go.
        struct Seen {
            bool dragged = false;
            bool locked = false;
            bool windowKept = false;
            int quits = -1;
            bool stuck = false;
        } during;
        enum class Step { pressing, dragging, released } step = Step::pressing;
        // A few turns of the drag's loop once the program has taken the loss (the window out of
        // its list, or gone), for a deletion asked there to show.
        std::optional<QDeadlineTimer> afterLoss;
        QDeadlineTimer lossDeadline, releaseSeen;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // The test turns the loop itself: a loop inside it is the drag's.
            const bool inDrag = QThread::currentThread()->loopLevel() > 0;
            if (step == Step::pressing && inDrag && text && !text->findChildren<QDrag*>().isEmpty()) {
                during.dragged = true;
                other.destroy(id);
                lossDeadline = QDeadlineTimer(5000);
                step = Step::dragging;
            } else if (step == Step::dragging) {
                if (!afterLoss && !app->mainWindows().contains(lost.data())) afterLoss = QDeadlineTimer(100);
                if (!(afterLoss && afterLoss->hasExpired()) && !lossDeadline.hasExpired()) return;
                during.locked = session().stage() == Stage::locked;
                during.windowKept = lost && editor && text;
                during.quits = quits;
                other.pointerTo(press + QPoint(80, 60));
                other.button(false);
                releaseSeen = QDeadlineTimer(5000);
                step = Step::released;
            } else if (step == Step::released && inDrag && releaseSeen.hasExpired()) {
                during.stuck = true;
                QDrag::cancel();
            }
        });
        watch.start();
        other.pointerTo(press);
        settle(50);
        other.button(true);
        settle(50);
        // Steps of a few pixels, past the drag distance; the drag's loop runs within one of them.
        for (int i = 1; i <= 10 && step != Step::released; ++i) {
            other.pointerTo(press + QPoint(4 * i, 2 * i));
            settle(30);
        }
        ASSERT_TRUE(during.dragged) << c.how;
        ASSERT_EQ(step, Step::released) << c.how;
        watch.stop();
        EXPECT_FALSE(during.stuck) << c.how << ": the drag ends with the button";
        EXPECT_EQ(during.locked, !c.secondWindow) << c.how << ": locked at once";
        EXPECT_TRUE(during.windowKept) << c.how << ": the window and its editor outlive the drag";
        EXPECT_EQ(during.quits, 0) << c.how;
        ASSERT_TRUE(waitUntil([&] { return !lost; })) << c.how << ": the window goes once the drag ends";
        EXPECT_EQ(levelWhenDeleted, 0) << c.how << ": the editor deleted outside the drag's loop";
        EXPECT_EQ(quitsWhenDeleted, 0) << c.how << ": the quit comes after";
        EXPECT_EQ(keyCache->count(FakeKeyCache::Call::load), 0)
            << c.how << ": no unlock offered by a window going";
        if (c.secondWindow) {
            settle(100);
            EXPECT_EQ(quits, 0) << c.how;
            EXPECT_EQ(session().stage(), Stage::unlocked) << c.how;
            ASSERT_EQ(app->mainWindows().size(), 1) << c.how;
        } else {
            ASSERT_TRUE(waitUntil([&] { return quits == 1; })) << c.how;
            EXPECT_EQ(session().stage(), Stage::locked) << c.how;
            expectSecondStartShowsAWindow(c.how);
        }
        app.reset();
    }
}

// The settings window destroyed by the server while no main window is open (the tray kept the
// program): a second start opens a main window instead of raising the dead one.
TEST_F(XServerWindowTest, ASecondStartAfterTheSettingsWindowWasDestroyedShowsAMainWindow) {
    trayAvailable = true;
    startUnlocked();
    window()->close();
    ASSERT_TRUE(waitUntil([&] { return app->mainWindows().isEmpty(); }));
    app->openSettings();
    QPointer<QWidget> settings = app->settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, test::longWorkWaitMs));
    other.destroy(settings->winId());
    ASSERT_TRUE(waitUntil([&] { return !settings; }));
    EXPECT_EQ(quits, 0);
    expectSecondStartShowsAWindow("after the settings window");
    // Asked for again, the settings window is made afresh and shows.
    app->openSettings();
    ASSERT_TRUE(app->settingsWindow());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(app->settingsWindow(), test::longWorkWaitMs));
}

}  // namespace
}  // namespace tirelo::test
