// Cell texts of a workbook: numbers, dates and booleans as a French reader expects them. Numbers
// are read and written in the C locale whatever the process's locale (the application sets the
// user's, whose decimal separator may be a comma).
#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/readers/XlsxWorkbook.h"
#include "TireloCore/text/Text.h"

namespace tirelo {

namespace {

// Empty text is refused, so a lone sign whose prefix was removed does not pass as a number. Signs,
// separators and white space all fail too.
bool isAsciiDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Made on the first call and kept for the life of the process, so strtod_l reads a point as the
// decimal separator without the process's locale being switched.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// to_chars writes no terminating null, so the string is cut at result.ptr.
std::string formatted(double value, std::chars_format format, int precision) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    return std::string(buffer, result.ptr);
}

// The fewest digits that read back as the same double, with a point. dateText passes this to
// numberText, which puts in the comma.
std::string shortest(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string twoDigits(std::int64_t n) {
    std::string text = std::to_string(n);
    return text.size() < 2 ? "0" + text : text;
}

// Days since 1970-01-01 to a Gregorian date (proleptic, no time zone).
void civilFromDays(std::int64_t z, std::int64_t& year, std::int64_t& month, std::int64_t& day) {
    // Moves day zero to 1 March of year 0, so that a leap day comes last in its year and month
    // lengths follow one pattern.
    z += 719468;
    // An era is 400 years, or 146097 days. Division truncates toward zero, so negative days are
    // shifted first to round down.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // The year within the era: the leap days are taken out before dividing by 365. For 1970-01-01,
    // doe is 135080 and yoe 369.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and each run of five from March takes 153 days. Day 306 gives
    // mp 10, which is January.
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year begun in March, so they belong to the next calendar year.
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

std::optional<std::int64_t> XLSXWorkbook::decimalInteger(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (!isAsciiDigits(digits)) return std::nullopt;
    // from_chars takes a minus sign but not a plus. "+-5" has already failed the digit check.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value outside 64 bits ends here as none instead of being clamped.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> XLSXWorkbook::number(std::string_view text) {
    // strtod skips leading white space; the whole text must be the number.
    if (text.empty() || text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r'))
        return std::nullopt;
    // The cell's text, which may be a secret: overwritten once read.
    std::string copy(text);
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cLocale());
    // Trailing characters or an embedded null leave `end` short of the size. Words such as "inf"
    // and "nan" do pass, which is why numberText and dateText test for a finite value.
    const bool whole = end == copy.c_str() + copy.size();
    wipe(copy);
    if (!whole) return std::nullopt;
    return value;
}

const std::set<std::int64_t>& XLSXWorkbook::builtInDateFormats() {
    static const std::set<std::int64_t> ids = {14, 15, 16, 17, 18, 19, 20, 21, 22, 27, 28, 29, 30, 31, 32, 33,
                                               34, 35, 36, 45, 46, 47, 50, 51, 52, 53, 54, 55, 56, 57, 58};
    return ids;
}

// An index returned is below `count`, so callers use it on the table without another check.
std::optional<std::size_t> XLSXWorkbook::sharedStringIndex(std::string_view value, std::size_t count) {
    const auto index = decimalInteger(text::trimmedView(value));
    if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= count) return std::nullopt;
    return static_cast<std::size_t>(*index);
}

std::string XLSXWorkbook::numberText(std::string_view stored) {
    const std::string_view t = text::trimmedView(stored);
    const std::string_view unsignedPart = !t.empty() && t.front() == '-' ? t.substr(1) : t;
    // Plain digits skip the double, which would lose leading zeros ("00123") and the last digits
    // of long identifiers.
    if (isAsciiDigits(unsignedPart)) return std::string(t);

    const auto value = number(t);
    if (!value || !std::isfinite(*value)) return std::string(t);
    // Below 1e15 a whole double is exact and fits the integer, so "1.2E3" becomes "1200" and "3.0"
    // becomes "3".
    if (*value == std::round(*value) && std::fabs(*value) < 1e15)
        return std::to_string(static_cast<std::int64_t>(*value));

    // Fifteen significant digits hide binary rounding noise: "0.30000000000000004" comes out as
    // "0,3".
    std::string text = formatted(*value, std::chars_format::general, 15);
    // Very small or large values would print with an exponent, as 0.00001 does; the stored text is
    // returned instead, its point unchanged.
    if (text.find('e') != std::string::npos) {
        wipe(text);
        return std::string(t);
    }
    for (char& c : text)
        if (c == '.') c = ',';
    return text;
}

std::string XLSXWorkbook::dateText(double serial, bool date1904) {
    // Serials outside this range are shown as numbers. The test also comes before the cast to an
    // integer, which is undefined for a double that does not fit.
    if (!std::isfinite(serial) || serial < 0 || serial >= 3'000'000) return numberText(shortest(serial));

    auto days = static_cast<std::int64_t>(std::floor(serial));
    auto seconds = static_cast<std::int64_t>(std::round((serial - static_cast<double>(days)) * 86'400));
    // Rounding can reach a full day: 1.999999 gives 86400 seconds, which becomes midnight of day 2
    // rather than "24:00".
    if (seconds >= 86'400) {
        days += 1;
        seconds = 0;
    }
    const std::string time = twoDigits(seconds / 3600) + ":" + twoDigits((seconds % 3600) / 60);
    // A serial below one day is a time alone: 0.75 gives "18:00".
    if (days == 0 && seconds > 0) return time;

    // Bases as days since 1970-01-01: 1904-01-01, 1899-12-31 and 1899-12-30. The 1900 system
    // counts a 29 February 1900 that never was, so from serial 60 on the base moves back a day.
    const std::int64_t base = date1904 ? -24107 : (days < 60 ? -25568 : -25569);
    std::int64_t year = 0, month = 0, day = 0;
    civilFromDays(base + days, year, month, day);
    std::string date = twoDigits(day) + "/" + twoDigits(month) + "/";
    const std::string yearText = std::to_string(year);
    date += std::string(yearText.size() < 4 ? 4 - yearText.size() : 0, '0') + yearText;
    return seconds == 0 ? date : date + " " + time;
}

// A custom code decides alone; the id counts only without one. Letters that are quoted, escaped or
// in brackets are passed over, so the "d" in `[Red]0` does not make a date.
bool XLSXWorkbook::isDateFormat(std::int64_t id, std::optional<std::string_view> code) {
    if (!code) return builtInDateFormats().count(id) != 0;
    bool escaped = false, quoted = false, bracketed = false;
    for (char c : *code) {
        if (escaped) {
            escaped = false;
        } else if (quoted) {
            quoted = c != '"';
        } else if (bracketed) {
            // In "[h]:mm" the hour is passed over here, and the minutes outside the brackets make
            // it a date.
            bracketed = c != ']';
        } else if (c == '\\' || c == '_' || c == '*') {
            escaped = true;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[') {
            bracketed = true;
        } else {
            switch (c) {
                case 'd':
                case 'D':
                case 'm':
                case 'M':
                case 'y':
                case 'Y':
                case 'h':
                case 'H':
                case 's':
                case 'S': return true;
                default: break;
            }
        }
    }
    return false;
}

// Accepts zeros and "[$...]" groups only: "00000" gives 5, while "0.00" gives none.
std::optional<std::int64_t> XLSXWorkbook::zeroPaddingWidth(std::string_view code) {
    std::int64_t zeros = 0;
    while (!code.empty()) {
        if (code.starts_with("[$")) {
            const auto close = code.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            code.remove_prefix(close + 1);
        } else if (code.front() == '0') {
            ++zeros;
            code.remove_prefix(1);
        } else {
            return std::nullopt;
        }
    }
    // A single zero pads nothing, since a number has at least one digit.
    if (zeros < 2) return std::nullopt;
    return zeros;
}

std::string XLSXWorkbook::cellText(std::string_view value, std::string_view type, std::int64_t style,
                                   const std::vector<std::string>& sharedStrings, const Styles& styles,
                                   bool date1904) {
    if (type == "s") {
        const auto index = sharedStringIndex(value, sharedStrings.size());
        // An index that is malformed or out of range gives an empty text, which readWorksheet
        // treats as a blank cell.
        return index ? sharedStrings[*index] : std::string();
    }
    if (type == "inlineStr" || type == "str" || type == "d") return std::string(value);
    if (type == "b") return value == "1" ? "VRAI" : "FAUX";
    if (type == "e") return {};

    // A style of -1, for a cell naming none, matches no entry since the tables count from 0. A
    // date-styled value that is not a number falls through to numberText.
    if (styles.dateStyles.count(style)) {
        if (const auto serial = number(value)) return dateText(*serial, date1904);
    }
    std::string text = numberText(value);
    const auto width = styles.zeroPadding.find(style);
    // Width 5 turns "1234" into "01234". Negative or decimal texts fail the digit test, and longer
    // ones are never cut.
    if (width != styles.zeroPadding.end() && isAsciiDigits(text) &&
        static_cast<std::int64_t>(text.size()) < width->second)
        text.insert(0, static_cast<std::size_t>(width->second) - text.size(), '0');
    return text;
}

}  // namespace tirelo
