/*
 * Checks the conversion between the fields of an entry and the free text typed for it, in both
 * directions, and the short masked preview of each field. Most tests are tables whose rows pass
 * through the same assertions, with the row's name or text traced so that a failure can be
 * located. The parser's table fixes the rules, and the round trip then relies on them: what is
 * written has to be read back as the same four fields. Comparison of preview rows is checked last,
 * since the list of rows is compared with it.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Tirelo/session/TexteLibreDeFiche.h"
#include "TireloCore/base/Bytes.h"

namespace tirelo {
namespace {

using TexteLibreDeFiche::ChampCompris;

// An empty string means a field that is present and empty, not a missing one; a row given as {}
// therefore expects four empty fields.
struct Expected {
    std::string url, login, password, comment;
};

struct ParseCase {
    const char* nom;
    std::string texte;
    Expected attendu;
};

// Parsing yields the same four keys for any of the texts here, even the empty one, and leaves the
// subject out. Four keys, no subject and the four lookups together fix the exact key set.
void expectFields(const EntryFields& got, const Expected& expected) {
    EXPECT_EQ(got.size(), 4u);
    EXPECT_FALSE(got.contains(EntryField::subject));
    // The marker keeps a missing key apart from an empty value, and the lookup is made only for a
    // key that is there.
    auto value = [&](EntryField field) { return got.contains(field) ? got.at(field) : "<absent>"; };
    EXPECT_EQ(value(EntryField::url), expected.url);
    EXPECT_EQ(value(EntryField::login), expected.login);
    EXPECT_EQ(value(EntryField::password), expected.password);
    EXPECT_EQ(value(EntryField::comment), expected.comment);
}

// Full of lines that look like labels, one of them without a value, plus a blank line and
// indentation. None starts with a word that ends a comment, so the whole text has to come back
// unchanged.
const std::string longComment =
    "Contrat n° 4471-B, agence de Lyon Part-Dieu.\n"
    "Conseillère : Mme Martin, 04 72 00 00 00.\n"
    "\n"
    "Questions de sécurité :\n"
    "  - ville de naissance : Brest\n"
    "  - premier animal : Filou";

// A line finds its field by a label, by a known word followed by one value, by its shape (web
// address, e-mail) or by its place. The first value of a field wins, and a line that finds no
// field goes to the comment. Place matters for bare words: after an address, "jdupont" is the
// login when another filled line follows, but goes to the comment when it is the last one.
TEST(TexteLibreDeFiche, ReadsEachKindOfLine) {
    const ParseCase cases[] = {
        {"empty text", "", {}},
        {"French labels",
         "Site : https://banque.fr\nIdentifiant : jdupont\nMot de passe : S3cret!\nCommentaire : agence de "
         "Lyon",
         {"https://banque.fr", "jdupont", "S3cret!", "agence de Lyon"}},
        {"English labels, = and - separators, URL without a scheme",
         "URL = www.example.com\nLogin - jdoe\nPassword: hunter22",
         {"www.example.com", "jdoe", "hunter22", ""}},
        {"en dash after a space, exact keyword", "Code – 1234", {"", "", "1234", ""}},
        {"the first colon separates, later dashes stay in the value",
         "Mot de passe : a-b - c",
         {"", "", "a-b - c", ""}},
        {"a web address with a port is not a label",
         "https://banque.fr:8443/connexion",
         {"https://banque.fr:8443/connexion", "", "", ""}},
        {"a second label of a filled field goes to the comment",
         "Login : a\n  Login : b  ",
         {"", "a", "", "Login : b"}},
        {"the subject is never read", "Libellé : Ma banque", {"", "", "", "Libellé : Ma banque"}},
        {"ambiguous words judged by their value",
         "Compte : jdupont\nDescription : compte joint",
         {"", "jdupont", "", "compte joint"}},
        {"site needs a web address",
         "Site : ma banque\nSITE banque.fr",
         {"banque.fr", "", "", "Site : ma banque"}},
        {"word then value", "identifiant jdupont\nMOT DE PASSE s3cret", {"", "jdupont", "s3cret", ""}},
        {"word then value refuses a value with spaces and a lien that is no address",
         "mot de passe deux mots\nlien banque",
         {"", "", "", "mot de passe deux mots\nlien banque"}},
        {"a password alone under the login",
         "Identifiant : jdupont\nS3cret!",
         {"", "jdupont", "S3cret!", ""}},
        {"three characters under the login are too short",
         "Identifiant : jdupont\nabc",
         {"", "jdupont", "", "abc"}},
        {"an equals sign inside a bare password", "Login : jdupont\nabc=def", {"", "jdupont", "abc=def", ""}},
        {"an e-mail login, a second one goes to the comment",
         "jean.dupont@gmail.com\nMonMotDePasse\nautre@mail.fr",
         {"", "jean.dupont@gmail.com", "MonMotDePasse", "autre@mail.fr"}},
        {"three bare lines",
         "https://banque.fr\njdupont\nS3cr",
         {"https://banque.fr", "jdupont", "S3cr", ""}},
        {"three bare lines, a short third",
         "https://banque.fr\njdupont\nabc",
         {"https://banque.fr", "jdupont", "", "abc"}},
        {"two bare lines", "https://banque.fr\n\njdupont\n", {"https://banque.fr", "", "", "jdupont"}},
        {"blank lines before the token that follows the login",
         "banque.fr\njdupont\n\n  \nS3cret",
         {"banque.fr", "jdupont", "S3cret", ""}},
        {"a dash inside a word does not separate",
         "https://banque.fr\nLogin-jdupont\nmotdepasse",
         {"https://banque.fr", "Login-jdupont", "motdepasse", ""}},
        {"an empty label waits for the next line, spaces included",
         "Mot de passe :\n\ncorrect horse battery staple",
         {"", "", "correct horse battery staple", ""}},
        {"the pending field skips a labelled line and survives the comment",
         "Login : a\nMot de passe :\nLogin : b\nvrai secret",
         {"", "a", "vrai secret", "Login : b"}},
        {"comment mode keeps indentation, drops trailing spaces, ends on a known word",
         "Commentaire : première\n  indentée   \n\nCommentaire : encore\nmdp - s3cret\nfin",
         {"", "", "s3cret", "première\n  indentée\n\nCommentaire : encore\nfin"}},
        {"url and = close comment mode",
         "Commentaire : a\nurl = https://x.fr",
         {"https://x.fr", "", "", "a"}},
        {"only the known words leave comment mode",
         "Commentaire : a\nNote : b\nE-mail : x@y.fr\nLogin : c",
         {"", "c", "", "a\nNote : b\nE-mail : x@y.fr"}},
        {"outside comment mode any label counts",
         "E-mail : x@y.fr\nNote : rappel",
         {"", "x@y.fr", "", "rappel"}},
        {"a known label of a filled field stays in the comment",
         "Login : a\nCommentaire : x\nLogin : b",
         {"", "a", "", "x\nLogin : b"}},
        {"blank lines inside the comment stay, at its end they go",
         "Commentaire : a\n\n\nb\n\n\n",
         {"", "", "", "a\n\n\nb"}},
        {"a long pasted comment", "Commentaire : " + longComment, {"", "", "", longComment}},
        {"unlabelled text goes to the comment",
         "Code client 1234 à l'agence",
         {"", "", "", "Code client 1234 à l'agence"}},
        {"a spreadsheet row",
         "https://banque.fr\tjdupont\tS3cret",
         {"https://banque.fr", "jdupont", "S3cret", ""}},
        {"a spreadsheet row with an empty cell and labels",
         "Login : jdupont\t\tMot de passe : S3cret\tnote",
         {"", "jdupont", "S3cret", "note"}},
        {"a spreadsheet row inside a comment stays whole",
         "Commentaire : ligne\nhttps://banque.fr\tjdupont\tS3cret",
         {"", "", "", "ligne\nhttps://banque.fr\tjdupont\tS3cret"}},
        {"CR LF is one line break",
         "Commentaire : un\r\ndeux\r\n\r\ntrois\r\n",
         {"", "", "", "un\ndeux\n\ntrois"}},
        {"every other line break",
         "https://a.fr\u2028jdupont\u0085S3cret\rCommentaire : x\u2029y\vz\fw",
         {"https://a.fr", "jdupont", "S3cret", "x\ny\nz\nw"}},
        {"no-break spaces are trimmed", "\u00A0Login\u00A0:\u00A0jdupont\u3000", {"", "jdupont", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nom);
        // Traced on "Login : a", "Mot de passe :", "Login : b", "vrai secret": the first line
        // fills the login, the second leaves the password waiting, the third names a filled field
        // and goes to the comment. The password is still waiting, so it takes the fourth line
        // whole, space included.
        expectFields(TexteLibreDeFiche::analyser(c.texte), c.attendu);
    }
}

// The subject has no line, and values lose the blanks around them but keep inner line breaks and
// indentation. A blank field writes nothing, because an empty label would wait for a later line
// when read back. The comment comes last, since the lines after its label belong to it until a
// known word closes it.
TEST(TexteLibreDeFiche, WritesOneLabelledLinePerFilledField) {
    const EntryFields fields = {{EntryField::subject, "Banque"},
                                {EntryField::url, "  https://banque.fr \n"},
                                {EntryField::login, " \t "},
                                {EntryField::password, "S3cret"},
                                {EntryField::comment, "un\n  deux"}};
    EXPECT_EQ(TexteLibreDeFiche::texte(fields),
              "URL : https://banque.fr\nMot de passe : S3cret\nCommentaire : un\n  deux");
    EXPECT_EQ(TexteLibreDeFiche::texte({{EntryField::subject, "Banque"}}), "");
}

TEST(TexteLibreDeFiche, TheWrittenTextReadsBackAsTheFields) {
    const EntryFields cases[] = {
        {{EntryField::url, "https://banque.fr/connexion?x=1"},
         {EntryField::login, "jdupont"},
         {EntryField::password, "S3cret!"},
         {EntryField::comment, "agence de Lyon"}},
        {{EntryField::url, "banque.fr"},
         {EntryField::login, "jean.dupont@gmail.com"},
         {EntryField::password, "correct horse battery staple"},
         {EntryField::comment, longComment}},
        {{EntryField::url, ""},
         {EntryField::login, "Login : x"},
         {EntryField::password, "mdp: = – abc"},
         {EntryField::comment, "url = https://x.fr\nmdp : autre"}},
        {{EntryField::url, ""},
         {EntryField::login, ""},
         {EntryField::password, ""},
         {EntryField::comment, ""}},
    };
    for (const auto& fields : cases) {
        const std::string text = TexteLibreDeFiche::texte(fields);
        SCOPED_TRACE(text);
        // The expected values are the fields that were written, so a row has to give all four
        // keys, with no blanks around the values, which writing would trim.
        expectFields(TexteLibreDeFiche::analyser(text),
                     {fields.at(EntryField::url), fields.at(EntryField::login),
                      fields.at(EntryField::password), fields.at(EntryField::comment)});
    }
    // A comment line naming an empty field comes back as that field.
    expectFields(TexteLibreDeFiche::analyser(TexteLibreDeFiche::texte(
                     {{EntryField::login, "jdupont"}, {EntryField::comment, "note\nmdp : S3cret"}})),
                 {"", "jdupont", "S3cret", "note"});
}

// A preview is the first line with content, trimmed and cut to 60 characters. The ellipsis stands
// for either loss, the end of the line or later lines with content: "seul" followed by blank lines
// gets none.
TEST(TexteLibreDeFiche, PreviewShowsTheFirstLineShortenedAndMasksThePassword) {
    const std::string sixty(60, 'a');
    const std::string accent = "e\u0301";  // one character, two code points
    // Characters are counted as a reader sees them. These 61 are 122 code points and have to be
    // cut to 60, which is 120 code points; a count by code point would keep only 30.
    std::string sixtyOneAccents;
    for (int i = 0; i < 61; ++i) sixtyOneAccents += accent;
    std::string sixtyAccents;
    for (int i = 0; i < 60; ++i) sixtyAccents += accent;

    // No value in shown means that the field has no preview row at all, which is the case for
    // blank values.
    struct Kind {
        EntryField field;
        std::string value;
        std::optional<std::string> shown;
    };
    // The password's mask depends neither on length nor on line breaks: "a\nb" gets the same mask
    // and no ellipsis. A blank password has no row, so the mask also tells that a password exists.
    const Kind cases[] = {
        {EntryField::password, "  S3cret  ", std::string(secretMask)},
        {EntryField::password, "a\nb", std::string(secretMask)},
        {EntryField::password, " \n ", std::nullopt},
        {EntryField::url, "https://banque.fr", "https://banque.fr"},
        {EntryField::url, sixty, sixty},
        {EntryField::url, sixty + "b", sixty + "…"},
        {EntryField::url, sixtyOneAccents, sixtyAccents + "…"},
        {EntryField::comment, "\n\n  premier\n\n\r\nsecond", "premier…"},
        {EntryField::comment, sixty + "bc\nsecond", sixty + "…"},
        {EntryField::comment, "seul\n\n", "seul"},
        {EntryField::login, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto row = TexteLibreDeFiche::apercu(c.field, {{c.field, c.value}});
        // Stops the test on a mismatch, so that the expected text read below is sure to exist when
        // there is a row.
        ASSERT_EQ(row.has_value(), c.shown.has_value());
        if (row) {
            EXPECT_EQ(row->champ, c.field);
            EXPECT_EQ(row->texte, *c.shown);
        }
    }
    EXPECT_FALSE(TexteLibreDeFiche::apercu(EntryField::url, {{EntryField::login, "jdupont"}}));

    // Given out of order, with a subject and a blank login: the rows have to come out as url,
    // password, comment, without those two.
    const EntryFields fields = {{EntryField::comment, "note"},
                                {EntryField::password, "S3cret"},
                                {EntryField::subject, "Banque"},
                                {EntryField::login, "  "},
                                {EntryField::url, "banque.fr"}};
    const std::vector<ChampCompris> expected = {{EntryField::url, "banque.fr"},
                                                {EntryField::password, std::string(secretMask)},
                                                {EntryField::comment, "note"}};
    EXPECT_EQ(TexteLibreDeFiche::champsCompris(fields), expected);
}

TEST(TexteLibreDeFiche, RowsCompareUnderCanonicalEquivalence) {
    // Same word, with the accent as part of the letter or as a separate combining mark. The
    // parentheses around each row keep the macro from splitting its arguments at the comma inside
    // the braces.
    EXPECT_EQ((ChampCompris{EntryField::comment, "caf\u00E9"}),
              (ChampCompris{EntryField::comment, "cafe\u0301"}));
    // The field counts as well as the text, and case still matters: canonical equivalence does not
    // fold it.
    EXPECT_FALSE((ChampCompris{EntryField::comment, "x"}) == (ChampCompris{EntryField::login, "x"}));
    EXPECT_FALSE((ChampCompris{EntryField::comment, "x"}) == (ChampCompris{EntryField::comment, "X"}));
}

}  // namespace
}  // namespace tirelo
