#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/TestEnvironment.h"

// The widgets need an application object; otherwise as every test binary: French locale, one
// fixed time zone.
int main(int argc, char** argv) {
    tirelo::test::pinLocaleAndTimeZone();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tirelo"));
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
