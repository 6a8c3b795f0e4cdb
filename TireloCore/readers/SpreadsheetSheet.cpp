#include "TireloCore/readers/SpreadsheetSheet.h"

#include <algorithm>
#include <utility>

#include "TireloCore/text/Text.h"

namespace tirelo {

SpreadsheetSheet::SpreadsheetSheet(std::string name, Grid rows)
    : name_(std::move(name)), rows_(normalized(std::move(rows))) {}

SpreadsheetSheet::Grid SpreadsheetSheet::normalized(Grid rows) {
    // Kept rows are compacted in place rather than moved into a second list.
    std::size_t keptCount = 0;
    std::size_t width = 0;
    for (auto& row : rows) {
        bool filled = false;
        for (auto& cell : row) {
            // Trimmed in place: most cells have nothing to trim.
            std::string_view trimmed = text::trimmedView(cell);
            if (trimmed.size() != cell.size()) cell = std::string(trimmed);
            filled = filled || !cell.empty();
        }
        if (!filled) continue;
        width = std::max(width, row.size());
        if (&rows[keptCount] != &row) rows[keptCount] = std::move(row);
        ++keptCount;
    }
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(keptCount), rows.end());

    std::vector<std::size_t> columns;
    for (std::size_t c = 0; c < width; ++c) {
        bool used = std::any_of(rows.begin(), rows.end(),
                                [c](const auto& row) { return c < row.size() && !row[c].empty(); });
        if (used) columns.push_back(c);
    }

    for (auto& row : rows) {
        if (row.size() == width && columns.size() == width) continue;  // every column kept
        std::vector<std::string> cells;
        cells.reserve(columns.size());
        for (std::size_t c : columns) cells.push_back(c < row.size() ? std::move(row[c]) : std::string());
        row = std::move(cells);
    }
    return rows;
}

bool operator==(const SpreadsheetSheet& a, const SpreadsheetSheet& b) {
    if (!text::canonicallyEqual(a.name_, b.name_) || a.rows_.size() != b.rows_.size()) return false;
    for (std::size_t r = 0; r < a.rows_.size(); ++r) {
        const auto& x = a.rows_[r];
        const auto& y = b.rows_[r];
        if (x.size() != y.size()) return false;
        for (std::size_t c = 0; c < x.size(); ++c)
            if (!text::canonicallyEqual(x[c], y[c])) return false;
    }
    return true;
}

std::ostream& operator<<(std::ostream& out, const SpreadsheetSheet& sheet) {
    // Plain decimal whatever locale the stream carries.
    return out << "SpreadsheetSheet(rangées: " << std::to_string(sheet.rows().size())
               << ", colonnes: " << std::to_string(sheet.columnCount()) << ")";
}

void PrintTo(const SpreadsheetSheet& sheet, std::ostream* out) { *out << sheet; }

}  // namespace tirelo
