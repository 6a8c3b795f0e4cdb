/*
 * Checks the functions that turn the raw text of an .xlsx cell into what the user would expect to
 * read, in French conventions. numberText, dateText, isDateFormat and zeroPaddingWidth are tested
 * one by one, then cellText, which chooses among these results by cell type and style. The strict
 * readers decimalInteger and number come next, and the last test repeats some conversions under a
 * locale with a decimal comma.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "TireloCore/readers/XlsxWorkbook.h"

namespace tirelo {
namespace {

struct TextCase {
    const char* input;
    const char* expected;
};

// A run of digits is kept as written, since it may be a code: "00123" keeps its zeros and a
// 20-digit number loses nothing. Other numbers are rewritten with at most 15 significant digits,
// so 0.30000000000000004 becomes "0,3" and 123456789012345.5 becomes "123456789012346". Very large
// or small ones such as "1.0E15" and "1E-7" stay as they are, as does text that is not a number.
TEST(XlsxCellText, NumberTextKeepsCodesAndWritesDecimalCommas) {
    const TextCase cases[] = {
        {"00123", "00123"},
        {"-0042", "-0042"},
        {"12345678901234567890", "12345678901234567890"},
        {" 42\n", "42"},
        {"12.0", "12"},
        {"-3.00", "-3"},
        {"1.5E2", "150"},
        {"+7", "7"},
        {"0.1", "0,1"},
        {"1234.5", "1234,5"},
        {"-0.5", "-0,5"},
        {"0.30000000000000004", "0,3"},
        {"1.0E-3", "0,001"},
        {"1E-7", "1E-7"},
        {"1.0E15", "1.0E15"},
        {"123456789012345.5", "123456789012346"},
        {"-0", "-0"},
        {"-0.0", "0"},
        {"abc", "abc"},
        {"1,5", "1,5"},
        {"12 ", "12"},
        {"inf", "inf"},
        {"nan", "nan"},
        {"", ""},
        {"-", "-"},
    };
    for (const auto& c : cases) EXPECT_EQ(XLSXWorkbook::numberText(c.input), c.expected) << c.input;
}

// The two date systems count from different days: serial 0 is 31/12/1899 in one and 01/01/1904 in
// the other, so 45000 falls 1,462 days later in the second.
TEST(XlsxCellText, DateTextInBothSystems) {
    struct Case {
        double serial;
        bool date1904;
        const char* expected;
    };
    // The 1900 system counts a 29 February 1900 that did not exist, so 59 and 60 both give the
    // 28th and 61 is 1 March. Seconds are cut, not rounded to the minute: 45000.4375 is 10:30, and
    // 59 seconds more still reads 10:30. A value a few milliseconds before midnight does move to
    // the next day. Negative serials and those from 3,000,000 up are written as numbers.
    const Case cases[] = {
        {0, false, "31/12/1899"},
        {0, true, "01/01/1904"},
        {-0.0, false, "31/12/1899"},
        {0.5, false, "12:00"},
        {1, false, "01/01/1900"},
        {59, false, "28/02/1900"},
        {60, false, "28/02/1900"},
        {61, false, "01/03/1900"},
        {45000, false, "15/03/2023"},
        {45000, true, "16/03/2027"},
        {45000.75, false, "15/03/2023 18:00"},
        {45000.9999999, false, "16/03/2023"},
        {45000.4375 + 59.0 / 86400, false, "15/03/2023 10:30"},
        {2'958'465, false, "31/12/9999"},
        {2'999'999, false, "18/09/10113"},
        {-1, false, "-1"},
        {-0.5, false, "-0,5"},
        {3'000'000, false, "3000000"},
        {3'000'000.5, false, "3000000,5"},
        {std::numeric_limits<double>::infinity(), false, "inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XLSXWorkbook::dateText(c.serial, c.date1904), c.expected) << c.serial << " " << c.date1904;
}

TEST(XlsxCellText, DateFormatsFromBuiltInIdsOrTheStrippedCode) {
    // The ranges 14 to 22, 27 to 36, 45 to 47 and 50 to 58 hold 9 + 10 + 3 + 9 = 31 ids. The two
    // loops try the ends of these ranges and the ids just outside them.
    EXPECT_EQ(XLSXWorkbook::builtInDateFormats().size(), 31u);
    for (std::int64_t id : {14, 22, 27, 36, 45, 47, 50, 58})
        EXPECT_TRUE(XLSXWorkbook::isDateFormat(id, {})) << id;
    for (std::int64_t id : {0, 1, 13, 23, 26, 37, 44, 48, 49, 59, 164})
        EXPECT_FALSE(XLSXWorkbook::isDateFormat(id, {})) << id;

    struct Case {
        const char* code;
        bool date;
    };
    // Letters count as date parts only outside quotes, brackets and the escapes that begin with a
    // backslash, "_" or "*". Without that, the d of "[Red]" or the s of " kms" would turn an
    // amount into a date. An unclosed quote or bracket hides the rest of the code.
    const Case cases[] = {
        {"dd/mm/yyyy", true},   {"HH:MM", true},
        {"[h]:mm", true},       {"[$-40C]d mmmm yyyy", true},
        {"General", false},  // its letters are e, n, r, a, l
        {"Days", true},      // a word with d, y and s outside quotes
        {"[Red]0.00", false},   {"0.00\" kms\"", false},
        {"0\\d", false},        {"0_s", false},
        {"0*y", false},         {"#,##0", false},
        {"00000", false},       {"\"unclosed d", false},
        {"[unclosed h", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(XLSXWorkbook::isDateFormat(164, c.code), c.date) << c.code;
    // A custom code decides alone, even for a built-in date id.
    EXPECT_FALSE(XLSXWorkbook::isDateFormat(14, "0.00"));
    EXPECT_TRUE(XLSXWorkbook::isDateFormat(0, "yyyy"));
}

TEST(XlsxCellText, ZeroPaddingFromCodesOfZerosOutsideLocaleSections) {
    struct Case {
        const char* code;
        std::optional<std::int64_t> width;
    };
    // Zeros are added up around a locale section: "00[$-40C]000" gives 2 + 3 = 5. A bracket that
    // is not a "[$" section, such as "[Red]", rules padding out, and a single "0" asks for none.
    const Case cases[] = {
        {"0000", 4},        {"[$-40C]0000", 4}, {"[$€-40C]000", 3}, {"00[$-40C]000", 5},
        {"00000", 5},       {"0", {}},          {"[$-40C]0", {}},   {"General", {}},
        {"dd/mm/yyyy", {}}, {"[Red]0000", {}},  {"0.00", {}},       {"#0", {}},
        {"[$-40C", {}},     {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(XLSXWorkbook::zeroPaddingWidth(c.code), c.width) << c.code;
}

TEST(XlsxCellText, CellTextByTypeAndStyle) {
    const std::vector<std::string> shared = {"zéro", "un"};
    // Style 1 shows dates and style 2 pads to five digits. Most cases use -1, which is in neither
    // table, as a cell without a style.
    XLSXWorkbook::Styles styles;
    styles.dateStyles = {1};
    styles.zeroPadding = {{2, 5}};
    struct Case {
        const char* value;
        const char* type;
        std::int64_t style;
        const char* expected;
    };
    // A shared-string index may have spaces or a plus sign around it, but one that is negative,
    // too large or unreadable gives "" and no error. " 45000" in a date style is no strict number,
    // so it misses the date path and the number path trims it to "45000". Padding applies to plain
    // digits: "123" becomes "00123", while "-12" and "12.5" are not padded.
    const Case cases[] = {
        {"1", "s", -1, "un"},
        {" 0 ", "s", -1, "zéro"},
        {"+1", "s", -1, "un"},
        {"2", "s", -1, ""},
        {"-1", "s", -1, ""},
        {"x", "s", -1, ""},
        {"99999999999999999999", "s", -1, ""},
        {" brut ", "inlineStr", -1, " brut "},
        {"=A1", "str", -1, "=A1"},
        {"2023-03-15T10:00:00", "d", 1, "2023-03-15T10:00:00"},
        {"1", "b", -1, "VRAI"},
        {"0", "b", -1, "FAUX"},
        {"true", "b", -1, "FAUX"},
        {"", "b", -1, "FAUX"},
        {"#DIV/0!", "e", -1, ""},
        {"45000", "n", 1, "15/03/2023"},
        {"45000", "S", 1, "15/03/2023"},  // types compare exactly: an unknown one takes the number path
        {" 45000", "n", 1, "45000"},      // not a number as a whole: not a date
        {"abc", "n", 1, "abc"},
        {"45000", "n", -1, "45000"},
        {"123", "n", 2, "00123"},
        {"123456", "n", 2, "123456"},
        {"12.5", "n", 2, "12,5"},
        {"-12", "n", 2, "-12"},
        {"", "n", 2, ""},
        {"00123", "n", -1, "00123"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XLSXWorkbook::cellText(c.value, c.type, c.style, shared, styles, false), c.expected)
            << c.value << " " << c.type << " " << c.style;
    EXPECT_EQ(XLSXWorkbook::cellText("0", "n", 1, shared, styles, true), "01/01/1904");
    // With an empty table even index 0 is out of range.
    EXPECT_EQ(XLSXWorkbook::cellText("0", "s", -1, {}, styles, false), "");
}

TEST(XlsxCellText, IntegersAndNumbersReadStrictly) {
    EXPECT_EQ(XLSXWorkbook::decimalInteger("-12"), -12);
    EXPECT_EQ(XLSXWorkbook::decimalInteger("+12"), 12);
    EXPECT_EQ(XLSXWorkbook::decimalInteger("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(XLSXWorkbook::decimalInteger("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    // The last text is one more than the largest 64-bit value and must give nothing, not a wrapped
    // number.
    for (const char* text : {"", "+", "-", "+-1", " 1", "1 ", "1.0", "0x10", "9223372036854775808"})
        EXPECT_EQ(XLSXWorkbook::decimalInteger(text), std::nullopt) << text;
    EXPECT_EQ(XLSXWorkbook::number("1.5e3"), 1500.0);
    for (const char* text : {"", " 1", "1 ", "1,5", "1.5x"})
        EXPECT_EQ(XLSXWorkbook::number(text), std::nullopt) << text;
}

// The application runs under the user's locale, whose decimal separator may be a comma.
TEST(XlsxCellText, NumbersIgnoreTheProcessLocale) {
    // The same locale has different names from one system to the next, so the first one installed
    // is used.
    const char* commaLocales[] = {"fr_FR.UTF-8", "fr_FR.utf8", "de_DE.UTF-8", "fr_FR"};
    // Called with nullptr, setlocale just reports the current setting. Its result can be
    // overwritten by the next call, so it is copied into a string before the locale changes.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    const char* chosen = nullptr;
    for (const char* name : commaLocales)
        if (std::setlocale(LC_NUMERIC, name)) {
            chosen = name;
            break;
        }
    if (!chosen) GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_EQ(XLSXWorkbook::numberText("0.1"), "0,1");
    EXPECT_EQ(XLSXWorkbook::numberText("1,5"), "1,5");
    EXPECT_EQ(XLSXWorkbook::number("1.5"), 1.5);
    EXPECT_EQ(XLSXWorkbook::dateText(45000.75, false), "15/03/2023 18:00");
    // The locale belongs to the whole process, and tests that run later would inherit the comma.
    // The checks above are EXPECTs, so a failed one still lets control reach this line.
    std::setlocale(LC_NUMERIC, before.c_str());
}

}  // namespace
}  // namespace tirelo
