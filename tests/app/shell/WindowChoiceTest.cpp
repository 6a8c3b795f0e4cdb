/*
 * Runs chooseWindowsToShow over a table of window lists and compares the whole result, so each row
 * fixes both which windows come forward and whether a new one is opened instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tirelo/shell/WindowChoice.h"

namespace tirelo::test {
namespace {

struct Row {
    // Becomes the test's name through the generator at the end, so it must be unique and hold only
    // letters, digits or underscores.
    std::string name;
    std::vector<WindowDescriptor> windows;
    // In order: whether to open a window, the indices into windows to bring forward, and the
    // indices to restore from minimised.
    WindowChoice expected;
};

class WindowChoiceTest : public ::testing::TestWithParam<Row> {};

TEST_P(WindowChoiceTest, ChoosesTheWindowsToBringForward) {
    EXPECT_EQ(chooseWindowsToShow(GetParam().windows), GetParam().expected);
}

const QString main = QString::fromLatin1(mainWindowIdentifier);
const QString generator = QString::fromLatin1(generatorWindowIdentifier);
const QString settings = QStringLiteral("reglagesFenetre");

// In a descriptor the flags after the identifier are "can become active" and "minimised". The last
// row skips the generator at 1 and keeps 0 and 2; settings, being minimised, puts 2 in both lists.
INSTANTIATE_TEST_SUITE_P(
    Windows, WindowChoiceTest,
    ::testing::Values(Row{"NoWindowOpensOne", {}, {true, {}, {}}},
                      Row{"OnlyTheGeneratorOpensOne", {{generator, true, false}}, {true, {}, {}}},
                      Row{"OnlySettingsComesForward", {{settings, true, false}}, {false, {0}, {}}},
                      Row{"TwoMainWindowsBothComeTheLastEndsActive",
                          {{main, true, false}, {main, true, false}},
                          {false, {0, 1}, {}}},
                      Row{"MinimisedIsRestoredFirst", {{main, true, true}}, {false, {0}, {0}}},
                      Row{"WindowWithoutIdentifierCounts",
                          {{QString(), true, false}, {generator, true, false}},
                          {false, {0}, {}}},
                      Row{"WindowThatCannotBecomeActiveIsSkipped", {{main, false, false}}, {true, {}, {}}},
                      Row{"GeneratorSkippedAmongOthers",
                          {{main, true, false}, {generator, true, false}, {settings, true, true}},
                          {false, {0, 2}, {2}}}),
    [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace tirelo::test
