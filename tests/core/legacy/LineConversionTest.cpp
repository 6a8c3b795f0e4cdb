/*
 * Feeds flat lists of lines to LineConversion::brouillons and checks the entry drafts built from
 * them. The line helper gives each input a random identifier, and drafts reduces the result to
 * Draft values that a table can spell out in full. Draft leaves out the identifier of the line
 * that opened it, so a separate test checks that, along with rank order and damaged lines.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "TireloCore/legacy/LineConversion.h"

namespace tirelo {
namespace {

using std::nullopt;
using F = EntryField;

const std::string arrow = " \xE2\x80\xBA ";

// The rank goes into the order date alone and the other two dates stay at 0, so an expected rang
// of 4 can only come from the order date.
Line line(double rank, LineKind kind, std::string value, std::int64_t depth = 0,
          std::optional<Uuid> family = nullopt) {
    return Line(Uuid::random(), kind, std::move(value), family, {}, nullopt, Date(0), Date(0), Date(rank),
                depth, false);
}

// A draft without its opening line.
struct Draft {
    EntryFields champs;
    std::optional<Uuid> familyID;
    double rang;

    // A field that is present but empty differs from an absent one, which the case with an empty
    // login relies on.
    friend bool operator==(const Draft&, const Draft&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Draft& d) {
        out << "{";
        for (const auto& [field, value] : d.champs) out << field.rawValue() << "=\"" << value << "\" ";
        return out << "family=" << (d.familyID ? d.familyID->uuidString() : "none") << " rang=" << d.rang
                   << "}";
    }
};

std::vector<Draft> drafts(const std::vector<Line>& lines) {
    std::vector<Draft> out;
    for (const auto& b : LineConversion::brouillons(lines))
        out.push_back({b.champs, b.familyID, b.rang.secondsSinceReference()});
    return out;
}

TEST(LineConversion, WalksTheOutlineIntoDrafts) {
    // In the third case the login line carries other, yet its draft must get bank: the family
    // comes from the last family line, not from the line itself.
    const Uuid bank = Uuid::random();
    const Uuid other = Uuid::random();
    struct Case {
        const char* name;
        std::vector<Line> lines;
        std::vector<Draft> expected;
    };
    // In the first case G opens a draft at rank 1 and takes a and p. Login b at rank 4 finds a
    // login already set, so a new draft starts with rang 4 and the subject G repeated. In the
    // second case D at depth 1 drops C at depth 2 but keeps A at depth 0, so the path reads A then
    // D.
    const Case cases[] = {
        {"a login or password already in the draft opens the next one, an empty one too",
         {line(1, LineKind::group, "G"), line(2, LineKind::login, "a"), line(3, LineKind::password, "p"),
          line(4, LineKind::login, "b"), line(5, LineKind::login, ""), line(6, LineKind::login, "c"),
          line(7, LineKind::password, "q"), line(8, LineKind::password, "r")},
         {{{{F::subject, "G"}, {F::login, "a"}, {F::password, "p"}}, nullopt, 1},
          {{{F::subject, "G"}, {F::login, "b"}}, nullopt, 4},
          {{{F::subject, "G"}, {F::login, ""}}, nullopt, 5},
          {{{F::subject, "G"}, {F::login, "c"}, {F::password, "q"}}, nullopt, 6},
          {{{F::subject, "G"}, {F::password, "r"}}, nullopt, 8}}},
        {"a group replaces those of its depth and deeper on the path",
         {line(1, LineKind::group, "A", 0), line(2, LineKind::group, "B", 2),
          line(3, LineKind::group, "C", 2), line(4, LineKind::group, "D", 1), line(5, LineKind::login, "x")},
         {{{{F::subject, "A"}}, nullopt, 1},
          {{{F::subject, "A" + arrow + "B"}}, nullopt, 2},
          {{{F::subject, "A" + arrow + "C"}}, nullopt, 3},
          {{{F::subject, "A" + arrow + "D"}, {F::login, "x"}}, nullopt, 4}}},
        {"a family line closes the draft, names the family of what follows and empties the path",
         {line(1, LineKind::group, "G"), line(2, LineKind::family, "Banque", 0, bank),
          line(3, LineKind::login, "y", 0, other), line(4, LineKind::group, "H"),
          line(5, LineKind::family, "sans famille"), line(6, LineKind::password, "z")},
         {{{{F::subject, "G"}}, nullopt, 1},
          {{{F::login, "y"}}, bank, 3},
          {{{F::subject, "H"}}, bank, 4},
          {{{F::password, "z"}}, nullopt, 6}}},
        {"descriptions and comments: the first web address, untrimmed, then the comment; no closing",
         {line(1, LineKind::comment, "  https://a.example  "),
          line(2, LineKind::description, "http://b.example"), line(3, LineKind::comment, "  deux mots  "),
          line(4, LineKind::description, " \n "), line(5, LineKind::comment, "HTTPS://C.example"),
          line(6, LineKind::description, "http://d e"), line(7, LineKind::comment, "https://e\nf"),
          line(8, LineKind::login, "moi")},
         {{{{F::url, "  https://a.example  "},
            {F::comment, "http://b.example\ndeux mots\nHTTPS://C.example\nhttp://d e\nhttps://e\nf"},
            {F::login, "moi"}},
           nullopt,
           1}}},
        {"drafts of blanks are kept",
         {line(1, LineKind::group, " \n "), line(2, LineKind::family, "Banque", 0, bank),
          line(3, LineKind::description, "  ")},
         {{{{F::subject, " \n "}}, nullopt, 1}, {{}, bank, 3}}},
        {"no lines", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(drafts(c.lines), c.expected) << c.name;
}

TEST(LineConversion, TakesLinesInRankOrderSkippingDamagedOnes) {
    auto group = line(1, LineKind::group, "G");
    auto login = line(2, LineKind::login, "a");
    auto damaged = line(3, LineKind::login, "illisible");
    damaged.isDamaged = true;
    auto second = line(4, LineKind::login, "b");
    // The input runs from rank 4 down to 1. The damaged login would open a third draft if it
    // counted, so the size of 2 shows that it is passed over.
    auto made = LineConversion::brouillons({second, damaged, login, group});
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].origine, group.id);
    EXPECT_EQ(made[0].champs.at(F::login), "a");
    EXPECT_EQ(made[1].origine, second.id);
    EXPECT_EQ(made[1].champs.at(F::login), "b");
}

}  // namespace
}  // namespace tirelo
