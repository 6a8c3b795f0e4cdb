/*
 * Compares the French texts the window shows with exact expected strings. No widget is built: each
 * test passes plain values to a text function and converts the returned QString to std::string
 * before comparing. The choice and count tests run over tables of cases, and the label after <<
 * tells which row failed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Tirelo//views/EntriesWindowTexts.h"
#include "Tirelo/views/ViewKit.h"

namespace tirelo::test {
namespace {

using views::sousTitre;
using views::titre;

// A nom of nullopt means that no name was found for the chosen family, which gives the generic
// title "Famille".
struct TitleCase {
    const char* name;
    ChoixDeFamille choix;
    std::optional<std::string> nom;
    const char* expected;
};

TEST(EntriesWindowTexts, TitleNamesTheChoice) {
    const Uuid id = Uuid::random();
    // One random id serves the family rows, because the title follows the name passed in and not
    // the id. The name's "&" and "<b>" must come back as typed, neither escaped nor dropped.
    const TitleCase cases[] = {
        {"all", ChoixDeFamille::toutes(), std::nullopt, "Tous les secrets"},
        {"without family", ChoixDeFamille::sansFamille(), std::nullopt, "Sans famille"},
        {"family", ChoixDeFamille::famille(id), "Banque & <b>co</b>", "Banque & <b>co</b>"},
        {"family no longer listed", ChoixDeFamille::famille(id), std::nullopt, "Famille"},
        {"damaged family", ChoixDeFamille::famille(id), "", ""},
    };
    for (const TitleCase& c : cases) EXPECT_EQ(titre(c.choix, c.nom).toStdString(), c.expected) << c.name;
}

TEST(EntriesWindowTexts, SubtitleCountsWhatIsShown) {
    // Equal counts give a single number, plural from 2 on, so 0 and 1 both take "secret".
    // Different counts give "2 sur 5". Digits are not grouped: 12345 stays 12345.
    const struct {
        std::int64_t shown, inChoice;
        const char* expected;
    } cases[] = {
        {0, 0, "0 secret"},
        {1, 1, "1 secret"},
        {2, 2, "2 secrets"},
        {2, 5, "2 sur 5"},
        {0, 5, "0 sur 5"},
        {12345, 12345, "12345 secrets"},
        {1000, 12345, "1000 sur 12345"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sousTitre(c.shown, c.inChoice).toStdString(), c.expected) << c.expected;
}

TEST(EntriesWindowTexts, EmptyStateSpeaksOfTheQueryAsTyped) {
    EXPECT_EQ(views::texteEtatVide("").toStdString(), "Rien ici pour l'instant.");
    EXPECT_EQ(views::texteEtatVide("zz").toStdString(), "Aucun résultat pour « zz ».");
    // The query is not trimmed: its two spaces join the one inside each guillemet, which makes
    // four in a row.
    EXPECT_EQ(views::texteEtatVide("  ").toStdString(), "Aucun résultat pour «    ».");
    EXPECT_EQ(views::symboleEtatVide("").toStdString(), "square.stack");
    // One space already counts as a query, so the search symbol is expected.
    EXPECT_EQ(views::symboleEtatVide(" ").toStdString(), "magnifyingglass");
}

TEST(EntriesWindowTexts, EndOfImportMessageNamesTheFile) {
    const FinDImportDeTableau fin{Uuid::random(), "3 secrets importés.\nFeuille 2 : Aucun secret importé.",
                                  "/home/lea/Documents/mots de passe.xlsx"};
    // The report comes first with its own line break kept, then a blank line, then the notice. The
    // folders of the path must not appear, just its last component.
    EXPECT_EQ(
        views::messageDeFinDImport(fin).toStdString(),
        "3 secrets importés.\nFeuille 2 : Aucun secret importé.\n\nLe fichier « mots de passe.xlsx » "
        "contient "
        "toujours vos mots de passe en clair. Maintenant qu'ils sont dans le tirelo, vous pouvez le mettre à "
        "la corbeille : il y reste récupérable tant qu'elle n'est pas vidée.");
}

TEST(EntriesWindowTexts, ActionTextsKeepTheirAmpersands) {
    // Qt takes a single "&" in an action's text as the mark of a keyboard mnemonic, so it has to
    // be doubled to be displayed.
    EXPECT_EQ(views::actionText(QStringLiteral("A & B")).toStdString(), "A && B");
    EXPECT_EQ(views::actionText(QStringLiteral("Renommer...")).toStdString(), "Renommer...");
}

}  // namespace
}  // namespace tirelo::test
