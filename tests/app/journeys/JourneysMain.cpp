/*
 * Runs the journey tests under fixed process-wide settings, namely zone, locale, one QApplication
 * and the program's style, set before any test builds a window. Arguments left after GoogleTest
 * has taken its own are searched for the screenshot path.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <QApplication>
#include <cstdlib>
#include <ctime>

#include "Tirelo/shell/ProcessHardening.h"
#include "Tirelo/views/ViewKit.h"
#include "tests/app/journeys/Screenshot.h"

// As the program starts: hardened, French, one application object for every journey.
// `--screenshot-to=<file.png>` makes the screenshot test write its picture there.
int main(int argc, char** argv) {
    tirelo::hardenProcess();
    setenv("TZ", "Europe/Paris", 1);
    tzset();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("fr", "FR"), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Paris"));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tirelo"));
    QApplication::setQuitOnLastWindowClosed(false);
    tirelo::views::installTheProgramsStyle();
    ::testing::InitGoogleTest(&argc, argv);
    const std::string flag = "--screenshot-to=";
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind(flag, 0) == 0)
            tirelo::test::screenshotTarget() = argv[i] + flag.size();
    return RUN_ALL_TESTS();
}
