/*
 * Checks the reader of .1pif exports, a text format with one JSON record per line and separator
 * lines between records. Each test joins lines into a text, passes it to parse and compares the
 * whole Result: the entries in order, the ignored records counted by type name, the trashed ones
 * and the malformed lines. Comparing whole results means that a record counted in the wrong place
 * fails a case just as a lost one does. The last test checks that printing a Result shows its
 * counts and keeps the password out.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TireloCore/readers/OnePasswordImport.h"

namespace tirelo {
namespace {

using OnePasswordImport::parse;
using OnePasswordImport::Result;

// An owned string, so that the cases can join it to other text with operator+.
const std::string separator(OnePasswordImport::recordSeparator);

// The break also follows the last line, so a text made here ends with a break; no lines at all
// give an empty text.
std::string joined(const std::vector<std::string>& lines, const std::string& lineBreak) {
    std::string text;
    for (const auto& line : lines) text += line + lineBreak;
    return text;
}

// Invented records in the shapes a .1pif export uses.
const std::vector<std::string> records = {
    R"({"typeName":"webforms.WebForm","title":"Banque","location":"https://banque.exemple.fr",)"
    R"("secureContents":{"fields":[{"designation":"username","value":"alice"},)"
    R"({"designation":"password","value":"s3cr\u00e8t"}],"notesPlain":"code 42"}})",
    separator,
    R"({"typeName":"securenotes.SecureNote","title":"Digicode","secureContents":{"notesPlain":"1234A"}})",
    separator,
    R"({"typeName":"wallet.financial.CreditCard","title":"Carte"})",
    separator,
    R"({"typeName":"webforms.WebForm","title":"Vieux","trashed":true})",
};

// The same four records are read under six kinds of break. The note and the login become entries,
// the card is counted under its type name, and the trashed login adds to trashedCount without
// giving an entry.
TEST(OnePasswordImport, ReadsLoginsAndNotesAndCountsTheRest) {
    Result expected;
    expected.entries = {
        {{EntryField::subject, "Banque"},
         {EntryField::url, "https://banque.exemple.fr"},
         {EntryField::login, "alice"},
         {EntryField::password, "s3cr\xC3\xA8t"},
         {EntryField::comment, "code 42"}},
        {{EntryField::subject, "Digicode"}, {EntryField::comment, "1234A"}},
    };
    // malformedLineCount keeps its initial value in this expectation, so separator lines and the
    // blank lines made by the "\n\n\r\n" break must not count as malformed.
    expected.ignoredTypeCounts = {{"wallet.financial.CreditCard", 1}};
    expected.trashedCount = 1;
    // Every kind of line break, CR LF counting as one, and the separators between records.
    for (const char* lineBreak : {"\n", "\r\n", "\r", "\xE2\x80\xA8", "\xC2\x85", "\n\n\r\n"}) {
        // The message gives the length of the break in bytes: 1 for "\n" or "\r", 2 for "\r\n" or
        // U+0085, 3 for U+2028 and 4 for the mixed run.
        EXPECT_EQ(parse(joined(records, lineBreak)), expected)
            << "break of " << std::string(lineBreak).size();
    }
}

// One row of the two tables below: the lines are joined with "\n" before parsing, and what is
// printed when the results differ.
struct Case {
    const char* what;
    std::vector<std::string> lines;
    Result expected;
};

// Builds the expectation for lines that give no entry. The trashed count comes first and the
// malformed count second, so counts(0, 1) means one malformed line.
Result counts(std::size_t trashed, std::size_t malformed, std::map<std::string, std::size_t> ignored = {}) {
    Result result;
    result.trashedCount = trashed;
    result.malformedLineCount = malformed;
    result.ignoredTypeCounts = std::move(ignored);
    return result;
}

// Expects one entry and leaves the counts at their initial values, so a case using it also checks
// that nothing was counted as trashed, malformed or ignored.
Result oneEntry(EntryFields fields) {
    Result result;
    result.entries.push_back(std::move(fields));
    return result;
}

// The rules apply in a fixed order: blank and separator lines are passed over, a line must then
// hold one JSON object, the trashed flag is looked at before the type name, and only then does the
// type choose between login, note and ignored.
TEST(OnePasswordImport, RulesInOrder) {
    const Case cases[] = {
        {"nothing", {}, {}},
        {"blank and separator lines only", {"", " \t ", separator, "\t" + separator + "  ", "\xC2\xA0"}, {}},
        {"marker with more on the line", {separator + "x"}, counts(0, 1)},
        {"not JSON, an array, a number, a string", {"{oops", "[1,2]", "42", "\"texte\""}, counts(0, 4)},
        {"too deeply nested",
         {std::string(65, '[') + std::string(65, ']'),
          R"({"typeName":"securenotes.SecureNote","title":"t","x":)" + std::string(64, '[') +
              std::string(64, ']') + "}"},
         counts(0, 2)},
        {"invalid UTF-8 in a line",
         {"{\"typeName\":\"securenotes.SecureNote\",\"title\":\"\xFF\"}"},
         counts(0, 1)},
        {"trashed beats an unknown type",
         {R"({"typeName":"identities.Identity","trashed":true})"},
         counts(1, 0)},
        {"trashed without a type", {R"({"trashed":true})"}, counts(1, 0)},
        {"trashed must be the boolean true",
         {R"({"typeName":"securenotes.SecureNote","title":"a","trashed":1})",
          R"({"typeName":"securenotes.SecureNote","title":"b","trashed":false})"},
         [] {
             // oneEntry covers a single entry, so a case with two builds its expectation in a
             // lambda called on the spot.
             Result r;
             r.entries = {{{EntryField::subject, "a"}}, {{EntryField::subject, "b"}}};
             return r;
         }()},
        {"no type name, or not a string",
         {R"({"title":"x"})", R"({"typeName":7,"title":"x"})"},
         counts(0, 2)},
        {"unknown types counted by exact name",
         {R"({"typeName":"system.Folder"})", R"({"typeName":"system.Folder"})",
          R"({"typeName":"system.Folder"})", R"({"typeName":"System.Folder"})"},
         counts(0, 0, {{"system.Folder", 3}, {"System.Folder", 1}})},
        {"equivalent spellings of a type name count together",
         {"{\"typeName\":\"caf\xC3\xA9\"}", "{\"typeName\":\"cafe\xCC\x81\"}"},
         counts(0, 0, {{"caf\xC3\xA9", 2}})},
        {"login with nothing usable",
         {R"({"typeName":"webforms.WebForm","title":"","location":"","secureContents":{"fields":[]}})"},
         counts(0, 1)},
        {"note with an empty comment keeps its subject",
         {R"({"typeName":"securenotes.SecureNote","title":"Wifi","secureContents":{"notesPlain":""}})"},
         oneEntry({{EntryField::subject, "Wifi"}})},
        {"wrong JSON types count as missing",
         {R"({"typeName":"webforms.WebForm","title":5,"location":["x"],"secureContents":"texte"})"},
         counts(0, 1)},
        {"address from the first of URLs when location is empty",
         {R"({"typeName":"webforms.WebForm","location":"","secureContents":)"
          R"({"URLs":[{"url":"https://a.exemple"},{"url":"https://b.exemple"}]}})"},
         oneEntry({{EntryField::url, "https://a.exemple"}})},
        {"a second URL is never used",
         {R"({"typeName":"webforms.WebForm","title":"t","secureContents":)"
          R"({"URLs":[{"url":""},{"url":"https://b.exemple"}]}})"},
         oneEntry({{EntryField::subject, "t"}})},
        {"URLs must be objects only",
         {R"({"typeName":"webforms.WebForm","title":"t","secureContents":{"URLs":[{"url":"https://a"},3]}})"},
         oneEntry({{EntryField::subject, "t"}})},
        {"location wins over URLs",
         {R"({"typeName":"webforms.WebForm","location":"https://l","secureContents":{"URLs":[{"url":"https://u"}]}})"},
         oneEntry({{EntryField::url, "https://l"}})},
        {"first non-empty value of each designation",
         {R"({"typeName":"webforms.WebForm","secureContents":{"fields":[)"
          R"({"designation":"username","value":""},{"designation":"username","value":"bob"},)"
          R"({"designation":"username","value":"carole"},{"designation":"password"},)"
          R"({"designation":"password","value":7},{"designation":"password","value":"pw1"},)"
          R"({"designation":"password","value":"pw2"},{"designation":"email","value":"x@y"}]}})"},
         oneEntry({{EntryField::login, "bob"}, {EntryField::password, "pw1"}})},
        {"fields must be objects only",
         {R"({"typeName":"webforms.WebForm","title":"t","secureContents":)"
          R"({"fields":[{"designation":"username","value":"bob"},"x"]}})"},
         oneEntry({{EntryField::subject, "t"}})},
        {"raw U+2028, U+2029 and U+0085 inside strings keep their record whole",
         {"{\"typeName\":\"webforms.WebForm\",\"title\":\"Dit "
          "\\\"x\\\"\xE2\x80\xA8y\\\\\",\"secureContents\":"
          "{\"fields\":[{\"designation\":\"username\",\"value\":\"alice\"}],"
          "\"notesPlain\":\"l1\xE2\x80\xA8l2\xE2\x80\xA9l3\xC2\x85l4\"}}"},
         oneEntry({{EntryField::subject, "Dit \"x\"\xE2\x80\xA8y\\"},
                   {EntryField::login, "alice"},
                   {EntryField::comment, "l1\xE2\x80\xA8l2\xE2\x80\xA9l3\xC2\x85l4"}})},
        {"a wide break after a string's closing quote still ends the line",
         {"{\"typeName\":\"securenotes.SecureNote\",\"title\":\"a\\\\\"}\xE2\x80\xA8"
          "{\"typeName\":\"securenotes.SecureNote\",\"title\":\"b\"}"},
         [] {
             // The JSON title "a\\" ends in an escaped backslash, so the quote after it does close
             // the string. The U+2028 that follows the brace is then outside any string and splits
             // the text into two notes.
             Result r;
             r.entries = {{{EntryField::subject, "a\\"}}, {{EntryField::subject, "b"}}};
             return r;
         }()},
        {"a line break inside a string still ends the line",
         {"{\"typeName\":\"securenotes.SecureNote\",\"title\":\"a\r\"}"},
         counts(0, 2)},
        {"a note ignores login fields",
         {R"({"typeName":"securenotes.SecureNote","location":"https://l","secureContents":)"
          R"({"fields":[{"designation":"password","value":"pw"}]}})"},
         counts(0, 1)},
    };
    // For the case with "\r" inside a title this join yields two broken halves, one ending in an
    // open string and one starting with its quote, hence two malformed lines from one record.
    for (const auto& c : cases) EXPECT_EQ(parse(joined(c.lines, "\n")), c.expected) << c.what;
}

// Twin members (the last one counts), values of another kind, values nothing reads, and the
// reader's bound on what a line of many tiny values may take.
TEST(OnePasswordImport, LinesOfTwinsAndUnusedValues) {
    // Writes a list such as "[0,0,0]" for a count of 3, and "[]" for 0. It is a cheap way to a
    // line with very many values.
    const auto zeros = [](std::size_t count) {
        std::string list = "[";
        for (std::size_t i = 0; i < count; ++i) list += i ? ",0" : "0";
        return list + "]";
    };
    // Writes an object with distinct names, {"k0":{},"k1":{}} for a count of 2, so no member
    // replaces an earlier one.
    const auto members = [](std::size_t count) {
        std::string object = "{";
        for (std::size_t i = 0; i < count; ++i) object += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":{}";
        return object + "}";
    };
    // Left without its closing brace on purpose: each case adds its members and closes the object
    // itself. Used as it stands it would be malformed JSON.
    const std::string note = R"({"typeName":"securenotes.SecureNote","title":"t")";
    // When a member is repeated the last one replaces the first even if its type is wrong. In the
    // password case "value" is "pw" and then 7, so that field has no usable value and the next
    // field gives "pw2". The repeated "trashed" ends as 0, which is not the boolean true, so the
    // note is kept. The bound lies between the two sizes tried: 10,000 unused zeros still read,
    // while 300,000 turn the whole line into one malformed line, title included.
    const Case cases[] = {
        {"the last type name",
         {R"({"typeName":7,"typeName":"securenotes.SecureNote","title":"a"})"},
         oneEntry({{EntryField::subject, "a"}})},
        {"the last title, a number",
         {note + R"(,"title":5,"secureContents":{"notesPlain":"n"}})"},
         oneEntry({{EntryField::comment, "n"}})},
        {"the last contents, a list",
         {note + R"(,"secureContents":{"notesPlain":"n"},"secureContents":[1]})"},
         oneEntry({{EntryField::subject, "t"}})},
        {"the last trashed, not a boolean",
         {note + R"(,"trashed":true,"trashed":0})"},
         oneEntry({{EntryField::subject, "t"}})},
        {"the last fields, not a list",
         {R"({"typeName":"webforms.WebForm","title":"t","secureContents":)"
          R"({"fields":[{"designation":"username","value":"bob"}],"fields":{"a":1}}})"},
         oneEntry({{EntryField::subject, "t"}})},
        {"the last value of a field, a number",
         {R"({"typeName":"webforms.WebForm","title":"t","secureContents":{"fields":[)"
          R"({"designation":"password","value":"pw","value":7},{"value":"pw2","designation":"password"}]}})"},
         oneEntry({{EntryField::subject, "t"}, {EntryField::password, "pw2"}})},
        {"the last address of the first URL",
         {R"({"typeName":"webforms.WebForm","secureContents":{"URLs":[{"url":"https://a","url":"https://b"},{}]}})"},
         oneEntry({{EntryField::url, "https://b"}})},
        {"lists and objects nothing reads",
         {note + R"(,"x":)" + zeros(10'000) + R"(,"secureContents":{"y":)" + members(3'000) +
          R"(,"notesPlain":"n","fields":[{"z":[[],{}]}]}})"},
         oneEntry({{EntryField::subject, "t"}, {EntryField::comment, "n"}})},
        {"a list of zeros past the bound", {note + R"(,"x":)" + zeros(300'000) + "}"}, counts(0, 1)},
        {"a line holding a list of zeros", {zeros(300'000)}, counts(0, 1)},
        {"an object followed by more", {note + "} x"}, counts(0, 1)},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(joined(c.lines, "\n")), c.expected) << c.what;
}

// A Result holds passwords, and test output or logs may print it, so its text must be limited to
// counts.
TEST(OnePasswordImport, PrintsCountsNeverValues) {
    // The record is parsed without a line break after it, so the end of the text ends the last
    // line too.
    Result result = parse(records[0]);
    std::ostringstream out;
    out << result;
    EXPECT_EQ(out.str(), "OnePasswordImport.Result(entries: 1, ignoredTypes: {}, trashed: 0, malformed: 0)");
    // GoogleTest prints values in failure messages through PrintToString, which could fall back on
    // listing contents if the type had no printer of its own. The search uses the part of the
    // password before its accented letter.
    EXPECT_EQ(testing::PrintToString(result).find("s3cr"), std::string::npos);
}

}  // namespace
}  // namespace tirelo
