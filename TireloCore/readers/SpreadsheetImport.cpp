#include "TireloCore/readers/SpreadsheetImport.h"

#include <algorithm>
#include <utility>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/model/Entry.h"
#include "TireloCore/readers/SpreadsheetError.h"
#include "TireloCore/text/Text.h"
#include "TireloCore/text/TextShape.h"

namespace tirelo::SpreadsheetImport {

std::string_view ColumnRole::rawValue() const {
    switch (value_) {
        case ColumnRole::subject: return "subject";
        case ColumnRole::url: return "url";
        case ColumnRole::login: return "login";
        case ColumnRole::password: return "password";
        case ColumnRole::comment: return "comment";
        case ColumnRole::family: return "family";
        case ColumnRole::other: return "other";
        case ColumnRole::ignored: return "ignored";
    }
    return "other";
}

std::optional<ColumnRole> ColumnRole::fromRawValue(std::string_view raw) {
    for (ColumnRole role : allCases())
        if (role.rawValue() == raw) return role;
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, ColumnRole role) { return out << role.rawValue(); }

std::size_t Plan::firstDataRow() const {
    if (!headerRow) return 0;
    return *headerRow == SIZE_MAX ? SIZE_MAX : *headerRow + 1;
}

std::ostream& operator<<(std::ostream& out, const Plan& plan) {
    out << "SpreadsheetImport.Plan(headerRow: ";
    if (plan.headerRow)
        out << std::to_string(*plan.headerRow);
    else
        out << "nil";
    out << ", roles: [";
    for (std::size_t i = 0; i < plan.roles.size(); ++i) out << (i ? ", " : "") << plan.roles[i];
    return out << "])";
}

bool operator==(const Row& a, const Row& b) {
    if (a.familyName.has_value() != b.familyName.has_value()) return false;
    if (a.familyName && !text::canonicallyEqual(*a.familyName, *b.familyName)) return false;
    return fieldsEqual(a.fields, b.fields);
}

std::ostream& operator<<(std::ostream& out, const Row& row) {
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    for (const auto& [field, value] : row.fields)
        pairs.emplace_back(field.rawValue(), field.isSecret() ? secretMask : std::string_view(value));
    std::sort(pairs.begin(), pairs.end());
    out << "SpreadsheetImport.Row(";
    for (std::size_t i = 0; i < pairs.size(); ++i)
        out << (i ? ", " : "") << pairs[i].first << ": " << pairs[i].second;
    out << ", familyName: ";
    if (row.familyName)
        out << *row.familyName;
    else
        out << "nil";
    return out << ")";
}

void PrintTo(const Row& row, std::ostream* out) { *out << row; }

std::ostream& operator<<(std::ostream& out, const Result& result) {
    out << "SpreadsheetImport.Result(rows: [";
    for (std::size_t i = 0; i < result.rows.size(); ++i) out << (i ? ", " : "") << result.rows[i];
    return out << "], emptyRowCount: " << std::to_string(result.emptyRowCount) << ")";
}

void PrintTo(const Result& result, std::ostream* out) { *out << result; }

std::vector<std::string> columnTitles(const SpreadsheetSheet& sheet, const Plan& plan) {
    const auto& grid = sheet.rows();
    if (plan.headerRow && *plan.headerRow < grid.size()) return grid[*plan.headerRow];
    return std::vector<std::string>(sheet.columnCount());
}

namespace {

std::optional<EntryField> fieldOf(ColumnRole role) {
    switch (role) {
        case ColumnRole::subject: return EntryField::subject;
        case ColumnRole::url: return EntryField::url;
        case ColumnRole::login: return EntryField::login;
        case ColumnRole::password: return EntryField::password;
        default: return std::nullopt;
    }
}

// Made at its size: no shorter buffer holding the value is left behind.
std::string labelled(const std::string& title, const std::string& value) {
    if (title.empty()) return value;
    std::string line;
    line.reserve(title.size() + 3 + value.size());
    line += title;
    line += " : ";
    line += value;
    return line;
}

// KeePassXC writes each group as its path from the root group, whose name ("Root", "Passwords")
// means nothing to the user: that export is told by its first columns' titles.
bool isKeePassXCExport(const SpreadsheetSheet::Grid& grid) {
    static const std::vector<std::string> titles = {"Group", "Title", "Username", "Password", "URL", "Notes"};
    return !grid.empty() && grid.front().size() >= titles.size() &&
           std::equal(titles.begin(), titles.end(), grid.front().begin());
}

std::string belowTheRootGroup(const std::string& path) {
    const auto slash = path.find('/');
    return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

void wipeRow(Row& row) {
    wipeFields(row.fields);
    if (row.familyName) wipe(*row.familyName);
    row.familyName.reset();
}

// What one mapped row holds in memory: its record, and each field's map node and text.
std::int64_t rowCost(const Row& row) {
    constexpr auto node = static_cast<std::int64_t>(4 * sizeof(void*) + sizeof(EntryField));
    auto cost = static_cast<std::int64_t>(sizeof(Row));
    for (const auto& [field, value] : row.fields) cost += node + SpreadsheetSheet::textCost(value.size());
    if (row.familyName) cost += SpreadsheetSheet::textCost(row.familyName->size());
    return cost;
}

}  // namespace

void wipeRows(Result& result) {
    for (Row& row : result.rows) wipeRow(row);
    result.rows.clear();
}

Result rows(const SpreadsheetSheet& sheet, const Plan& plan) {
    const auto& grid = sheet.rows();
    const bool groupsFromTheRoot = isKeePassXCExport(grid);
    Result result;
    // Titles repeated in every row's comment can make the rows far larger than the sheet: they
    // are held to the readers' budget too.
    std::int64_t cost = 0;
    // The rows made so far, and the lines of the one being made, hold the file's texts: overwritten
    // however the mapping ends.
    struct Wiped {
        Result& result;
        std::vector<std::string> titles;  // the header row's cells
        std::vector<std::string> lines;
        Row row;
        ~Wiped() {
            wipe(titles);
            wipe(lines);
            wipeRow(row);
            if (!done)
                for (Row& made : result.rows) wipeRow(made);
        }
        bool done = false;
    } held{result, columnTitles(sheet, plan), {}, {}};
    const std::vector<std::string>& titles = held.titles;
    std::vector<std::string>& commentLines = held.lines;
    for (std::size_t r = std::min(plan.firstDataRow(), grid.size()); r < grid.size(); ++r) {
        Row& row = held.row;
        wipeRow(row);
        wipe(commentLines);
        const auto& cells = grid[r];
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::string& value = cells[i];
            if (value.empty()) continue;
            const ColumnRole role = i < plan.roles.size() ? plan.roles[i] : ColumnRole(ColumnRole::other);
            const std::string& title = i < titles.size() ? titles[i] : std::string();
            switch (role) {
                case ColumnRole::comment: pushWiped(commentLines, std::string(value)); break;
                case ColumnRole::family:
                    if (row.familyName) break;
                    if (!groupsFromTheRoot || i != 0) {
                        row.familyName = value;
                    } else if (std::string below = belowTheRootGroup(value); !below.empty()) {
                        row.familyName = std::move(below);
                    } else {
                        wipe(below);
                    }
                    break;
                case ColumnRole::ignored: break;
                case ColumnRole::other: pushWiped(commentLines, labelled(title, value)); break;
                case ColumnRole::password:
                    // A password is kept as typed, its spaces included; a second one goes to the
                    // comment like any other second value.
                    if (row.fields.contains(EntryField::password))
                        pushWiped(commentLines, labelled(title, value));
                    else
                        row.fields.emplace(EntryField::password, sheet.cellAsRead(r, i));
                    break;
                case ColumnRole::subject:
                case ColumnRole::url:
                case ColumnRole::login:
                    if (row.fields.contains(*fieldOf(role)))
                        pushWiped(commentLines, labelled(title, value));
                    else
                        row.fields.emplace(*fieldOf(role), value);
                    break;
            }
        }
        if (!commentLines.empty()) {
            // Made at its size: every row's comment is held until the import.
            std::size_t length = commentLines.size() - 1;
            for (const std::string& line : commentLines) length += line.size();
            std::string comment;
            comment.reserve(length);
            for (std::size_t k = 0; k < commentLines.size(); ++k) {
                if (k) comment += '\n';
                comment += commentLines[k];
            }
            row.fields[EntryField::comment] = std::move(comment);
            wipe(commentLines);
        }
        if (row.fields.empty()) {
            ++result.emptyRowCount;
            continue;
        }
        if (!row.fields.contains(EntryField::subject)) {
            if (auto url = row.fields.find(EntryField::url); url != row.fields.end())
                if (auto host = TextShape::host(url->second))
                    row.fields[EntryField::subject] = std::move(*host);
        }
        cost += rowCost(row);
        if (cost > SpreadsheetSheet::maxCellBytes) throw SpreadsheetError::tooLarge;
        // The moves of a growth leave the short family names where they lay.
        pushWiped(result.rows, std::move(row), wipeRow);
        row = Row();
    }
    held.done = true;
    return result;
}

Counts rowCounts(const SpreadsheetSheet& sheet, const Plan& plan) {
    // A row gives a field as soon as one of its values is not in a family or ignored column
    // (a column past the plan counts as other, which goes to the comment).
    const auto& grid = sheet.rows();
    Counts counts;
    for (std::size_t r = std::min(plan.firstDataRow(), grid.size()); r < grid.size(); ++r) {
        const auto& cells = grid[r];
        bool gives = false;
        for (std::size_t i = 0; i < cells.size() && !gives; ++i) {
            if (cells[i].empty()) continue;
            const ColumnRole role = i < plan.roles.size() ? plan.roles[i] : ColumnRole(ColumnRole::other);
            gives = role != ColumnRole::family && role != ColumnRole::ignored;
        }
        ++(gives ? counts.rowCount : counts.emptyRowCount);
    }
    return counts;
}

}  // namespace tirelo::SpreadsheetImport
