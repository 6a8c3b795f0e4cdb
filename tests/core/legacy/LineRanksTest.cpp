/*
 * Checks how LineRanks finds order dates between two optional bounds, renumbers a list and
 * verifies that dates increase. Expected values are mostly offsets from a large base date, where
 * neighbouring doubles are far enough apart for rounding and exhaustion to matter. A missing
 * result means that no ranks fit, which differs from the empty list given for a count below 1.
 */
#include <gtest/gtest.h>

#include "TireloCore/legacy/LineRanks.h"

namespace tirelo {
namespace {

using std::nullopt;

constexpr double L = 720000000.0;

// Reads the optional without checking it, so callers must first assert that it holds a value.
std::vector<double> offsets(const std::optional<std::vector<Date>>& dates, double from) {
    std::vector<double> out;
    for (const auto& d : *dates) out.push_back(d.secondsSinceReference() - from);
    return out;
}

TEST(LineRanks, FreshRanksBetweenBounds) {
    struct Case {
        const char* name;
        std::int64_t count;
        std::optional<Date> lower, upper;
        double origin;
        std::vector<double> expected;  // offsets from origin
    };
    // The step is 0.001 s unless the gap divided by count + 1 is smaller. Three ranks within 0.002
    // s get 0.002 / 4 = 0.0005. With an upper bound alone the ranks lead up to it and end one step
    // below.
    const Case cases[] = {
        {"one second apart, one", 1, Date(L), Date(L + 1), L, {0.001}},
        {"one second apart, three", 3, Date(L), Date(L + 1), L, {0.001, 0.002, 0.003}},
        {"close bounds divide the gap", 3, Date(L), Date(L + 0.002), L, {0.0005, 0.001, 0.0015}},
        {"upper only", 2, nullopt, Date(L), L, {-0.002, -0.001}},
        {"lower only", 2, Date(L), nullopt, L, {0.001, 0.002}},
    };
    for (const auto& c : cases) {
        auto got = LineRanks::ranks(c.count, c.lower, c.upper);
        ASSERT_TRUE(got) << c.name;
        auto off = offsets(got, c.origin);
        ASSERT_EQ(off.size(), c.expected.size()) << c.name;
        // The tolerance covers the spacing of doubles near L, about 1.2e-7 s.
        for (std::size_t i = 0; i < off.size(); ++i) EXPECT_NEAR(off[i], c.expected[i], 1e-6) << c.name;
    }
}

TEST(LineRanks, NoRankOrEmptyAtTheEdges) {
    // A count below 1 answers the empty list before the bounds are looked at.
    for (std::int64_t count : {0, -5}) {
        EXPECT_EQ(LineRanks::ranks(count, nullopt, nullopt), std::vector<Date>{});
        EXPECT_EQ(LineRanks::ranks(count, Date(L + 1), Date(L)), std::vector<Date>{});
    }
    EXPECT_EQ(LineRanks::ranks(1, nullopt, nullopt), nullopt);
    EXPECT_EQ(LineRanks::ranks(2, Date(L), Date(L)), nullopt);
    EXPECT_EQ(LineRanks::ranks(2, Date(L + 1), Date(L)), nullopt);
    EXPECT_EQ(LineRanks::rank(Date(L), Date(L)), nullopt);
    EXPECT_EQ(LineRanks::rank(nullopt, nullopt), nullopt);
    EXPECT_EQ(LineRanks::rank(Date(L), nullopt), Date(L + 0.001));
}

TEST(LineRanks, GivesUpWhenDatesRunOutOfResolution) {
    // Neighbouring doubles lie 2^-23 s apart at 7.6e8 s: 8,388 steps fit in one millisecond, not 8,389.
    const Date lower(760000000.0), upper(760000000.0 + 0.001);
    auto fits = LineRanks::ranks(8388, lower, upper);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->size(), 8388u);
    EXPECT_TRUE(LineRanks::isIncreasing(*fits, lower, upper));
    EXPECT_EQ(LineRanks::ranks(8389, lower, upper), nullopt);
    EXPECT_EQ(LineRanks::ranks(20000, lower, upper), nullopt);
}

TEST(LineRanks, RenumbersInTheGivenOrder) {
    auto line = [](Date orderedAt, std::optional<Date> deletedAt) {
        return Line(Uuid::random(), LineKind::login, "x", nullopt, {}, deletedAt, Date(0), Date(0), orderedAt,
                    0, false);
    };
    std::vector<Line> lines = {line(Date(9), nullopt), line(Date(1), Date(3)), line(Date(5), nullopt)};
    // List order decides, not the old ranks 9, 1 and 5, and the trashed line gets a number too.
    // Numbering starts one spacing after L, giving L + 1, L + 2 and L + 3.
    auto pairs = LineRanks::renumbered(lines, Date(L), LineRanks::defaultSpacing);
    ASSERT_EQ(pairs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pairs[i].first, lines[i].id);
        EXPECT_EQ(pairs[i].second, Date(L + static_cast<double>(i + 1)));
    }
    EXPECT_EQ(lines[0].orderedAt, Date(9));
    EXPECT_TRUE(LineRanks::renumbered({}, Date(L), 1.0).empty());
}

TEST(LineRanks, IncreasingCheckIsStrictAtBothBounds) {
    EXPECT_FALSE(LineRanks::isIncreasing({Date(L), Date(L + 1)}, Date(L), nullopt));
    EXPECT_FALSE(LineRanks::isIncreasing({Date(L + 1), Date(L + 2)}, nullopt, Date(L + 2)));
    EXPECT_FALSE(LineRanks::isIncreasing({Date(L + 1), Date(L + 1)}, nullopt, nullopt));
    EXPECT_TRUE(LineRanks::isIncreasing({Date(L + 1), Date(L + 2)}, Date(L), Date(L + 3)));
    // With no dates there is nothing to compare, so even reversed bounds pass.
    EXPECT_TRUE(LineRanks::isIncreasing({}, Date(L + 5), Date(L)));
}

}  // namespace
}  // namespace tirelo
