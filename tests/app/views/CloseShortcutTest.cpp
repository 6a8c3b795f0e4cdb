/*
 * Sends Ctrl+W to the settings window and to the analysis sheet in turn and waits for each to
 * close. A table gives each window its own way to be built and its own test for being closed,
 * since one hides itself and the other clears a flag in the session.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <memory>

#include "Tirelo/views/AnalysePane.h"
#include "Tirelo/views/settings/SettingsView.h"
#include "tests/app/views/EntriesFixture.h"

namespace tirelo::test {
namespace {

class CloseShortcutTest : public EntriesFixture {};

// Ctrl+W closes the settings window and the analysis sheet, as it closes the program's other
// windows; the analysis sheet closes through the session's flag.
TEST_F(CloseShortcutTest, CtrlWClosesTheSettingsAndTheAnalysis) {
    struct Case {
        const char* what;
        std::function<QWidget*()> make;
        std::function<bool(QWidget*)> closed;
    };
    const Case cases[] = {
        {"settings",
         [&]() -> QWidget* {
             auto* settings =
                 new SettingsView(session(), new QWidget, std::make_shared<FakeAttachmentChooser>(), {});
             // Makes the view a window of its own, which the activation below needs.
             settings->setWindowFlag(Qt::Window);
             return settings;
         },
         [](QWidget* settings) { return !settings->isVisible(); }},
        {"analysis",
         [&]() -> QWidget* {
             // The flag is raised before the sheet is built, so its later fall can be put down to
             // the key.
             session().setIsAnalyseOpen(true);
             return new AnalyseSheet(session(), presse);
         },
         [&](QWidget*) { return !session().isAnalyseOpen(); }},
    };
    for (const Case& c : cases) {
        QWidget* window = keep(c.make());
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, test::longWorkWaitMs)) << c.what;
        EXPECT_FALSE(c.closed(window)) << c.what;
        // Keys normally reach the focused widget first; the window stands in when nothing has the
        // focus.
        QWidget* focus = window->focusWidget() ? window->focusWidget() : window;
        QTest::keyClick(focus, Qt::Key_W, Qt::ControlModifier);
        EXPECT_TRUE(eventually([&] { return c.closed(window); })) << c.what;
    }
}

}  // namespace
}  // namespace tirelo::test
