/*
 * Drives the assistant that turns spreadsheet sheets into secrets, on small grids built in memory
 * and without a session. The plan, which gives each column a role and names the header row, is the
 * shared state: column samples, the warning, the summary and the rows to import all follow it.
 * Tests therefore change roles or the header switch first and read those results afterwards.
 * Recording an import marks the current sheet as done and moves to another one while any remains.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Tirelo/session/ImportDeTableau.h"
#include "tests/support/session/SignalRecorder.h"

namespace tirelo {
namespace {

using test::SignalRecorder;
using Role = SpreadsheetImport::ColumnRole;
using Grid = SpreadsheetSheet::Grid;

const std::string mask = "••••••••";

// Titles the column proposal recognises, then two accounts.
SpreadsheetSheet comptes(std::string name = "Comptes") {
    return SpreadsheetSheet(std::move(name), Grid{{"Libellé", "Identifiant", "Mot de passe", "Notes"},
                                                  {"Banque", "alice", "s3cret!", "agence centre"},
                                                  {"Courriel", "alice@example.org", "autre-secret", ""}});
}

// No title row: the proposal has none.
SpreadsheetSheet sansTitres(std::string name = "") {
    return SpreadsheetSheet(std::move(name),
                            Grid{{"Banque", "alice", "x9!Tq#2pL"}, {"Poste", "bob", "Zr4$kk8wQ"}});
}

ImportDeTableau assistantSur(std::vector<SpreadsheetSheet> sheets) {
    return ImportDeTableau(std::move(sheets), "/tmp/comptes.xlsx");
}

std::vector<Role> roles(const ImportDeTableau& a) { return a.plan().roles; }

TEST(ImportDeTableau, StartsOnTheFirstSheetWithItsProposalAndTheFamilyOptionOnlyForSeveralSheets) {
    const ImportDeTableau one = assistantSur({comptes()});
    EXPECT_EQ(one.rangDeLaFeuille(), 0);
    EXPECT_FALSE(one.rangerDansLaFamilleDeLaFeuille());
    EXPECT_TRUE(one.premiereLigneEnTete());
    // The expected plan is worked out separately on an equal sheet, so the assistant must start
    // from the proposal with nothing added.
    EXPECT_EQ(one.plan(),
              SpreadsheetImport::suggestedPlan(comptes(), SpreadsheetImport::suggestedHeaderRow(comptes())));
    EXPECT_TRUE(one.feuillesImportees().empty());
    EXPECT_TRUE(one.bilans().empty());

    const ImportDeTableau three = assistantSur({comptes("A"), comptes("B"), comptes("C")});
    EXPECT_TRUE(three.rangerDansLaFamilleDeLaFeuille());
    // At least one sheet is required, since the assistant always stands on a current one.
    EXPECT_THROW(ImportDeTableau({}, "/tmp/x.csv"), std::invalid_argument);
}

TEST(ImportDeTableau, SheetTitlesNumberUnnamedSheetsAndMarkImportedOnesOnlyInThePicker) {
    ImportDeTableau a = assistantSur({comptes("Perso"), comptes("Travail"), sansTitres("")});
    a.choisirLaFeuille(2);
    EXPECT_EQ(a.nomDeLaFeuille(), "Feuille 3");
    // True means that a sheet is left to import. The assistant has then moved away from the third
    // sheet, which is why it is chosen again below.
    EXPECT_TRUE(a.noterLImport("1 secret importé."));
    // The number in a made-up name counts from 1, so rank 2 becomes "Feuille 3". The mark for an
    // imported sheet appears in this list but not in the report or in the current sheet's name.
    EXPECT_EQ(a.nomsDesFeuilles(), (std::vector<std::string>{"Perso", "Travail", "Feuille 3 (importée)"}));
    EXPECT_EQ(a.bilans(), std::vector<std::string>{"Feuille 3 : 1 secret importé."});
    a.choisirLaFeuille(2);
    EXPECT_EQ(a.nomDeLaFeuille(), "Feuille 3");
}

TEST(ImportDeTableau, NotifiesOnlyRealChangesAndTheInPlaceRoleChangesEachTime) {
    ImportDeTableau a = assistantSur({comptes("A"), sansTitres("B")});
    SignalRecorder recorder(a);
    ASSERT_EQ(recorder.observable(),
              (std::vector<std::string>{"plan", "feuillesImportees", "bilans", "rangDeLaFeuille",
                                        "rangerDansLaFamilleDeLaFeuille"}));

    // None of these six calls changes anything: the sheet is the current one, ranks -1 and 2 lie
    // outside the two sheets, both switches are already on, and column 9 does not exist among
    // four.
    a.choisirLaFeuille(0);
    a.choisirLaFeuille(-1);
    a.choisirLaFeuille(2);
    a.setRangerDansLaFamilleDeLaFeuille(true);
    a.setPremiereLigneEnTete(true);
    a.attribuer(Role::password, 9);
    EXPECT_TRUE(recorder.notified().empty());

    // The login column already holds its role: still one notification, in place.
    a.attribuer(Role::login, 1);
    EXPECT_EQ(recorder.notified(), std::vector<std::string>{"plan"});
    recorder.clear();
    // Taking the password role from column 2: once for the column that loses it, once for column 0.
    a.attribuer(Role::password, 0);
    EXPECT_EQ(recorder.notified(), (std::vector<std::string>{"plan", "plan"}));
    recorder.clear();

    a.setRangerDansLaFamilleDeLaFeuille(false);
    a.choisirLaFeuille(1);
    // The option was switched off just before, and changing sheet turns it on again, hence its
    // second notification. The rank is announced before the plan that goes with it.
    EXPECT_EQ(recorder.notified(),
              (std::vector<std::string>{"rangerDansLaFamilleDeLaFeuille", "rangDeLaFeuille", "plan",
                                        "rangerDansLaFamilleDeLaFeuille"}));
}

TEST(ImportDeTableau, AttribuerKeepsTheSingleRolesUniqueAndLeavesTheSharedOnesAlone) {
    struct Case {
        const char* name;
        Role role;
        int colonne;
        std::vector<Role> before, after;
    };
    // In the first row, column 2 takes the password role and column 0, which had it, becomes other
    // and not ignored. The shared roles may repeat, so giving them away displaces no column.
    const std::vector<Case> cases = {
        {"password moves the first holder to other",
         Role::password,
         2,
         {Role::password, Role::login, Role::comment, Role::subject},
         {Role::other, Role::login, Role::password, Role::subject}},
        {"the column that holds it keeps it",
         Role::login,
         1,
         {Role::password, Role::login, Role::comment, Role::subject},
         {Role::password, Role::login, Role::comment, Role::subject}},
        {"family is unique too",
         Role::family,
         3,
         {Role::family, Role::login, Role::comment, Role::subject},
         {Role::other, Role::login, Role::comment, Role::family}},
        {"comment is shared",
         Role::comment,
         2,
         {Role::comment, Role::login, Role::url, Role::subject},
         {Role::comment, Role::login, Role::comment, Role::subject}},
        {"other and ignored are shared",
         Role::ignored,
         0,
         {Role::subject, Role::ignored, Role::url, Role::login},
         {Role::ignored, Role::ignored, Role::url, Role::login}},
    };
    for (const Case& c : cases) {
        ImportDeTableau a = assistantSur({comptes()});
        // Clears the proposed roles first, so each case starts from the same plan. The next loop
        // can then set the roles one by one, as no single role appears twice in a starting row.
        for (int i = 0; i < 4; ++i) a.attribuer(Role::ignored, i);
        for (int i = 0; i < 4; ++i) a.attribuer(c.before[static_cast<std::size_t>(i)], i);
        ASSERT_EQ(roles(a), c.before) << c.name;
        a.attribuer(c.role, c.colonne);
        EXPECT_EQ(roles(a), c.after) << c.name;
    }
}

TEST(ImportDeTableau, TheHeaderRowSwitchReplacesThePlanByAFreshProposal) {
    ImportDeTableau a = assistantSur({sansTitres("Banques")});
    ASSERT_FALSE(a.premiereLigneEnTete());
    // The first row stops being data and becomes the titles. Of the two rows only one is left to
    // import, which the summary confirms.
    a.setPremiereLigneEnTete(true);
    EXPECT_EQ(a.plan().headerRow, std::optional<std::size_t>(0));
    EXPECT_EQ(a.colonnes()[0].titre, "Banque");
    EXPECT_EQ(a.resume(), "1 secret à importer.");

    ImportDeTableau b = assistantSur({comptes()});
    const auto proposed = b.plan();
    // A role set by hand does not survive the switch: off and on again gives back exactly the
    // first proposal.
    b.attribuer(Role::ignored, 3);
    b.setPremiereLigneEnTete(false);
    EXPECT_FALSE(b.plan().headerRow.has_value());
    b.setPremiereLigneEnTete(true);
    EXPECT_EQ(b.plan(), proposed);
}

TEST(ImportDeTableau, SamplesMaskPasswordsSkipEmptyCellsAndShowTheFirstLineCut) {
    const std::string forty(40, 'a');
    const std::string thirtySix(36, 'b');
    const std::string accents = "e\u0301";  // one user-perceived character of two code points
    std::string thirtySevenAccents;
    for (int i = 0; i < 37; ++i) thirtySevenAccents += accents;
    // Thirty-six characters here are seventy-two code points. The cut counts what a reader sees as
    // characters, so an accent is not separated from its letter.
    std::string thirtySixAccents;
    for (int i = 0; i < 36; ++i) thirtySixAccents += accents;
    const SpreadsheetSheet sheet("S", Grid{{"Libellé", "Mot de passe", "Notes", "Vide"},
                                           {forty, "p1", "\n\r\nligne un\nligne deux", ""},
                                           {thirtySix, "", "a\u2028b", ""},
                                           {thirtySevenAccents, "p3", "c\u0085d", ""},
                                           {"quatrième", "p4", "x", "z"}});
    // The roles are then set by hand, so the samples do not depend on what the proposal makes of
    // these titles.
    ImportDeTableau a = assistantSur({sheet});
    a.attribuer(Role::subject, 0);
    a.attribuer(Role::password, 1);
    a.attribuer(Role::comment, 2);
    a.attribuer(Role::comment, 3);
    const auto& colonnes = a.colonnes();
    ASSERT_EQ(colonnes.size(), 4u);
    // At most three samples are kept, so "quatrième" is left out. The text of 40 is cut to 36 and
    // marked, the one of exactly 36 is whole, and the one of 37 is cut.
    EXPECT_EQ(colonnes[0].extraits,
              (std::vector<std::string>{std::string(36, 'a') + "…", thirtySix, thirtySixAccents + "…"}));
    // The empty password in the second row is skipped and not masked, so the third mask comes from
    // the fourth row.
    EXPECT_EQ(colonnes[1].extraits, (std::vector<std::string>{mask, mask, mask}));
    // Blank lines at the start are passed over, and the Unicode line separator and next-line
    // characters end a line just as a line feed does.
    EXPECT_EQ(colonnes[2].extraits, (std::vector<std::string>{"ligne un", "a", "c"}));
    EXPECT_EQ(colonnes[3].extraits, std::vector<std::string>{"z"});
    EXPECT_EQ(colonnes[1].titre, "Mot de passe");
    EXPECT_EQ(colonnes[1].role, Role::password);

    ImportDeTableau untitled = assistantSur({sansTitres()});
    EXPECT_EQ(untitled.colonnes()[2].titre, "Colonne 3");
    EXPECT_EQ(ImportDeTableau::extrait("\n\n", Role::comment), "");
    EXPECT_EQ(ImportDeTableau::extrait("\n\r\n\v\fpremière\u2029seconde", Role::url), "première");
}

TEST(ImportDeTableau, WarningsComeInOrderAndFollowThePlan) {
    ImportDeTableau a = assistantSur({comptes()});
    EXPECT_EQ(a.avertissement(), std::nullopt);
    EXPECT_EQ(a.resume(), "2 secrets à importer.");
    EXPECT_EQ(a.lignesAImporter().rows.size(), 2u);  // built before the plan changes below

    a.attribuer(Role::comment, 0);  // the label column
    EXPECT_EQ(a.avertissement(),
              "Aucune colonne n'est désignée comme libellé : les secrets seront difficiles à "
              "retrouver dans la liste.");
    // An address column is enough to silence the warning about a missing label.
    a.attribuer(Role::url, 0);
    EXPECT_EQ(a.avertissement(), std::nullopt);
    // With the next line, both warnings now apply, for the label and for the password. Only the
    // one about the password is given, so it comes first.
    a.attribuer(Role::comment, 0);
    a.attribuer(Role::ignored, 2);  // the password column
    EXPECT_EQ(
        a.avertissement(),
        "Aucune colonne n'est désignée comme mot de passe : les secrets seront importés sans mot de passe.");
    // With every column ignored, the lack of anything to import outranks both earlier warnings.
    // The two rows are then counted as empty.
    for (int i = 0; i < 4; ++i) a.attribuer(Role::ignored, i);
    EXPECT_EQ(a.avertissement(), "Aucune rangée de cette feuille ne porte de quoi faire un secret.");
    EXPECT_EQ(a.resume(), "Aucun secret à importer.");
    EXPECT_EQ(a.nombreDeLignesAImporter(), 0u);
    EXPECT_TRUE(a.lignesAImporter().rows.empty());
    EXPECT_EQ(a.lignesAImporter().emptyRowCount, 2u);
}

TEST(ImportDeTableau, NoterLImportMovesToTheFirstSheetNotYetImported) {
    ImportDeTableau single = assistantSur({comptes()});
    EXPECT_FALSE(single.noterLImport("2 secrets importés."));
    // With a single sheet, the report has no sheet name in front of it.
    EXPECT_EQ(single.bilans(), std::vector<std::string>{"2 secrets importés."});

    ImportDeTableau a = assistantSur({comptes("A"), sansTitres("B"), comptes("C")});
    a.choisirLaFeuille(1);
    a.setRangerDansLaFamilleDeLaFeuille(false);
    EXPECT_TRUE(a.noterLImport("x"));
    // The search starts from the first sheet and not from the one after the current: B is done, so
    // it goes back to A, and to C after that.
    EXPECT_EQ(a.rangDeLaFeuille(), 0);
    EXPECT_TRUE(a.rangerDansLaFamilleDeLaFeuille());
    EXPECT_TRUE(a.noterLImport("y"));
    EXPECT_EQ(a.rangDeLaFeuille(), 2);
    // No sheet is left, so the answer is false and the assistant stays where it is.
    EXPECT_FALSE(a.noterLImport("z"));
    EXPECT_EQ(a.rangDeLaFeuille(), 2);
    EXPECT_EQ(a.feuillesImportees(), (std::set<int>{0, 1, 2}));
    EXPECT_EQ(a.bilans(), (std::vector<std::string>{"B : x", "A : y", "C : z"}));
    // A sheet imported again is reported again.
    a.choisirLaFeuille(0);
    EXPECT_FALSE(a.noterLImport("w"));
    EXPECT_EQ(a.bilans().back(), "A : w");
}

TEST(ImportDeTableau, DescribesItselfByCountsOnly) {
    ImportDeTableau a = assistantSur({comptes()});
    std::ostringstream out;
    // Column 1 holds the logins, whose samples are not masked. Printing a sample would therefore
    // put "alice" in the output.
    out << a << a.colonnes()[1];
    EXPECT_EQ(out.str().find("alice"), std::string::npos);
    EXPECT_EQ(out.str().find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace tirelo
