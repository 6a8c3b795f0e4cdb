#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "TireloCore/model/Entry.h"
#include "TireloCore/model/EntryField.h"

// The reader of 1Password interchange files (.1pif): one JSON record per line between marker
// lines. Web-form logins and secure notes become field sets; everything else is only counted.
namespace tirelo::OnePasswordImport {

// The line that separates records.
inline constexpr std::string_view recordSeparator = "***5642bee8-a5ff-11dc-8314-0800200c9a66***";

struct Result {
    // One map per accepted record, in file order; no value is empty.
    std::vector<EntryFields> entries;
    // Records of any other type, by their exact type name (trashed ones excluded).
    std::map<std::string, std::size_t> ignoredTypeCounts;
    std::size_t trashedCount = 0;
    // Lines that are no JSON object, records without a type name, and logins or notes without
    // any non-empty field.
    std::size_t malformedLineCount = 0;

    friend bool operator==(const Result&, const Result&) = default;
};

// Reads the whole file's text. Never fails: what it leaves out is counted.
Result parse(std::string_view text);

// The entries hold passwords in clear: only counts are printed.
std::ostream& operator<<(std::ostream& out, const Result& result);
void PrintTo(const Result& result, std::ostream* out);

}  // namespace tirelo::OnePasswordImport
