/*
 * Checks how header row and column roles are guessed from a sheet's content. suggestedHeaderRow
 * looks for the row with the most recognised titles, and suggestedPlan gives each column a role
 * from its title, its sampled values and its position. Given a header row, suggestedPlan keeps it
 * as passed; called with the sheet alone, it finds the row first. The tables hold small grids
 * whose expected roles show which clue wins when several apply.
 */
#include <gtest/gtest.h>

#include "TireloCore/readers/SpreadsheetImport.h"

namespace tirelo::SpreadsheetImport {
namespace {

using R = ColumnRole;
using Grid = SpreadsheetSheet::Grid;

SpreadsheetSheet sheetOf(Grid grid) { return SpreadsheetSheet("Feuil1", std::move(grid)); }

TEST(SuggestedHeaderRow, PicksTheRowWithTheMostRecognisedTitles) {
    struct Case {
        const char* what;
        Grid grid;
        std::optional<std::size_t> expected;
    };
    // Ten filler rows take indices 0 to 9, which puts the titles at index 10; the second grid has
    // one filler fewer and its titles at index 9. Both have a data row below, so only the search
    // limit separates them.
    Grid late(10, {"Banque", "x"});
    late.push_back({"Site", "Login"});
    late.push_back({"a", "b"});
    Grid lastSearched(9, {"Banque", "x"});
    lastSearched.push_back({"Site", "Login"});
    lastSearched.push_back({"a", "b"});
    // A single recognised title can be enough: once the web address rules out row 0, "Banque,
    // Login, x" wins with one title among three cells. Otherwise the count decides, so three
    // recognised titles in row 1 beat two in row 0, and a tie goes to the upper row.
    const Case cases[] = {
        {"a file title above the titles",
         {{"Mes mots de passe", "", ""},
          {"Service", "Identifiant", "Mot de passe"},
          {"Banque", "alice", "s3cret"}},
         1},
        {"one recognised cell among two filled cells", {{"Identifiant", "Bidule"}, {"alice", "x"}}, 0},
        {"an e-mail cell disqualifies the row",
         {{"Identifiant", "Mot de passe", "alice@exemple.fr"}, {"bob", "x", "y"}},
         std::nullopt},
        {"a web address cell disqualifies the row",
         {{"Site", "Login", "https://exemple.fr"}, {"Banque", "Login", "x"}, {"a", "b", "c"}},
         1},
        {"a title row needs a row under it", {{"Site", "Login", "Mot de passe"}}, std::nullopt},
        {"the earlier of two equal rows",
         {{"Site", "Login", "Note"}, {"Libellé", "Identifiant", "Remarque"}, {"a", "b", "c"}},
         0},
        {"more recognised cells beat an earlier row",
         {{"Site", "Login", "x"}, {"Libellé", "Identifiant", "Remarque"}, {"a", "b", "c"}},
         1},
        {"no title anywhere", {{"Banque", "alice"}, {"Impôts", "bob"}}, std::nullopt},
        {"a title row at index 10 is out of reach", late, std::nullopt},
        {"a title row at index 9 is found", lastSearched, 9},
    };
    for (const auto& c : cases) EXPECT_EQ(suggestedHeaderRow(sheetOf(c.grid)), c.expected) << c.what;
}

// headerRow is both the argument and the value expected back in the plan, so each case also checks
// that suggestedPlan doesn't replace the row it is given.
struct PlanCase {
    const char* what;
    Grid grid;
    std::optional<std::size_t> headerRow;  // as the assistant passes it
    std::vector<R> expected;
};

TEST(SuggestedPlan, TypicalExports) {
    const PlanCase cases[] = {
        {"French sheet, service names under Site",
         {{"Site", "Identifiant", "Mot de passe", "Remarques"},
          {"Banque Populaire", "alice", "s3cret", "agence"},
          {"Impôts", "1234567", "x", ""}},
         0,
         {R::subject, R::login, R::password, R::comment}},
        {"French sheet, web addresses under Site",
         {{"Site", "Identifiant", "Mot de passe", "Remarques"},
          {"https://banque.fr", "alice", "s3cret", "agence"},
          {"impots.gouv.fr", "1234567", "x", ""}},
         0,
         {R::url, R::login, R::password, R::comment}},
        {"English browser export",
         {{"name", "url", "username", "password", "note"},
          {"Bank", "https://bank.com", "alice", "s3cret", ""},
          {"Mail", "https://mail.com", "alice@mail.com", "x", "y"}},
         0,
         {R::subject, R::url, R::login, R::password, R::comment}},
        {"headerless: names, e-mail addresses, secrets",
         {{"Banque", "alice@exemple.fr", "s3cret"}, {"Impôts", "bob@exemple.fr", "x"}},
         std::nullopt,
         {R::subject, R::login, R::password}},
        {"family and an unknown column",
         {{"Catégorie", "Libellé", "Login", "MDP", "Couleur"}, {"Perso", "Banque", "alice", "x", "bleu"}},
         0,
         {R::family, R::subject, R::login, R::password, R::other}},
    };
    for (const auto& c : cases) {
        const Plan plan = suggestedPlan(sheetOf(c.grid), c.headerRow);
        EXPECT_EQ(plan, (Plan{c.headerRow, c.expected})) << c.what;
        EXPECT_EQ(suggestedPlan(sheetOf(c.grid)), plan) << c.what;  // the header row is found too
    }
}

TEST(SuggestedPlan, EachPassInItsOrder) {
    // The first 200 data rows hold 199 names and one address, far below the 0.6 share, so the
    // column is the subject. Counting all 1,199 rows would give 1,000 addresses, about 0.83, and
    // turn it into a url column.
    Grid sampled{{"x"}};
    for (int i = 0; i < 199; ++i) sampled.push_back({"Banque"});
    for (int i = 0; i < 1000; ++i) sampled.push_back({"https://banque.fr"});
    // Exact titles are served before partial ones: "Login" takes the login role, and "Identifiant
    // du site" falls back to subject as column 0. A role taken once isn't given to a repeated
    // title, so the second "Mot de passe" becomes a login through its e-mail value and the third
    // is other; comment is the exception and may repeat. For the address shape, 3 of 5 values is
    // exactly 0.6 and passes, 2 of 5 doesn't. Header row 7 leaves neither titles nor data to
    // sample, so only position counts.
    const PlanCase cases[] = {
        {"Site over web addresses with Login and Mot de passe: no subject",
         {{"Site", "Login", "Mot de passe"}, {"https://a.fr", "alice", "x"}},
         0,
         {R::url, R::login, R::password}},
        {"two password titles: the second is judged by its values",
         {{"Mot de passe", "Mot de passe", "Mot de passe"}, {"x", "alice@a.fr", "y"}},
         0,
         {R::password, R::login, R::other}},
        {"an exact title beats an earlier partial one",
         {{"Identifiant du site", "Login"}, {"a", "b"}},
         0,
         {R::subject, R::login}},
        {"a partial title is chosen when no exact one exists",
         {{"Note", "Identifiant du site"}, {"a", "b"}},
         0,
         {R::comment, R::login}},
        {"every comment title is a comment",
         {{"Libellé", "Note", "Remarques", "Autres infos"}, {"a", "b", "c", "d"}},
         0,
         {R::subject, R::comment, R::comment, R::comment}},
        {"Description is the subject when there is none",
         {{"Description", "Login"}, {"Banque", "alice"}},
         0,
         {R::subject, R::login}},
        {"Description is a comment beside a subject",
         {{"Description", "Libellé"}, {"a", "b"}},
         0,
         {R::comment, R::subject}},
        {"Adresse over e-mail addresses is the login",
         {{"Libellé", "Adresse", "Adresse"}, {"a", "alice@a.fr", "https://a.fr"}},
         0,
         {R::subject, R::login, R::url}},
        {"Compte names the subject, then the login",
         {{"Compte", "Comptes", "Mot de passe"}, {"Banque", "alice", "x"}},
         0,
         {R::subject, R::login, R::password}},
        {"Compte over e-mail addresses is the login",
         {{"Compte", "Site"}, {"alice@a.fr", "Banque"}},
         0,
         {R::login, R::subject}},
        {"with a header row no subject is guessed past column 0",
         {{"Login", "Mot de passe", "Couleur"}, {"alice", "x", "bleu"}},
         0,
         {R::login, R::password, R::other}},
        {"without one the first undecided column is the subject",
         {{"https://a.fr", "alice@a.fr", "Banque", "x"}},
         std::nullopt,
         {R::url, R::login, R::subject, R::other}},
        {"no password is guessed after a login under a title row",
         {{"Libellé", "Login", "Couleur"}, {"a", "b", "c"}},
         0,
         {R::subject, R::login, R::other}},
        {"a web-address shape needs 0.6 of the values",
         {{"a.fr", "b"}, {"b.fr", "c"}, {"c.fr", "d"}, {"x", "e"}, {"y", "f"}},
         std::nullopt,
         {R::url, R::subject}},
        {"below 0.6 it is no web-address column",
         {{"a.fr", "b"}, {"b.fr", "c"}, {"x", "d"}, {"y", "e"}, {"z", "f"}},
         std::nullopt,
         {R::subject, R::other}},
        {"only the first 200 data rows are sampled", sampled, 0, {R::subject}},
        {"a header row past the end is kept and gives empty titles",
         {{"Site", "Login"}, {"https://a.fr", "alice@a.fr"}},
         7,
         {R::subject, R::other}},
    };
    // The header row is passed explicitly, so these cases test the role passes alone and don't
    // depend on the row search.
    for (const auto& c : cases)
        EXPECT_EQ(suggestedPlan(sheetOf(c.grid), c.headerRow), (Plan{c.headerRow, c.expected})) << c.what;
}

TEST(SuggestedPlan, EmptySheetHasNoRoles) {
    // An empty sheet has no columns and so no roles, but a header row passed in is still kept. An
    // explicit nullopt states that there is no header row, while leaving the argument out asks for
    // a search; here both end in the same plan.
    EXPECT_EQ(suggestedPlan(sheetOf({}), 0), (Plan{0, {}}));
    EXPECT_EQ(suggestedPlan(sheetOf({}), std::nullopt), (Plan{std::nullopt, {}}));
    EXPECT_EQ(suggestedPlan(sheetOf({})), (Plan{std::nullopt, {}}));
}

}  // namespace
}  // namespace tirelo::SpreadsheetImport
