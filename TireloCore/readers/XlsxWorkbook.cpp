#include "TireloCore/readers/XlsxWorkbook.h"

#include <string.h>

#include <algorithm>
#include <bitset>
#include <functional>
#include <initializer_list>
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

constexpr std::string_view declarations[] = {"<!DOCTYPE", "<!ENTITY"};

// Declarations are refused before parsing (and by the parser in any encoding): the byte search
// over a part that comes in pieces.
class DeclarationSearch {
public:
    void look(std::span<const std::uint8_t> piece) {
        if (found_ || piece.empty()) return;
        // A declaration split between two pieces is found in the seam.
        const std::size_t head = std::min(piece.size(), keep);
        tail_.insert(tail_.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(head));
        for (const auto declaration : declarations)
            found_ = found_ || contains(tail_, declaration) || contains(piece, declaration);
        if (piece.size() >= keep)
            tail_.assign(piece.end() - keep, piece.end());
        else if (tail_.size() > keep)
            tail_.erase(tail_.begin(), tail_.end() - keep);
    }
    bool found() const { return found_; }

private:
    static constexpr std::size_t keep = 8;  // the longest declaration's length less one
    WipedVector<std::uint8_t> tail_;        // the end of a piece of the part's text
    bool found_ = false;
};

// A member streamed through the guard into the pass, never held whole; false when there is no
// such member. It is read through the budget: a worksheet listed many times is decoded each time,
// and a member declaring more than is left is refused before it is decoded. Failures keep the
// order of a member read whole: the container's first, then a declaration, then the pass's own.
bool scanMember(const ZipArchive& archive, std::string_view name, Budget& budget, XMLScan& pass) {
    DeclarationSearch search;
    const auto size = archive.read(
        name,
        [&](std::span<const std::uint8_t> piece) {
            search.look(piece);
            if (!search.found()) pass.feed(piece);
        },
        budget.decodedBytes);
    if (!size) return false;
    if (!Budget::spend(budget.decodedBytes, *size)) throw SpreadsheetError(Code::tooLarge);
    if (search.found()) throw SpreadsheetError(Code::unreadable);
    pass.finish();
    return true;
}

// The shared-string table, or none when the workbook has none.
std::optional<std::vector<std::string>> sharedStrings(const ZipArchive& archive, std::string_view member,
                                                      Budget& budget) {
    std::vector<std::string> items;
    // The table so far, should the pass fail.
    struct Wiped {
        std::vector<std::string>& items;
        bool kept = false;
        ~Wiped() {
            if (!kept) wipe(items);
        }
    } wiped{items};
    WipedString current;
    bool insideT = false;
    int phonetic = 0;
    XMLScan pass;
    pass.debut = [&](std::string_view name, const XmlAttributes&) {
        if (name == "si")
            current.clear();  // its buffer, kept for the next item, goes overwritten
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
            pushWiped(items, std::string(current.data(), current.size()));
        }
    };
    if (!scanMember(archive, member, budget, pass)) return std::nullopt;
    shrinkWiped(items);  // the table lives through every worksheet
    wiped.kept = true;
    return std::optional<std::vector<std::string>>(std::move(items));
}

XLSXWorkbook::Styles styles(const ZipArchive& archive, std::string_view member, Budget& budget) {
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
    scanMember(archive, member, budget, pass);
    return result;
}

Int textCost(std::size_t length) { return SpreadsheetSheet::textCost(length); }

// A cell kept while a worksheet is read: only the non-empty ones, within the limits. Its text is
// a shared string's index, or an own text kept in the worksheet's pool, so that a shared string
// is copied only once the worksheet's cells are laid out.
struct PendingCell {
    std::uint32_t place;  // row * maxColumns + column
    std::uint32_t text;   // ownText set: an offset in the pool; else a shared-string index

    static constexpr std::uint32_t ownText = 0x80000000u;
};
static_assert(XLSXWorkbook::maxRows * XLSXWorkbook::maxColumns < PendingCell::ownText);

// The fewest bytes of XML that make a kept cell ("<c><v>1</v></c>"): the pending cells of one
// worksheet are bounded by its part's size, and the list is made that large at once, untouched,
// so that it never grows by copies. Only what the sheet keeps is charged to the budget.
constexpr Int smallestCellXml = 15;

