/*
 * Fixes locale and time zone before any test runs.
 */
#include <gtest/gtest.h>

#include "tests/support/TestEnvironment.h"

int main(int argc, char** argv) {
    tirelo::test::pinLocaleAndTimeZone();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
