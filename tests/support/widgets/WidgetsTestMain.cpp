#include <gtest/gtest.h>

#include <QApplication>

#include "Tirelo/views/ViewKit.h"
#include "tests/support/TestEnvironment.h"

// The widgets need an application object; otherwise as every test binary: French locale, one
// fixed time zone.
int main(int argc, char** argv) {
    tirelo::test::pinLocaleAndTimeZone();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tirelo"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The program's look, that the widgets are measured in.
    tirelo::views::installTheProgramsStyle();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
