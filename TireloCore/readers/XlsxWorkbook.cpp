#include "TireloCore/readers/XlsxWorkbook.h"

#include <string.h>

#include <algorithm>
#include <bitset>
#include <functional>
#include <limits>
#include <utility>

#include "TireloCore/readers/ZipArchive.h"
#include "TireloCore/text/Text.h"

namespace tirelo {

namespace {

using Code = SpreadsheetError::Code;
using Int = std::int64_t;

constexpr Int intMax = std::numeric_limits<Int>::max();
constexpr Int intMin = std::numeric_limits<Int>::min();

Int plusOne(Int n) { return n == intMax ? n : n + 1; }
Int minusOne(Int n) { return n == intMin ? n : n - 1; }

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool contains(std::span<const std::uint8_t> bytes, std::string_view needle) {
    return !bytes.empty() && memmem(bytes.data(), bytes.size(), needle.data(), needle.size()) != nullptr;
}

std::string memberName(std::string_view target) {
    if (!target.empty() && target.front() == '/') return std::string(target.substr(1));
    return "xl/" + std::string(target);
}

struct Relationship {
    std::string target;
    std::string type;
};

// What one workbook may still spend; shared by all its parts.
struct Budget {
    Int decodedBytes = XLSXWorkbook::maxDecodedBytes;
    Int cellTextBytes = XLSXWorkbook::maxCellTextBytes;
    Int storedCells = XLSXWorkbook::maxStoredCells;

