#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "TireloCore/readers/SpreadsheetError.h"
#include "TireloCore/readers/SpreadsheetSheet.h"

// The reader of delimited text tables (CSV, TSV and the like) of unknown origin: any usual
// Unicode encoding, the 8-bit code pages of French exports, a detected or declared separator,
// quoted fields. It refuses only bytes it cannot decode, tables over its limits and tables
// without text.
namespace tirelo::CSVText {

inline constexpr std::size_t maxInputBytes = 16'777'216;
inline constexpr std::size_t maxRows = 50'000;
inline constexpr std::size_t maxFieldsPerRow = 256;

// One sheet named `name` holding the normalised table of `data`. Throws SpreadsheetError:
// tooLarge (input, rows or fields over the limits), unreadable (no encoding applies) or empty.
SpreadsheetSheet sheet(std::span<const std::uint8_t> data, std::string name);

}  // namespace tirelo::CSVText
