/*
 * Holds one table as a rectangular grid of trimmed texts and can still give back a cell with its
 * outer white space. The constructor passes the raw grid through normalized, which trims cells,
 * drops blank rows and columns, and logs the white space it cut in untrimmed_. cellAsRead joins
 * the two again, so rows_ and untrimmed_ must always change together. Old cells are wiped before
 * their memory is released, and the cost functions estimate what a grid takes in memory.
 */
#include "TireloCore/readers/SpreadsheetSheet.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/text/Text.h"

namespace tirelo {

// untrimmed_ has to be declared before rows_ in the class: normalized fills it while rows_ is
// being initialised.
SpreadsheetSheet::SpreadsheetSheet(std::string name, Grid rows)
    : name_(std::move(name)), rows_(normalized(std::move(rows), &untrimmed_)) {}

SpreadsheetSheet& SpreadsheetSheet::operator=(const SpreadsheetSheet& other) {
    if (this == &other) return *this;
    // Wiped before the assignment, which could otherwise free or reuse these buffers with old text
    // still in them. The self-assignment test must come first, or the source would be wiped too.
    wipe(rows_);
    name_ = other.name_;
    untrimmed_ = other.untrimmed_;
    rows_ = other.rows_;
    return *this;
}

SpreadsheetSheet& SpreadsheetSheet::operator=(SpreadsheetSheet&& other) noexcept {
    if (this == &other) return *this;
    wipe(rows_);
    name_ = std::move(other.name_);
    untrimmed_ = std::move(other.untrimmed_);
    rows_ = std::move(other.rows_);
    return *this;
}

SpreadsheetSheet::~SpreadsheetSheet() { wipe(rows_); }

// Unlike wipe, this keeps the rows and columns in place and clears only their texts. The trim
// records go with the white space their offsets point into.
void SpreadsheetSheet::wipeCells() {
    for (auto& row : rows_)
        for (std::string& cell : row) tirelo::wipe(cell);
    tirelo::wipe(untrimmed_.whiteSpace);
    untrimmed_.cells.clear();
}

void SpreadsheetSheet::wipe(Grid& rows) {
    for (auto& row : rows) tirelo::wipe(row);
    rows.clear();
}

SpreadsheetSheet::Grid SpreadsheetSheet::normalized(Grid rows) {
    return normalized(std::move(rows), nullptr);
}

// The binary search needs the records sorted by row, then column: normalized appends them in that
// order, and its renumbering of columns keeps it. The position is not checked and must lie inside
// the grid.
std::string SpreadsheetSheet::cellAsRead(std::size_t row, std::size_t column) const {
    const auto& cells = untrimmed_.cells;
    auto found = std::lower_bound(cells.begin(), cells.end(), std::pair(row, column),
                                  [](const Trimmed& t, const std::pair<std::size_t, std::size_t>& at) {
                                      return std::pair<std::size_t, std::size_t>(t.row, t.column) < at;
                                  });
    const std::string& cell = rows_[row][column];
    if (found == cells.end() || found->row != row || found->column != column) return cell;
    // A record stores no end: its white space runs to the next record's offset, or to the end of
    // the buffer for the last one. For " ab  " at offset 0, leading is 1 and the next offset is 3,
    // which leaves 2 trailing characters.
    const std::size_t end = found + 1 == cells.end() ? untrimmed_.whiteSpace.size() : (found + 1)->offset;
    const std::string_view space(untrimmed_.whiteSpace);
    const std::string_view leading = space.substr(found->offset, found->leading);
    const std::string_view trailing =
        space.substr(found->offset + found->leading, end - found->offset - found->leading);
    // At its size at once: no shorter buffer is left behind.
    std::string text;
    text.reserve(leading.size() + cell.size() + trailing.size());
    text += leading;
    text += cell;
    text += trailing;
    return text;
}

std::int64_t SpreadsheetSheet::textCost(std::size_t length) {
    // The capacity of an empty string is what fits inside the object itself, without a heap block.
    static const std::size_t inside = std::string().capacity();
    if (length <= inside) return static_cast<std::int64_t>(sizeof(std::string));
    // Adds the terminator and two pointers of overhead, rounded up to 16. With 8-byte pointers, 30
    // characters give 30 + 1 + 16 = 47, so 48 bytes on top of the string object.
    return static_cast<std::int64_t>(sizeof(std::string) + (length + 1 + 2 * sizeof(void*) + 15) / 16 * 16);
}

// Cost of the row vectors and of the empty strings that fill the grid beyond the given cells. For
// 3 rows of width 4 and 5 cells, that is 3 vectors and 12 - 5 = 7 empty strings. More cells than
// places gives 0 at the least.
std::int64_t SpreadsheetSheet::paddingCost(std::size_t rows, std::size_t width, std::size_t cells) {
    const auto held =
        static_cast<std::int64_t>(rows) * (static_cast<std::int64_t>(sizeof(std::vector<std::string>)) +
                                           static_cast<std::int64_t>(width) * textCost(0)) -
        static_cast<std::int64_t>(cells) * textCost(0);
    return std::max<std::int64_t>(held, 0);
}

namespace {

std::uint32_t narrowed(std::size_t value) {
    // Readers bound a sheet far below this; a larger one is refused rather than misread.
    if (value > UINT32_MAX) throw std::length_error("feuille trop grande");
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// Works in three passes: trim and drop blank rows, find the columns that hold text, then rebuild
// rows to those columns. {" a ", ""}, {"", ""}, {"", "", "b"} becomes {"a", ""}, {"", "b"}.
SpreadsheetSheet::Grid SpreadsheetSheet::normalized(Grid rows, Untrimmed* untrimmed) {
    // Kept rows are compacted in place rather than moved into a second list.
    std::size_t keptCount = 0;
    std::size_t width = 0;
    for (auto& row : rows) {
        bool filled = false;
        for (std::size_t c = 0; c < row.size(); ++c) {
            // Trimmed in place: most cells have nothing to trim.
            std::string& cell = row[c];
            std::string_view trimmed = text::trimmedView(cell);
            if (trimmed.size() != cell.size()) {
                // A cell of white space alone gets no record: it becomes empty and reads back as
                // empty.
                if (untrimmed && !trimmed.empty()) {
                    // Positions are final rows and, until the columns are known, original columns.
                    const std::size_t leading = static_cast<std::size_t>(trimmed.data() - cell.data());
                    // The offset is taken before the two appends below, so it marks where this
                    // cell's white space starts.
                    untrimmed->cells.push_back({narrowed(keptCount), narrowed(c),
                                                narrowed(untrimmed->whiteSpace.size()), narrowed(leading)});
                    untrimmed->whiteSpace.append(cell, 0, leading);
                    untrimmed->whiteSpace.append(cell, leading + trimmed.size());
                }
                // trimmed is a view into cell, so its text must be copied out before cell is
                // overwritten.
                std::string kept(trimmed);
                tirelo::wipe(cell);
                cell = std::move(kept);
            }
            filled = filled || !cell.empty();
        }
        if (!filled) continue;  // a blank row kept no text as read
        width = std::max(width, row.size());
        // Skipped while no blank row has been dropped, since moving a row onto itself could lose
        // its cells.
        if (&rows[keptCount] != &row) rows[keptCount] = std::move(row);
        ++keptCount;
    }
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(keptCount), rows.end());

    // Original indexes in ascending order, as the lower_bound below requires. With columns 0 and 2
    // kept, old column 2 becomes 1.
    std::vector<std::size_t> columns;
    for (std::size_t c = 0; c < width; ++c) {
        bool used = std::any_of(rows.begin(), rows.end(),
                                [c](const auto& row) { return c < row.size() && !row[c].empty(); });
        if (used) columns.push_back(c);
    }
    // A cell with text keeps its column, so every kept position is found among the columns.
    if (untrimmed)
        for (auto& t : untrimmed->cells)
            t.column = static_cast<std::uint32_t>(std::lower_bound(columns.begin(), columns.end(), t.column) -
                                                  columns.begin());

    for (auto& row : rows) {
        // Both tests are needed: a row shorter than width must still be padded, even when no
        // column was dropped.
        if (row.size() == width && columns.size() == width) continue;  // every column kept
        std::vector<std::string> cells;
        cells.reserve(columns.size());
        for (std::size_t c : columns) cells.push_back(c < row.size() ? std::move(row[c]) : std::string());
        tirelo::wipe(row);  // what the moves left of the short texts
        row = std::move(cells);
    }
    return rows;
}

// The trimmed white space is left out, so equal sheets may still differ in what cellAsRead
// returns.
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