    static bool spend(Int& left, Int amount) {
        if (amount > left) return false;
        left -= amount;
        return true;
    }
};

// Members are read through the budget: a worksheet listed many times is decoded each time.
std::optional<Bytes> readMember(const ZipArchive& archive, std::string_view name, Budget& budget) {
    auto bytes = archive.contents(name);
    if (bytes && !Budget::spend(budget.decodedBytes, static_cast<Int>(bytes->size())))
        throw SpreadsheetError(Code::tooLarge);
    return bytes;
}

// The guarded pass: declarations are refused before parsing (and by the parser in any encoding).
void guardedScan(std::span<const std::uint8_t> part, XMLScan& scan) {
    if (contains(part, "<!DOCTYPE") || contains(part, "<!ENTITY")) throw SpreadsheetError(Code::unreadable);
    scan.parse(part);
}

void scan(std::span<const std::uint8_t> part,
          std::function<void(std::string_view, const XmlAttributes&)> onStart) {
    XMLScan pass;
    pass.debut = std::move(onStart);
    guardedScan(part, pass);
}

std::vector<std::string> sharedStrings(Bytes part, Budget& budget) {
    std::vector<std::string> items;
    std::string current;
    bool insideT = false;
    int phonetic = 0;
    XMLScan pass;
    pass.debut = [&](std::string_view name, const XmlAttributes&) {
        if (name == "si")
            current.clear();
        else if (name == "t")
            insideT = true;
        else if (name == "rPh")
            ++phonetic;
    };
    pass.texte = [&](std::string_view characters) {
        if (insideT && phonetic == 0) current += characters;
    };
    pass.fin = [&](std::string_view name) {
        if (name == "t")
            insideT = false;
        else if (name == "rPh")
            --phonetic;
        else if (name == "si") {
            if (!Budget::spend(budget.decodedBytes,
                               XLSXWorkbook::sharedStringItemCost + static_cast<Int>(current.size())))
                return pass.stop(Code::tooLarge);
            items.push_back(current);
        }
    };
    guardedScan(part, pass);
    part = Bytes();
    items.shrink_to_fit();  // the table lives through every worksheet
    return items;
}

XLSXWorkbook::Styles styles(std::span<const std::uint8_t> part) {
    XLSXWorkbook::Styles result;
    std::map<Int, std::string> customFormats;
    bool insideCellXfs = false;
    Int next = 0;
    XMLScan pass;
    pass.debut = [&](std::string_view name, const XmlAttributes& attributes) {
        if (name == "numFmt") {
            const auto id = XLSXWorkbook::decimalInteger(attributes.exact("numFmtId").value_or("x"));
            const auto code = attributes.exact("formatCode");
            if (id && code) customFormats.insert_or_assign(*id, std::string(*code));
        } else if (name == "cellXfs") {
            insideCellXfs = true;
            next = 0;
        } else if (name == "xf" && insideCellXfs) {
            const Int id =
                XLSXWorkbook::decimalInteger(attributes.exact("numFmtId").value_or("")).value_or(0);
            const auto custom = customFormats.find(id);
            std::optional<std::string_view> code;
            if (custom != customFormats.end()) code = custom->second;
            if (XLSXWorkbook::isDateFormat(id, code)) {
                result.dateStyles.insert(next);
            } else if (const auto width = code ? XLSXWorkbook::zeroPaddingWidth(*code) : std::nullopt) {
                result.zeroPadding[next] = *width;
            }
            next = plusOne(next);
        }
    };
    pass.fin = [&](std::string_view name) {
        if (name == "cellXfs") insideCellXfs = false;
    };
    guardedScan(part, pass);
    return result;
}

// Cells kept while a worksheet is read: only the non-empty ones, within the limits. A shared
// string is kept as its index and copied only once the worksheet's XML is gone.
struct StoredCell {
    std::uint16_t column;
    std::int32_t shared;  // -1 for a text of the cell's own
    std::string text;
};

struct StoredRow {
    Int index;
    std::vector<StoredCell> cells;
};

SpreadsheetSheet::Grid readWorksheet(Bytes part, const std::vector<std::string>& shared,
                                     const XLSXWorkbook::Styles& styles, bool date1904, Budget& budget) {
    Int row = -1, column = -1, style = -1;
    std::string type = "n", value;
    bool insideV = false, insideIs = false, insideT = false, tooLarge = false;
    int phonetic = 0;
    std::vector<StoredRow> rows;

    XMLScan pass;
    pass.debut = [&](std::string_view name, const XmlAttributes& attributes) {
        if (name == "row") {
            const auto r = attributes.exact("r");
            const auto number = r ? XLSXWorkbook::decimalInteger(*r) : std::nullopt;
            row = number ? minusOne(*number) : plusOne(row);
            column = -1;
        } else if (name == "c") {
            const auto r = attributes.exact("r");
            const auto index = r ? XLSXWorkbook::columnIndex(*r) : std::nullopt;
            column = index ? *index : plusOne(column);
            type = attributes.exact("t").value_or("n");
            const auto s = attributes.exact("s");
            style = s ? XLSXWorkbook::decimalInteger(*s).value_or(-1) : -1;
            value.clear();
        } else if (name == "v") {
            insideV = true;
        } else if (name == "is") {
            insideIs = true;
        } else if (name == "t") {
            insideT = true;
        } else if (name == "rPh") {
            ++phonetic;
        }
    };
    pass.texte = [&](std::string_view characters) {
        if (insideV || (insideIs && insideT && phonetic == 0)) value += characters;
    };
    pass.fin = [&](std::string_view name) {
        if (name == "row") {
            if (!rows.empty()) rows.back().cells.shrink_to_fit();
        } else if (name == "v") {
            insideV = false;
        } else if (name == "is") {
            insideIs = false;
        } else if (name == "t") {
            insideT = false;
        } else if (name == "rPh") {
            --phonetic;
        } else if (name == "c") {
            std::string text;
            std::int32_t index = -1;
            if (type == "s") {
                // The same text as cellText's, without copying it.
                const auto found = XLSXWorkbook::sharedStringIndex(value, shared.size());
                if (found && *found <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
                    index = static_cast<std::int32_t>(*found);
                else if (found)
                    text = shared[*found];
            } else {
                text = XLSXWorkbook::cellText(value, type, style, shared, styles, date1904);
            }
            value.clear();
            const std::string& content = index >= 0 ? shared[static_cast<std::size_t>(index)] : text;
            if (!Budget::spend(budget.cellTextBytes, static_cast<Int>(content.size())))
                return pass.stop(Code::tooLarge);
            if (row < 0 || column < 0 || text::isBlank(content)) return;
            if (row >= XLSXWorkbook::maxRows || column >= XLSXWorkbook::maxColumns) {
                tooLarge = true;
                return;
            }
            if (!Budget::spend(budget.storedCells, 1)) return pass.stop(Code::tooLarge);
            if (rows.empty() || rows.back().index != row) rows.push_back({row, {}});
            rows.back().cells.push_back({static_cast<std::uint16_t>(column), index, std::move(text)});
        }
    };
    guardedScan(part, pass);
    part = Bytes();  // the XML is no longer needed while the grid is built
    if (tooLarge) throw SpreadsheetError(Code::tooLarge);

    // Rows in ascending order, a row listed twice gathered, and within a row the later of two
    // cells at one place kept.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.index < b.index; });
    std::vector<StoredRow> merged;
    for (auto& r : rows) {
        if (!merged.empty() && merged.back().index == r.index) {
            auto& into = merged.back().cells;
            std::move(r.cells.begin(), r.cells.end(), std::back_inserter(into));
        } else {
            merged.push_back(std::move(r));
        }
    }
    rows.clear();
    rows.shrink_to_fit();

    // Only the columns holding a cell are laid out: every stored cell has text, and the sheet's
    // normalisation drops the others anyway, so a sparse sheet never takes a dense grid's memory.
    std::bitset<XLSXWorkbook::maxColumns> used;
    for (auto& r : merged) {
        std::stable_sort(r.cells.begin(), r.cells.end(),
                         [](const auto& a, const auto& b) { return a.column < b.column; });
        for (const auto& cell : r.cells) used.set(cell.column);
    }
    std::vector<std::size_t> position(XLSXWorkbook::maxColumns, 0);
    std::size_t width = 0;
    for (std::size_t c = 0; c < used.size(); ++c)
        if (used.test(c)) position[c] = width++;

    SpreadsheetSheet::Grid grid;
    grid.reserve(merged.size());
    for (auto& r : merged) {
        std::vector<std::string> cells(width);
        for (auto& cell : r.cells)  // the later of two cells at one place wins
            cells[position[cell.column]] =
                cell.shared >= 0 ? shared[static_cast<std::size_t>(cell.shared)] : std::move(cell.text);
        r.cells = {};
        grid.push_back(std::move(cells));
    }
    return grid;
}

std::vector<SpreadsheetSheet> readWorkbook(std::span<const std::uint8_t> data) {
    const ZipArchive archive(data);
    Budget budget;

    const auto workbook = readMember(archive, "xl/workbook.xml", budget);
    if (!workbook) throw SpreadsheetError(Code::unreadable);
    std::vector<std::pair<std::string, std::string>> sheetList;
    bool date1904 = false;
    XMLScan workbookPass;
    workbookPass.debut = [&](std::string_view name, const XmlAttributes& attributes) {
        if (name == "sheet") {
            const auto id = XLSXWorkbook::attribute("id", attributes);
            if (!id) return;
            if (!Budget::spend(budget.decodedBytes, XLSXWorkbook::listedSheetCost))
                return workbookPass.stop(Code::tooLarge);
            sheetList.emplace_back(std::string(attributes.exact("name").value_or("")), std::string(*id));
        } else if (name == "workbookPr") {
            const auto flag = attributes.exact("date1904");
            date1904 = flag && (*flag == "1" || *flag == "true");
        }
    };
    guardedScan(*workbook, workbookPass);

    std::map<std::string, Relationship, std::less<>> relationships;
    if (const auto rels = readMember(archive, "xl/_rels/workbook.xml.rels", budget)) {
        scan(*rels, [&](std::string_view name, const XmlAttributes& attributes) {
            if (name != "Relationship") return;
            const auto id = attributes.exact("Id");
            const auto target = attributes.exact("Target");
            if (!id || !target) return;
            relationships.insert_or_assign(
                std::string(*id),
                Relationship{std::string(*target), std::string(attributes.exact("Type").value_or(""))});
        });
    }

    auto partOfType = [&](std::string_view suffix, std::string fallback) {
        for (const auto& [id, relationship] : relationships)
            if (endsWith(relationship.type, suffix)) return memberName(relationship.target);
        return fallback;
    };
    std::vector<std::string> shared;
    if (auto part = readMember(archive, partOfType("/sharedStrings", "xl/sharedStrings.xml"), budget))
        shared = sharedStrings(std::move(*part), budget);
    XLSXWorkbook::Styles styleTables;
    if (const auto part = readMember(archive, partOfType("/styles", "xl/styles.xml"), budget))
        styleTables = styles(*part);

    std::vector<SpreadsheetSheet> sheets;
    std::set<std::string, std::less<>> partsRead;
    for (const auto& [name, id] : sheetList) {
        const auto relationship = relationships.find(id);
        if (relationship == relationships.end() || !endsWith(relationship->second.type, "/worksheet"))
            continue;
        std::string member = memberName(relationship->second.target);
        if (partsRead.contains(member)) throw SpreadsheetError(Code::tooLarge);
        auto part = readMember(archive, member, budget);
        if (!part) continue;
        partsRead.insert(std::move(member));
        SpreadsheetSheet sheet(name, readWorksheet(std::move(*part), shared, styleTables, date1904, budget));
        if (!sheet.isEmpty()) sheets.push_back(std::move(sheet));
    }
    if (sheets.empty()) throw SpreadsheetError(Code::empty);
    return sheets;
}

}  // namespace

std::optional<std::string_view> XLSXWorkbook::attribute(std::string_view name,
                                                        const XmlAttributes& attributes) {
    if (const auto value = attributes.exact(name)) return value;
    std::optional<std::string_view> found;
    attributes.forEach([&](std::string_view key, std::string_view value) {
        if (!found && key.size() > name.size() && endsWith(key, name) &&
            key[key.size() - name.size() - 1] == ':')
            found = value;
    });
    return found;
}

std::optional<std::int64_t> XLSXWorkbook::columnIndex(std::string_view reference) {
    Int number = 0;
    std::size_t letters = 0;
    for (char c : reference) {
        Int digit = 0;
        if (c >= 'A' && c <= 'Z')
            digit = c - 'A' + 1;
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 1;
        else
            break;
        if (++letters > 3) return std::nullopt;
        number = number * 26 + digit;
    }
    if (letters == 0) return std::nullopt;
    return number - 1;
}

std::vector<SpreadsheetSheet> XLSXWorkbook::sheets(std::span<const std::uint8_t> data) {
    static constexpr std::uint8_t compoundDocument[] = {0xD0, 0xCF, 0x11, 0xE0};
    if (data.size() >= 4 && std::equal(data.begin(), data.begin() + 4, compoundDocument))
        throw SpreadsheetError(Code::legacyOrProtected);
    try {
        return readWorkbook(data);
    } catch (const ZipArchive::Failure& failure) {
        switch (failure.code()) {
            case ZipArchive::Failure::Code::notAnArchive:
            case ZipArchive::Failure::Code::corrupted: throw SpreadsheetError(Code::unreadable);
            case ZipArchive::Failure::Code::unsupported: throw SpreadsheetError(Code::unsupported);
            case ZipArchive::Failure::Code::tooLarge: throw SpreadsheetError(Code::tooLarge);
        }
        throw SpreadsheetError(Code::unreadable);
    }
}

}  // namespace tirelo
