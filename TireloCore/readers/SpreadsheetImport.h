#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "TireloCore/model/Entry.h"
#include "TireloCore/model/EntryField.h"
#include "TireloCore/readers/SpreadsheetSheet.h"

namespace tirelo::SpreadsheetImport {

// What a column of a sheet holds. The numeric value is the stored form, and `allCases()` the
// order in which the assistant lists the roles.
class ColumnRole {
public:
    enum Value : std::uint8_t { subject, url, login, password, comment, family, other, ignored };

    constexpr ColumnRole(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static constexpr std::array<ColumnRole, 8> allCases() {
        return {subject, url, login, password, comment, family, other, ignored};
    }
    // The role whose raw value is exactly `raw`, or none.
    static std::optional<ColumnRole> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

private:
    Value value_;
};

std::ostream& operator<<(std::ostream& out, ColumnRole role);

// Which row holds the column titles, and what each column means. A column past the end of
// `roles` counts as `other`.
struct Plan {
    std::optional<std::size_t> headerRow;
    std::vector<ColumnRole> roles;

    // The row after the header row (0 without one), not limited to the sheet's size.
    std::size_t firstDataRow() const;

    friend bool operator==(const Plan&, const Plan&) = default;
};

std::ostream& operator<<(std::ostream& out, const Plan& plan);

// The fields of one future secret and the family its row names. Prints its password masked.
struct Row {
    EntryFields fields;
    std::optional<std::string> familyName;

    // Values compare under canonical equivalence.
    friend bool operator==(const Row& a, const Row& b);
};

std::ostream& operator<<(std::ostream& out, const Row& row);
void PrintTo(const Row& row, std::ostream* out);

struct Result {
    std::vector<Row> rows;          // the data rows that gave at least one field, in order
    std::size_t emptyRowCount = 0;  // the data rows that gave none

    friend bool operator==(const Result&, const Result&) = default;
};

std::ostream& operator<<(std::ostream& out, const Result& result);
void PrintTo(const Result& result, std::ostream* out);

// Overwrites every text of the rows, then empties them.
void wipeRows(Result& result);

// The header row's cells (untouched), or as many empty titles as the sheet has columns.
std::vector<std::string> columnTitles(const SpreadsheetSheet& sheet, const Plan& plan);

// One row per data row that gives a field. Values with no field of their own, and second values
// of a field, go into the comment labelled with their column title, so nothing kept is lost.
// Rows that would take more than the readers' budget (SpreadsheetSheet::maxCellBytes) are
// refused as SpreadsheetError::tooLarge.
Result rows(const SpreadsheetSheet& sheet, const Plan& plan);

// The sizes `rows` gives, without building a row: what a count or a warning needs.
struct Counts {
    std::size_t rowCount = 0;       // the data rows that give at least one field
    std::size_t emptyRowCount = 0;  // the data rows that give none

    friend bool operator==(const Counts&, const Counts&) = default;
};
Counts rowCounts(const SpreadsheetSheet& sheet, const Plan& plan);

// ---- Label classifier, shared with the free-text form of an entry

// A text folded for label matching: case and accents dropped (French rules), lower case, runs of
// letters and numbers joined by one space. "N° d'adhérent" gives "n d adherent".
std::string labelKey(std::string_view text);

// What a label names: a role found whole (exact) or as whole words inside the label (not exact),
// or no role for a word that is a title but names no single role ("site", "compte", ...).
struct KeywordMatch {
    std::optional<ColumnRole> role;
    bool exact = false;

    friend bool operator==(const KeywordMatch&, const KeywordMatch&) = default;
};

std::ostream& operator<<(std::ostream& out, const KeywordMatch& match);

std::optional<KeywordMatch> keywordRole(std::string_view text);

// The entry field a typed label names, judged with the value written after it for the
// ambiguous words; none for a family, a partial match or an unknown label.
std::optional<EntryField> fieldNamed(std::string_view label, std::string_view value);

// ---- Proposals for the import assistant

// The title row among the first ten rows, or none.
std::optional<std::size_t> suggestedHeaderRow(const SpreadsheetSheet& sheet);

// One role per column, from the titles of the given header row and the shape of the values.
// The header row is kept as given, even outside the sheet.
Plan suggestedPlan(const SpreadsheetSheet& sheet, std::optional<std::size_t> headerRow);
Plan suggestedPlan(const SpreadsheetSheet& sheet);

}  // namespace tirelo::SpreadsheetImport
