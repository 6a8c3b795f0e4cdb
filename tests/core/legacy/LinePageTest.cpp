/*
 * Checks how LinePage arranges an unordered list of lines into sections, groups and login blocks,
 * and how it finds the context or the extent around a given line. The at helper derives the
 * identifier from the rank, so the tables can name lines by rank and rebuild an equal line when
 * they need one. Flattening the sections must give back visibleLines, and a hand-written outline
 * and random ones are both held to that.
 */
#include <gtest/gtest.h>

#include <random>

#include "TireloCore/legacy/LinePage.h"

namespace tirelo {
namespace {

using std::nullopt;

// Lines whose identifiers follow their rank, so that expectations can name them by rank.
Line at(double rank, LineKind kind, std::int64_t depth = 0, std::optional<Uuid> familyID = nullopt,
        bool trashed = false) {
    // The low 16 bits of the rank fill the last two bytes: rank 300 gives 1 and 44. Two lines of
    // equal rank therefore get the same identifier, whatever their kind, and a fractional rank
    // would share that of its whole part.
    std::array<std::uint8_t, 16> bytes{};
    bytes[14] = static_cast<std::uint8_t>(static_cast<int>(rank) >> 8);
    bytes[15] = static_cast<std::uint8_t>(static_cast<int>(rank));
    return Line(Uuid(bytes), kind, "v" + std::to_string(static_cast<int>(rank)), familyID, {},
                trashed ? std::optional<Date>(Date(1)) : nullopt, Date(0), Date(0), Date(rank), depth, false);
}

std::vector<double> ranks(const std::vector<Line>& lines) {
    std::vector<double> out;
    for (const auto& l : lines) out.push_back(l.orderedAt.secondsSinceReference());
    return out;
}

// Puts the family line before allLines(), which does not hold it, so the result follows the page
// from top to bottom.
std::vector<Line> flatten(const std::vector<LineSection>& page) {
    std::vector<Line> out;
    for (const auto& section : page) {
        if (section.familyLine) out.push_back(*section.familyLine);
        auto all = section.allLines();
        out.insert(out.end(), all.begin(), all.end());
    }
    return out;
}

const Uuid bank = Uuid::random();
// This identifier is left out of the family lists given to sections, so a line that carries it
// keeps its section but resolves to no family.
const Uuid unknown = Uuid::random();

TEST(LinePage, CutsTheOutlineIntoSectionsGroupsAndLoginBlocks) {
    using K = LineKind;
    std::vector<Line> lines = {
        at(10, K::family, 0, bank),
        at(1, K::login),  // before any family line, outside any group
        at(2, K::password),
        at(3, K::family),  // no family: directly followed by another family line
        at(11, K::group, 0),
        at(12, K::password, 0, nullopt, true),  // trashed between a group and its password
        at(13, K::password),
        at(14, K::login),
        at(15, K::description),
        at(16, K::comment),
        at(17, K::group, 2),  // beside the first group, not inside it
        at(18, K::login),
        at(19, K::login),
        at(20, K::family, 0, unknown),
        at(21, K::group, 1),
    };
    // Sections must sort by rank themselves, since the input now runs neither up nor down
    // throughout.
    std::reverse(lines.begin(), lines.end());
    std::vector<Family> families = {
        {bank, "Banque", false}, {bank, "Autre", false}, {Uuid::random(), "Seule", false}};

    auto page = LinePage::sections(lines, families);
    ASSERT_EQ(page.size(), 4u);

    EXPECT_FALSE(page[0].family);
    EXPECT_FALSE(page[0].familyLine);
    // Outside a group a login opens no block, so it stays in the plain lines of the section with
    // its password.
    EXPECT_EQ(ranks(page[0].lines), (std::vector<double>{1, 2}));
    EXPECT_TRUE(page[0].groups.empty());

    EXPECT_FALSE(page[1].family);
    EXPECT_EQ(page[1].familyLine, at(3, K::family));
    EXPECT_TRUE(page[1].lines.empty());
    EXPECT_TRUE(page[1].groups.empty());

    ASSERT_TRUE(page[2].family);
    EXPECT_EQ(page[2].family->name, "Banque");  // the first of two families with one identifier
    ASSERT_EQ(page[2].groups.size(), 2u);
    const auto& first = page[2].groups[0];
    EXPECT_EQ(first.groupLine.orderedAt, Date(11));
    EXPECT_EQ(first.id(), first.groupLine.id);
    EXPECT_EQ(ranks(first.lines), (std::vector<double>{13}));
    ASSERT_EQ(first.logins.size(), 1u);
    EXPECT_EQ(first.logins[0].loginLine.orderedAt, Date(14));
    EXPECT_EQ(ranks(first.logins[0].lines), (std::vector<double>{15, 16}));
    // Depth 2 does not nest this group under the one at depth 0, because a section keeps its
    // groups in one flat list. Login 19 closes the block of login 18 before it has received a
    // line.
    const auto& second = page[2].groups[1];
    EXPECT_TRUE(second.lines.empty());
    ASSERT_EQ(second.logins.size(), 2u);
    EXPECT_TRUE(second.logins[0].lines.empty());
    // For a group, allLines() leaves out the group line, here 17.
    EXPECT_EQ(ranks(second.allLines()), (std::vector<double>{18, 19}));

    EXPECT_FALSE(page[3].family);  // names a family the caller did not supply
    EXPECT_EQ(page[3].familyLine->orderedAt, Date(20));
    ASSERT_EQ(page[3].groups.size(), 1u);
    EXPECT_TRUE(page[3].groups[0].lines.empty());
    EXPECT_TRUE(page[3].groups[0].logins.empty());

    EXPECT_EQ(flatten(page), LinePage::visibleLines(lines));
}

TEST(LinePage, SectionEdgeCases) {
    using K = LineKind;
    EXPECT_TRUE(LinePage::sections({}, {{bank, "Banque", false}}).empty());
    // A trashed line cannot open a section, so a list holding nothing else gives an empty page.
    EXPECT_TRUE(LinePage::sections({at(1, K::login, 0, nullopt, true)}, {}).empty());

    // Group 1 sorts before comment 2 and takes it in, so the one section has no family line and no
    // loose lines.
    auto loose = LinePage::sections({at(2, K::comment), at(1, K::group)}, {});
    ASSERT_EQ(loose.size(), 1u);
    EXPECT_FALSE(loose[0].familyLine);
    EXPECT_EQ(loose[0].groups.size(), 1u);

    // A family line in first place leaves no empty section ahead of it. It is kept even though no
    // family is supplied to resolve it.
    auto startsWithFamily = LinePage::sections({at(1, K::family, 0, bank), at(2, K::login)}, {});
    ASSERT_EQ(startsWithFamily.size(), 1u);
    EXPECT_TRUE(startsWithFamily[0].familyLine);

    // Equal ranks: the identifier text decides.
    auto a = at(5, K::login), b = at(5, K::password);
    // Both lines got the same identifier from their equal rank, so distinct ones are set here to
    // make the tie decidable.
    a.id = *Uuid::parse("B0000000-0000-0000-0000-000000000000");
    b.id = *Uuid::parse("A0000000-0000-0000-0000-000000000000");
    EXPECT_EQ(LinePage::visibleLines({a, b}), (std::vector<Line>{b, a}));
    EXPECT_TRUE(LinePage::rankOrder(b, a));
    // A line must not come before itself, as a sort needs a strict ordering.
    EXPECT_FALSE(LinePage::rankOrder(a, a));
}

TEST(LinePage, EveryRandomOutlineKeepsThePageInvariants) {
    // The fixed seed repeats the same outlines on each run of a build, so a reported round can be
    // reproduced.
    std::mt19937 random(7);
    const Uuid families[] = {bank, unknown};
    for (int round = 0; round < 300; ++round) {
        std::vector<Line> lines;
        // Counts run from 0 to 24, so empty outlines occur too.
        int count = static_cast<int>(random() % 25);
        for (int i = 0; i < count; ++i) {
            auto kind = allLineKinds[random() % 6];
            std::optional<Uuid> family;
            if (kind == LineKind::family && random() % 3 != 0) family = families[random() % 2];
            // With 40 possible ranks, ties are frequent, and tied lines share their identifier as
            // well. Rank and identifier then cannot separate them, so sections and visibleLines
            // must leave such ties in the same order.
            lines.push_back(
                at(static_cast<double>(random() % 40), kind, random() % 3, family, random() % 6 == 0));
        }
        auto page = LinePage::sections(lines, {{bank, "Banque", false}});
        ASSERT_EQ(flatten(page), LinePage::visibleLines(lines)) << "round " << round;
        for (std::size_t s = 0; s < page.size(); ++s) {
            const auto& section = page[s];
            // Only the leading section may lack a family line, and then it must hold something.
            if (!section.familyLine) {
                EXPECT_EQ(s, 0u);
                EXPECT_FALSE(section.lines.empty() && section.groups.empty());
            } else {
                EXPECT_EQ(section.familyLine->kind, LineKind::family);
            }
            for (const auto& l : section.lines) EXPECT_NE(l.kind, LineKind::family);
            for (const auto& l : section.lines) EXPECT_NE(l.kind, LineKind::group);
            for (const auto& group : section.groups) {
                EXPECT_EQ(group.groupLine.kind, LineKind::group);
                for (const auto& block : group.logins) EXPECT_EQ(block.loginLine.kind, LineKind::login);
                for (const auto& l : group.allLines()) EXPECT_NE(l.kind, LineKind::group);
                // The first login of a group starts a block, so the group's own lines end before
                // it. The loose lines of a section carry no such rule and may include logins.
                for (const auto& l : group.lines) EXPECT_NE(l.kind, LineKind::login);
            }
        }
    }
}

TEST(LinePage, InsertionContextFollowsTheGoverningLines) {
    using K = LineKind;
    const std::vector<Line> lines = {
        at(1, K::password), at(2, K::family, 0, bank),
        at(3, K::group, 2), at(4, K::comment),
        at(5, K::login),    at(6, K::password),
        at(7, K::group, 0), at(8, K::family),
        at(9, K::login),    at(10, K::login, 0, nullopt, true),
    };
    using Ctx = LinePage::InsertionContext;
    struct Case {
        std::optional<double> anchor;
        std::unordered_set<Uuid> excluding;
        Ctx expected;
    };
    auto idOf = [&](double rank) { return at(rank, K::login).id; };
    // Anchor 6 shows the walk: family 2 sets bank, group 3 sets depth 2 and login 5 sets the flag.
    // Group 7 then replaces the depth and clears the flag, and family 8 clears the depth as well.
    // No anchor gives the state before the first line, whereas an anchor that is not found gives
    // the state after the last.
    const Case cases[] = {
        {nullopt, {}, Ctx{nullopt, nullopt, false}},
        {1, {}, Ctx{nullopt, nullopt, false}},
        {2, {}, Ctx{bank, nullopt, false}},
        {3, {}, Ctx{bank, 2, false}},
        {4, {}, Ctx{bank, 2, false}},
        {5, {}, Ctx{bank, 2, true}},
        {6, {}, Ctx{bank, 2, true}},  // after the last line of a block inside a group
        {7, {}, Ctx{bank, 0, false}},
        {8, {}, Ctx{nullopt, nullopt, false}},
        {9, {}, Ctx{nullopt, nullopt, true}},   // a login outside any group counts too
        {10, {}, Ctx{nullopt, nullopt, true}},  // trashed anchor: the state after the last line
        {99, {}, Ctx{nullopt, nullopt, true}},
        {6, {idOf(6)}, Ctx{bank, 2, true}},  // excluded anchor: stops before it
        {5, {idOf(5)}, Ctx{bank, 2, false}},
        {6, {idOf(5), idOf(3)}, Ctx{bank, nullopt, false}},  // excluded lines are passed over
    };
    for (const auto& c : cases) {
        std::optional<Uuid> anchor;
        if (c.anchor) anchor = idOf(*c.anchor);
        EXPECT_EQ(LinePage::insertionContext(anchor, lines, c.excluding), c.expected)
            << "anchor " << (c.anchor ? *c.anchor : -1) << ", excluded " << c.excluding.size();
    }
    // Without a group a child starts at depth 0; under a group of depth 2 it goes to 3.
    EXPECT_EQ((Ctx{nullopt, nullopt, false}).childDepth(), 0);
    EXPECT_EQ((Ctx{nullopt, 2, false}).childDepth(), 3);
}

TEST(LinePage, ExtentsRunToTheLineThatEndsTheBlock) {
    using K = LineKind;
    const std::vector<Line> lines = {
        at(1, K::family, 0, bank), at(2, K::group, 0),
        at(3, K::password),        at(4, K::login),
        at(5, K::comment),         at(6, K::login),
        at(7, K::group, 1),        at(8, K::login),
        at(9, K::group, 0),        at(10, K::comment, 0, nullopt, true),
        at(11, K::family),         at(12, K::group, 3),
        at(13, K::comment),
    };
    auto idOf = [&](double rank) { return at(rank, K::login).id; };
    struct Case {
        const char* name;
        std::optional<LineExtent> got;
        std::vector<double> lines;  // empty: no extent
        std::optional<double> next;
    };
    // From group 2, groupExtent stops at group 7 whatever its depth, while nestedGroupExtent takes
    // in 7 at depth 1 and stops at 9, which is back at depth 0. A block that starts at a login
    // ends at the next login, so 4 takes 5 and stops before 6.
    const Case cases[] = {
        {"group", LinePage::groupExtent(idOf(2), lines), {2, 3, 4, 5, 6}, 7},
        {"last group", LinePage::groupExtent(idOf(12), lines), {12, 13}, nullopt},
        {"group of a password", LinePage::groupExtent(idOf(3), lines), {}, nullopt},
        {"block of a group", LinePage::blockExtent(idOf(7), lines), {7, 8}, 9},
        {"block of a login", LinePage::blockExtent(idOf(4), lines), {4, 5}, 6},
        {"block of a comment", LinePage::blockExtent(idOf(5), lines), {}, nullopt},
        {"nested group", LinePage::nestedGroupExtent(idOf(2), lines), {2, 3, 4, 5, 6, 7, 8}, 9},
        {"nested group at family", LinePage::nestedGroupExtent(idOf(9), lines), {9}, 11},
        {"family", LinePage::familyExtent(bank, lines), {1, 2, 3, 4, 5, 6, 7, 8, 9}, 11},
        {"family none", LinePage::familyExtent(nullopt, lines), {11, 12, 13}, nullopt},
        {"family absent", LinePage::familyExtent(unknown, lines), {}, nullopt},
        {"trashed heading", LinePage::groupExtent(idOf(10), lines), {}, nullopt},
    };
    for (const auto& c : cases) {
        // An empty list can stand for no extent because an extent holds at least its heading line.
        // The continue keeps the checks below from reading an absent value.
        if (c.lines.empty()) {
            EXPECT_FALSE(c.got) << c.name;
            continue;
        }
        ASSERT_TRUE(c.got) << c.name;
        EXPECT_EQ(ranks(c.got->lines), c.lines) << c.name;
        EXPECT_EQ(c.got->nextRank, c.next ? std::optional<Date>(Date(*c.next)) : nullopt) << c.name;
    }
}

}  // namespace
}  // namespace tirelo
