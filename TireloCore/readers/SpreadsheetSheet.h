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
    // The cells hold the file's texts: overwritten whenever the sheet lets them go.
    SpreadsheetSheet(const SpreadsheetSheet&) = default;
    SpreadsheetSheet(SpreadsheetSheet&&) noexcept = default;
    SpreadsheetSheet& operator=(const SpreadsheetSheet& other);
    SpreadsheetSheet& operator=(SpreadsheetSheet&& other) noexcept;
    ~SpreadsheetSheet();

    // Overwrites every cell where it lies, leaving it empty: the grid keeps its shape.
    void wipeCells();
    // Overwrites every cell of `rows`, then frees them.
    static void wipe(Grid& rows);

    // Trims every cell, drops blank rows and blank columns, and pads rows to one width.
    static Grid normalized(Grid rows);

    // The cell's text as the file gave it, before trimming, made at its size; the caller wipes it.
    std::string cellAsRead(std::size_t row, std::size_t column) const;

    const std::string& name() const { return name_; }
    const Grid& rows() const { return rows_; }
    bool isEmpty() const { return rows_.empty(); }
    std::size_t columnCount() const { return rows_.empty() ? 0 : rows_.front().size(); }

    // What a reader lets one file's cells take in memory, counted as the sheets hold them; a file
    // past it is refused as tooLarge. A text's cost is its string and the heap block of a text
    // too long to sit inside it; a trimmed cell also pays the white space kept aside and its
    // record; every row pays its list and an empty string per column it lacks.
    static constexpr std::int64_t maxCellBytes = std::int64_t{128} << 20;
    static std::int64_t textCost(std::size_t length);
    static std::int64_t trimmedCost(std::size_t removed) {
        return static_cast<std::int64_t>(sizeof(Trimmed) + removed);
    }
    // The padding of `rows` rows of `width` columns holding `cells` texts in all.
    static std::int64_t paddingCost(std::size_t rows, std::size_t width, std::size_t cells);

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
