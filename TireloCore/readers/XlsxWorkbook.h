#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TireloCore/readers/SpreadsheetError.h"
#include "TireloCore/readers/SpreadsheetSheet.h"
#include "TireloCore/readers/XlsxScan.h"

namespace tirelo {

// Reads an Excel workbook (a zip package of XML parts, .xlsx or .xlsm) into one sheet per
// worksheet that holds any text, in the workbook's order. Cells read as a French reader expects:
// decimal comma, day/month/year dates, "VRAI" and "FAUX", codes keeping their leading zeros.
class XLSXWorkbook {
public:
    // The whole file; never empty. Throws SpreadsheetError.
    static std::vector<SpreadsheetSheet> sheets(std::span<const std::uint8_t> data);

    // Whether a file goes to this reader rather than to the CSV one: it begins with a zip
    // signature ("PK" then 03 04, 05 06 or 07 08) or with the compound-document one. A text whose
    // first cell merely begins with "PK" is a CSV.
    static bool readsAsWorkbook(std::span<const std::uint8_t> data);

    // What the style sheet tells the cell texts, by cell-format index.
    struct Styles {
        std::set<std::int64_t> dateStyles;
        std::map<std::int64_t, std::int64_t> zeroPadding;
    };

    // A workbook-wide budget, so that a small file expanding into a huge table (one long shared
    // string copied into many cells, millions of listed sheets or of empty shared strings) is
    // refused as tooLarge before memory runs out. No part of 64 MiB holds a full 50,000 by 256
    // sheet; the largest sheet one can hold (50,000 rows of about 60 short texts) fits. A
    // worksheet part listed twice is refused as tooLarge too: no workbook program writes one.
    static constexpr std::int64_t maxDecodedBytes = std::int64_t{256} << 20;  // all parts read
    // Charged to the decoded bytes, for what a listed sheet and a shared-string item hold beside
    // their text (an item also pays its text, and its table's room to grow).
    static constexpr std::int64_t listedSheetCost = 4096;
    static constexpr std::int64_t sharedStringItemCost = 64;
    // What the sheets' cells hold in memory: each kept cell's string and the heap block of a long
    // text (a shared string is copied into every cell naming it), what trimming keeps aside, the
    // empty strings that pad the rows; and the text of every cell left out.
    static constexpr std::int64_t maxCellTextBytes = SpreadsheetSheet::maxCellBytes;
    static constexpr std::int64_t maxStoredCells = 50'000 * 256;
    static constexpr std::int64_t maxRows = 50'000;
    static constexpr std::int64_t maxColumns = 256;

    // --- Cell texts -------------------------------------------------------------------------

    static std::string cellText(std::string_view value, std::string_view type, std::int64_t style,
                                const std::vector<std::string>& sharedStrings, const Styles& styles,
                                bool date1904);
    // The shared-string index a cell of type "s" holds, when it is one within a table of `count`.
    static std::optional<std::size_t> sharedStringIndex(std::string_view value, std::size_t count);
    static std::string numberText(std::string_view stored);
    static std::string dateText(double serial, bool date1904);
    // `code` is the style sheet's custom code for the id, when it defines one.
    static bool isDateFormat(std::int64_t id, std::optional<std::string_view> code);
    // The digits a custom code made of zeros only pads to (two or more), read as a spreadsheet
    // program shows the cell: locale and currency sections such as [$-40C] are no digits.
    static std::optional<std::int64_t> zeroPaddingWidth(std::string_view code);
    static const std::set<std::int64_t>& builtInDateFormats();

    // --- Helpers of the passes --------------------------------------------------------------

    // The value under exactly `name`, else under a name ending with ":" + `name`.
    static std::optional<std::string_view> attribute(std::string_view name, const XmlAttributes& attributes);
    // The zero-based column of a reference's letters ("A1" 0, "AA3" 26), none without letters
    // or with more than three.
    static std::optional<std::int64_t> columnIndex(std::string_view reference);
    // A decimal integer: an optional sign, then digits only, within 64 bits.
    static std::optional<std::int64_t> decimalInteger(std::string_view text);
    // The whole text read as a number in the C locale, never the process's.
    static std::optional<double> number(std::string_view text);
};

}  // namespace tirelo
