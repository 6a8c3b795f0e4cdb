#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

namespace tirelo {

// One table read from a file: a title and a rectangular grid of trimmed cell texts. The only
// constructor normalises the grid, so every sheet has no blank row, no blank column and rows of
// one width. A cell whose text lost white space keeps its text as read beside it, for a password
// column, which must not change. It may hold passwords in clear, so it prints its counts and
// never a cell.
class SpreadsheetSheet {
public:
    using Grid = std::vector<std::vector<std::string>>;

    SpreadsheetSheet(std::string name, Grid rows);

    // Trims every cell, drops blank rows and blank columns, and pads rows to one width.
    static Grid normalized(Grid rows);

    // The cell's text as the file gave it, before trimming.
    std::string cellAsRead(std::size_t row, std::size_t column) const;

    const std::string& name() const { return name_; }
    const Grid& rows() const { return rows_; }
    bool isEmpty() const { return rows_.empty(); }
    std::size_t columnCount() const { return rows_.empty() ? 0 : rows_.front().size(); }

    // Names and cells compare under canonical equivalence.
    friend bool operator==(const SpreadsheetSheet& a, const SpreadsheetSheet& b);

private:
    // What trimming took from a cell, kept in one buffer: most sheets trim few cells, and a sheet
    // padded everywhere costs a small record per cell. Sorted by (row, column) of the normalised
    // grid; the trailing white space runs to the next record's offset.
    struct Trimmed {
        std::uint32_t row;
        std::uint32_t column;
        std::uint32_t offset;
        std::uint32_t leading;
    };
    struct Untrimmed {
        std::deque<Trimmed> cells;  // grows without a copy of what it holds
        std::string whiteSpace;
    };
    static Grid normalized(Grid rows, Untrimmed* untrimmed);

    std::string name_;
    Untrimmed untrimmed_;  // before rows_: filled while rows_ is normalised
    Grid rows_;
};

std::ostream& operator<<(std::ostream& out, const SpreadsheetSheet& sheet);
void PrintTo(const SpreadsheetSheet& sheet, std::ostream* out);

}  // namespace tirelo