SpreadsheetSheet readWorksheet(const ZipArchive& archive, const std::string& member, std::string title,
                               const std::vector<std::string>& shared, const XLSXWorkbook::Styles& styles,
                               bool date1904, Budget& budget, bool& found) {
    Int row = -1, column = -1, style = -1;
    std::string type = "n";
    WipedString cellValue;  // the cell's text, as it comes
    bool insideV = false, insideIs = false, insideT = false, tooLarge = false;
    int phonetic = 0;
    std::vector<PendingCell> cells;
    WipedString pool;  // own texts, each after its length in four bytes

    const auto textOf = [&](std::uint32_t text) -> std::string_view {
        if (!(text & PendingCell::ownText)) return shared[text];
        const std::size_t at = text & ~PendingCell::ownText;
        std::uint32_t length;
        memcpy(&length, pool.data() + at, sizeof length);
        return std::string_view(pool.data(), pool.size()).substr(at + sizeof length, length);
    };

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
            cellValue.clear();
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
        if (insideV || (insideIs && insideT && phonetic == 0)) cellValue += characters;
    };
    pass.fin = [&](std::string_view name) {
        if (name == "v") {
            insideV = false;
        } else if (name == "is") {
            insideIs = false;
        } else if (name == "t") {
            insideT = false;
        } else if (name == "rPh") {
            --phonetic;
        } else if (name == "c") {
            std::string own;
            const WipedAtExit wiped(own);
            const std::string_view value(cellValue.data(), cellValue.size());
            std::optional<std::size_t> index;
            if (type == "s") {
                // The same text as cellText's, without copying it.
                index = XLSXWorkbook::sharedStringIndex(value, shared.size());
                if (index && *index >= PendingCell::ownText) {  // beyond what a pending cell can name
                    own = shared[*index];
                    index.reset();
                }
            } else {
                own = XLSXWorkbook::cellText(value, type, style, shared, styles, date1904);
            }
            cellValue.clear();
            const std::string_view content = index ? std::string_view(shared[*index]) : std::string_view(own);
            const bool kept = row >= 0 && column >= 0 && !text::isBlank(content);
            if (!kept) {
                if (!Budget::spend(budget.cellTextBytes, static_cast<Int>(content.size())))
                    return pass.stop(Code::tooLarge);
                return;
            }
            if (row >= XLSXWorkbook::maxRows || column >= XLSXWorkbook::maxColumns) {
                tooLarge = true;
                return;
            }
            // What the cell will hold in the sheet: its string, its heap block, and what trimming
            // keeps aside.
            const std::string_view trimmed = text::trimmedView(content);
            Int cost = textCost(trimmed.size());
            if (trimmed.size() != content.size())
                cost += SpreadsheetSheet::trimmedCost(content.size() - trimmed.size());
            if (!Budget::spend(budget.cellTextBytes, cost) || !Budget::spend(budget.storedCells, 1))
                return pass.stop(Code::tooLarge);
            std::uint32_t text;
            if (index) {
                text = static_cast<std::uint32_t>(*index);
            } else {
                text = static_cast<std::uint32_t>(pool.size()) | PendingCell::ownText;
                const auto length = static_cast<std::uint32_t>(own.size());
                pool.append(reinterpret_cast<const char*>(&length), sizeof length);
                pool += own;
            }
            cells.push_back({static_cast<std::uint32_t>(row * XLSXWorkbook::maxColumns + column), text});
        }
    };
    if (const auto size = archive.declaredSize(member); size && *size <= budget.decodedBytes)
        cells.reserve(static_cast<std::size_t>(std::min(*size / smallestCellXml, budget.storedCells)));
    found = scanMember(archive, member, budget, pass);
    if (tooLarge) throw SpreadsheetError(Code::tooLarge);

    // Rows in ascending order, a row listed twice gathered, and within a row the later of two
    // cells at one place kept. Workbook programs write cells in order, so the sort is rare.
    const auto byPlace = [](const PendingCell& a, const PendingCell& b) { return a.place < b.place; };
    if (!std::is_sorted(cells.begin(), cells.end(), byPlace))
        std::stable_sort(cells.begin(), cells.end(), byPlace);

    // Only the columns holding a cell are laid out: every kept cell has text, and the sheet's
    // normalisation drops the others anyway, so a sparse sheet never takes a dense grid's memory.
    std::bitset<XLSXWorkbook::maxColumns> used;
    std::size_t rowCount = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        used.set(cells[i].place % XLSXWorkbook::maxColumns);
        if (i == 0 ||
            cells[i].place / XLSXWorkbook::maxColumns != cells[i - 1].place / XLSXWorkbook::maxColumns)
            ++rowCount;
    }
    std::vector<std::size_t> position(XLSXWorkbook::maxColumns, 0);
    std::size_t width = 0;
    for (std::size_t c = 0; c < used.size(); ++c)
        if (used.test(c)) position[c] = width++;
    // The empty strings that pad the rows, and each row's list, are held too.
    if (!Budget::spend(budget.cellTextBytes, SpreadsheetSheet::paddingCost(rowCount, width, cells.size())))
        throw SpreadsheetError(Code::tooLarge);

    SpreadsheetSheet::Grid grid;
    grid.reserve(rowCount);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i == 0 ||
            cells[i].place / XLSXWorkbook::maxColumns != cells[i - 1].place / XLSXWorkbook::maxColumns)
            grid.emplace_back(width);
        // The later of two cells at one place comes last and wins.
        if (i + 1 < cells.size() && cells[i + 1].place == cells[i].place) continue;
        grid.back()[position[cells[i].place % XLSXWorkbook::maxColumns]] = std::string(textOf(cells[i].text));
    }
    cells = {};
    pool = {};
    return SpreadsheetSheet(std::move(title), std::move(grid));
}

