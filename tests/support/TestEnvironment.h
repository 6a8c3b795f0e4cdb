#pragma once

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <ctime>

namespace tirelo::test {

// Every test binary runs with the French locale and one fixed time zone, whatever the machine's.
inline void pinLocaleAndTimeZone() {
    setenv("TZ", "Europe/Paris", 1);
    tzset();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("fr", "FR"), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Paris"));
}

}  // namespace tirelo::test
