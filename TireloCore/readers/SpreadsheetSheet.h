#pragma once

#include <cstddef>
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
    const std::string& cellAsRead(std::size_t row, std::size_t column) const;

    const std::string& name() const { return name_; }
    const Grid& rows() const { return rows_; }
    bool isEmpty() const { return rows_.empty(); }
    std::size_t columnCount() const { return rows_.empty() ? 0 : rows_.front().size(); }

    // Names and cells compare under canonical equivalence.
    friend bool operator==(const SpreadsheetSheet& a, const SpreadsheetSheet& b);

private:
    // Cells are rarely trimmed, so their texts as read are kept aside, sorted by position.
    struct Untrimmed {
        std::size_t row;
        std::size_t column;
        std::string text;
    };
    static Grid normalized(Grid rows, std::vector<Untrimmed>* untrimmed);

    std::string name_;
    std::vector<Untrimmed> untrimmed_;  // before rows_: filled while rows_ is normalised
    Grid rows_;
};

std::ostream& operator<<(std::ostream& out, const SpreadsheetSheet& sheet);
void PrintTo(const SpreadsheetSheet& sheet, std::ostream* out);

}  // namespace tirelo
