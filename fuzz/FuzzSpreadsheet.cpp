// The spreadsheet normalisation and the role proposal. The input is a grid: rows split at "\n",
// cells at "\t". A normalised sheet has no blank row or column and rows of one width, and
// normalising it again changes nothing; the proposals and the rows they give fit the sheet.
#include <algorithm>

#include "TireloCore/readers/SpreadsheetImport.h"
#include "TireloCore/readers/SpreadsheetSheet.h"
#include "TireloCore/text/Text.h"
#include "fuzz/FuzzSupport.h"

using namespace tirelo;
using SpreadsheetImport::ColumnRole;

namespace {

SpreadsheetSheet::Grid gridOf(std::string_view text) {
    SpreadsheetSheet::Grid grid(1);
    std::string cell;
    for (char c : text) {
        if (c == '\n') {
            grid.back().push_back(std::move(cell));
            cell.clear();
            grid.emplace_back();
        } else if (c == '\t') {
            grid.back().push_back(std::move(cell));
            cell.clear();
        } else {
            cell += c;
        }
    }
    grid.back().push_back(std::move(cell));
    return grid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const SpreadsheetSheet sheet("Feuille 1", gridOf(fuzz::textOf(data, size)));
    const auto& rows = sheet.rows();
    for (const auto& row : rows) {
        FUZZ_CHECK(row.size() == sheet.columnCount());
        FUZZ_CHECK(
            !std::all_of(row.begin(), row.end(), [](const std::string& cell) { return cell.empty(); }));
        for (const auto& cell : row) FUZZ_CHECK(text::trimmed(cell) == cell);
    }
    for (std::size_t column = 0; column < sheet.columnCount(); ++column) {
        FUZZ_CHECK(
            std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return !row[column].empty(); }));
    }
    FUZZ_CHECK(SpreadsheetSheet::normalized(rows) == rows);

    const auto headerRow = SpreadsheetImport::suggestedHeaderRow(sheet);
    if (headerRow) FUZZ_CHECK(*headerRow < std::min<std::size_t>(rows.size(), 10));
    const auto plan = SpreadsheetImport::suggestedPlan(sheet);
    FUZZ_CHECK(plan.headerRow == headerRow);
    FUZZ_CHECK(plan.roles.size() == sheet.columnCount());
    FUZZ_CHECK(SpreadsheetImport::columnTitles(sheet, plan).size() == sheet.columnCount());
    const auto result = SpreadsheetImport::rows(sheet, plan);
    const std::size_t dataRows = rows.size() > plan.firstDataRow() ? rows.size() - plan.firstDataRow() : 0;
    FUZZ_CHECK(result.rows.size() + result.emptyRowCount == dataRows);

    // One column given another role, picked by the input.
    if (!plan.roles.empty()) {
        auto forced = plan;
        const auto roles = ColumnRole::allCases();
        forced.roles[size % forced.roles.size()] = roles[size % roles.size()];
        (void)SpreadsheetImport::rows(sheet, forced);
    }
    // The label rules on the first row's cells, as titles and as typed labels.
    if (!rows.empty()) {
        for (const auto& cell : rows.front()) {
            (void)SpreadsheetImport::keywordRole(cell);
            (void)SpreadsheetImport::fieldNamed(cell, rows.back().back());
        }
    }
    return 0;
}
