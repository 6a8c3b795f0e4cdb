/*
 * Checks the delay read from the preferences: 300 when nothing or a text is stored, otherwise the
 * stored number.
 */
#include <gtest/gtest.h>

#include "Tirelo/services/AutoLock.h"
#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {
namespace {

class StoredDelay : public SessionFixture {};

TEST_F(StoredDelay, IsTheNumberOrFiveMinutes) {
    EXPECT_EQ(AutoLock::delaiEnregistre(*preferences), 300);
    preferences->setText(AutoLock::delaiKey, "abc");
    EXPECT_EQ(AutoLock::delaiEnregistre(*preferences), 300);
    preferences->setNumber(AutoLock::delaiKey, 120);
    EXPECT_EQ(AutoLock::delaiEnregistre(*reopenedPreferences()), 120);
    // Zero is a stored value, not a missing one, so it must not become 300.
    preferences->setNumber(AutoLock::delaiKey, 0);
    EXPECT_EQ(AutoLock::delaiEnregistre(*reopenedPreferences()), 0);
}

}  // namespace
}  // namespace tirelo::test