std::vector<SpreadsheetSheet> readWorkbook(std::span<const std::uint8_t> data) {
    const ZipArchive archive(data);
    Budget budget;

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
    if (!scanMember(archive, "xl/workbook.xml", budget, workbookPass))
        throw SpreadsheetError(Code::unreadable);

    std::map<std::string, Relationship, std::less<>> relationships;
    XMLScan relationshipsPass;
    relationshipsPass.debut = [&](std::string_view name, const XmlAttributes& attributes) {
        if (name != "Relationship") return;
        const auto id = attributes.exact("Id");
        const auto target = attributes.exact("Target");
        if (!id || !target) return;
        relationships.insert_or_assign(
            std::string(*id),
            Relationship{std::string(*target), std::string(attributes.exact("Type").value_or(""))});
    };
    scanMember(archive, "xl/_rels/workbook.xml.rels", budget, relationshipsPass);

    auto partOfType = [&](std::string_view suffix, std::string fallback) {
        for (const auto& [id, relationship] : relationships)
            if (endsWith(relationship.type, suffix)) return memberName(relationship.target);
        return fallback;
    };
    std::vector<std::string> shared;
    const WipedAtExit wiped(shared);
    if (auto table = sharedStrings(archive, partOfType("/sharedStrings", "xl/sharedStrings.xml"), budget))
        shared = std::move(*table);
    XLSXWorkbook::Styles styleTables;
    styleTables = styles(archive, partOfType("/styles", "xl/styles.xml"), budget);

    std::vector<SpreadsheetSheet> sheets;
    std::set<std::string, std::less<>> partsRead;
    for (const auto& [name, id] : sheetList) {
        const auto relationship = relationships.find(id);
        if (relationship == relationships.end() || !endsWith(relationship->second.type, "/worksheet"))
            continue;
        std::string member = memberName(relationship->second.target);
        if (partsRead.contains(member)) throw SpreadsheetError(Code::tooLarge);
        bool found = false;
        SpreadsheetSheet sheet =
            readWorksheet(archive, member, name, shared, styleTables, date1904, budget, found);
        if (!found) continue;
        partsRead.insert(std::move(member));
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

bool XLSXWorkbook::readsAsWorkbook(std::span<const std::uint8_t> data) {
    const auto startsWith = [&](std::initializer_list<std::uint8_t> magic) {
        return data.size() >= magic.size() && std::equal(magic.begin(), magic.end(), data.begin());
    };
    return startsWith({0x50, 0x4B, 0x03, 0x04}) || startsWith({0x50, 0x4B, 0x05, 0x06}) ||
           startsWith({0x50, 0x4B, 0x07, 0x08}) ||
           startsWith({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1});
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
