#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

// Every test binary runs with the French locale and one fixed time zone, whatever the machine's.
int main(int argc, char** argv) {
    setenv("TZ", "Europe/Paris", 1);
    tzset();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("fr", "FR"), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Paris"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
