/*
 * Checks how a spreadsheet column label becomes a column role or an entry field. labelKey reduces
 * a label to plain words, keywordRole finds the role those words name and tells whether the whole
 * label matched, and fieldNamed settles a label typed beside a value, using the value when the
 * label alone is not enough. Each test walks a table and prints the label on failure, so a new
 * rule is one more row.
 */
#include <gtest/gtest.h>

#include "TireloCore/readers/SpreadsheetImport.h"

namespace tirelo::SpreadsheetImport {
namespace {

using R = ColumnRole;
using F = EntryField;

// Accents go even when written as a separate combining mark, and each run of other characters
// becomes one space, with none left at the ends: " -- " gives an empty key. The ligature in
// "Œuvre" is lowered but stays one letter, since it is not an accented o.
TEST(LabelKey, FoldsCaseAndAccentsAndKeepsOnlyLetterAndNumberRuns) {
    const std::pair<const char*, const char*> cases[] = {
        {"Mot de passe :", "mot de passe"},
        {"N° d'adhérent", "n d adherent"},
        {"E-mail", "e mail"},
        {" -- ", ""},
        {"", ""},
        {"LIBELLÉ", "libelle"},
        {"Libelle\xCC\x81", "libelle"},  // decomposed accent
        {"Numéro  de\tcompte", "numero de compte"},
        {"Code d\xE2\x80\x99"
         "accès",
         "code d acces"},  // typographic apostrophe
        {"Société_2", "societe 2"},
        {"Œuvre ÇA", "œuvre ca"},
        {"mot-de-passe", "mot de passe"},
        {"Nom\xC2\xA0utilisateur", "nom utilisateur"},
    };
    for (const auto& [label, key] : cases) EXPECT_EQ(labelKey(label), key) << label;
}

TEST(KeywordRole, FindsTheRoleAWordOrTitleNames) {
    struct Case {
        const char* label;
        std::optional<KeywordMatch> match;
    };
    // A match without a role differs from std::nullopt: the label is a known word that could name
    // several roles, whereas std::nullopt means that no keyword was found.
    const KeywordMatch ambiguous{std::nullopt, true};
    auto exact = [](R role) { return KeywordMatch{role, true}; };
    auto within = [](R role) { return KeywordMatch{role, false}; };
    // A longer title can settle what its words leave open: "Adresse" and "Site" are each
    // ambiguous, yet "Adresse du site" is an exact url.
    const Case cases[] = {
        {"Identifiant", exact(R::login)},
        {"IDENTIFIANT", exact(R::login)},
        {"Identifiant du site", within(R::login)},
        {"Code", exact(R::password)},
        {"Codes", std::nullopt},
        {"Identifiant et mot de passe", within(R::password)},  // the password list comes first
        {"Mot de passe", exact(R::password)},
        {"MDP", exact(R::password)},
        {"Code d'accès", exact(R::password)},
        {"Code PIN", exact(R::password)},
        {"Pass Navigo", within(R::password)},
        {"Nom d'utilisateur", exact(R::login)},
        {"E-mail", exact(R::login)},
        {"Adresse e-mail", within(R::login)},
        {"N° client", exact(R::login)},
        {"Numéro d'abonné", exact(R::login)},
        {"Adresse de messagerie", exact(R::login)},
        {"Numéro de compte", exact(R::login)},
        {"Site Web", exact(R::url)},
        {"Adresse du site", exact(R::url)},
        {"Lien du site", within(R::url)},
        {"URL", exact(R::url)},
        {"Précisions", exact(R::comment)},
        {"Mémo", exact(R::comment)},
        {"Autres infos", within(R::comment)},
        {"Catégorie", exact(R::family)},
        {"Thème", exact(R::family)},
        {"Type de compte", within(R::family)},
        {"Libellé", exact(R::subject)},
        {"Société", exact(R::subject)},
        {"Désignation", exact(R::subject)},
        {"name", exact(R::subject)},
        {"Nom du site", within(R::subject)},
        {"Mot de passe du compte", within(R::password)},
        {"Site", ambiguous},
        {"SITES", ambiguous},
        {"Adresse", ambiguous},
        {"Comptes", ambiguous},
        {"Description", ambiguous},
        {"Couleur", std::nullopt},
        {"Passeport", std::nullopt},  // words are matched whole
        {"", std::nullopt},
        {"°", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(keywordRole(c.label), c.match) << c.label;
}

TEST(FieldNamed, ClassifiesTypedLabelsWithTheirValues) {
    struct Case {
        const char* label;
        const char* value;
        std::optional<F> field;
    };
    // An exact label such as "URL" ignores its value, while an ambiguous one needs it: "Site" with
    // "exemple.fr" is a url, with "Ma banque" nothing. "Compte" accepts one word after trimming,
    // so "alice dupont" and white space give no field. "Identifiant du site" merely contains a
    // keyword and gives nothing, and neither does "Famille", although its role is exact.
    const Case cases[] = {
        {"Identifiant", "alice", F::login},
        {"Mot de passe :", "", F::password},
        {"code", "1234", F::password},
        {"URL", "n'importe quoi", F::url},
        {"Titre", "Banque", F::subject},
        {"Remarques", "x", F::comment},
        {"Compte", "alice", F::login},
        {"Compte", "  alice\n", F::login},
        {"comptes", "alice dupont", std::nullopt},
        {"Compte", " \t", std::nullopt},
        {"Description", "", F::comment},
        {"Description", "https://exemple.fr", F::comment},
        {"Famille", "Banque", std::nullopt},
        {"Identifiant du site", "alice", std::nullopt},
        {"Site", "exemple.fr", F::url},
        {"Sites", "https://a.b", F::url},
        {"Site", "Ma banque", std::nullopt},
        {"Adresse", "alice@exemple.fr", F::login},
        {"Adresses", "www.exemple.com", F::url},
        {"Adresse", "12 rue des Lilas", std::nullopt},
        {"Couleur", "bleu", std::nullopt},
        {"", "x", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fieldNamed(c.label, c.value), c.field) << c.label << " / " << c.value;
}

}  // namespace
}  // namespace tirelo::SpreadsheetImport
