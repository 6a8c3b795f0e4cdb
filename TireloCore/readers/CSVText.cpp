#include "TireloCore/readers/CSVText.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/Utf8.h"
#include "TireloCore/text/Text.h"

namespace tirelo::CSVText {
namespace {

using Grid = SpreadsheetSheet::Grid;

constexpr std::size_t utf16SampleBytes = 4096;
constexpr std::size_t detectionRows = 50;

// --- Decoding --------------------------------------------------------------------------------

// The decoded text as UTF-8: a view of the input when it already was UTF-8, else a copy.
struct DecodedText {
    WipedString owned;
    std::string_view borrowed;
    bool isBorrowed = false;

    std::string_view text() const { return isBorrowed ? borrowed : std::string_view(owned); }
};

DecodedText borrow(std::span<const std::uint8_t> bytes) {
    DecodedText decoded;
    decoded.borrowed = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    decoded.isBorrowed = true;
    return decoded;
}

// Runs the bytes through the ICU converter `name`, which stops at the first sequence it cannot
// map, and hands the UTF-16 to `piece` chunk by chunk. False when the bytes are refused.
template <class Piece>
bool convert(const char* name, std::span<const std::uint8_t> bytes, Piece& piece) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(name, &status), &ucnv_close);
    if (U_FAILURE(status) || !converter) return false;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return false;
    // The decoded text passes through here: overwritten however the conversion ends.
    struct Buffer {
        std::array<UChar, 16384> units;
        ~Buffer() { wipe(units.data(), sizeof units); }
    } held;
    auto& buffer = held.units;
    const char* source = reinterpret_cast<const char*>(bytes.data());
    const char* sourceEnd = source + bytes.size();
    for (;;) {
        UChar* target = buffer.data();
        status = U_ZERO_ERROR;
        // Flushing at once makes a sequence cut off by the end of the input an error.
        ucnv_toUnicode(converter.get(), &target, buffer.data() + buffer.size(), &source, sourceEnd, nullptr,
                       true, &status);
        if (!piece(std::u16string_view(buffer.data(), static_cast<std::size_t>(target - buffer.data())))) {
            return false;
        }
        if (status == U_BUFFER_OVERFLOW_ERROR) continue;
        return U_SUCCESS(status);
    }
}

// Gathers UTF-16 chunks as UTF-8; an unpaired surrogate refuses the text.
class Utf8Writer {
public:
    explicit Utf8Writer(std::size_t expectedBytes) { out_.reserve(expectedBytes); }

    bool operator()(std::u16string_view piece) {
        std::size_t i = 0;
        while (i < piece.size()) {
            std::size_t ascii = i;
            while (ascii < piece.size() && piece[ascii] < 0x80) ++ascii;
            if (ascii > i && high_ == 0) {
                const std::size_t at = out_.size();
                out_.resize(at + (ascii - i));
                for (std::size_t k = i; k < ascii; ++k) out_[at + (k - i)] = static_cast<char>(piece[k]);
                i = ascii;
                continue;
            }
            const char16_t unit = piece[i++];
            if (high_ != 0) {
                if (!U16_IS_TRAIL(unit)) return false;
                append(U16_GET_SUPPLEMENTARY(high_, unit));
                high_ = 0;
            } else if (U16_IS_LEAD(unit)) {
                high_ = unit;
            } else if (U16_IS_TRAIL(unit)) {
                return false;
            } else if (unit < 0x80) {
                out_.push_back(static_cast<char>(unit));
            } else {
                append(unit);
            }
        }
        return true;
    }

    std::optional<WipedString> finish() && {
        if (high_ != 0) return std::nullopt;
        return std::move(out_);
    }

private:
    void append(UChar32 c) {
        char bytes[U8_MAX_LENGTH];
        std::int32_t length = 0;
        U8_APPEND_UNSAFE(bytes, length, c);
        out_.append(bytes, static_cast<std::size_t>(length));
    }

    WipedString out_;
    char16_t high_ = 0;
};

// The 16 lower-case French letters that tell Windows-1252 from Mac OS Roman; built once.
const std::array<bool, 0x154>& frenchLetters() {
    static const std::array<bool, 0x154> letters = [] {
        std::array<bool, 0x154> set{};
        for (char16_t c : std::u16string_view(u"éèêëàâäîïôöùûüçœ")) set[c] = true;
        return set;
    }();
    return letters;
}

std::optional<DecodedText> owning(std::optional<WipedString> text) {
    if (!text) return std::nullopt;
    DecodedText decoded;
    decoded.owned = std::move(*text);
    return decoded;
}

std::optional<DecodedText> decodeUtf16(const char* name, std::span<const std::uint8_t> bytes) {
    Utf8Writer writer(bytes.size() / 2);
    if (!convert(name, bytes, writer)) return std::nullopt;
    return owning(std::move(writer).finish());
}

// A single-byte code page as a table read once from its ICU converter: the character of each
// byte, or -1 for a byte the converter refuses.
using CodePage = std::array<std::int32_t, 256>;

class UnitCollector {
public:
    bool operator()(std::u16string_view piece) {
        units.append(piece);
        return true;
    }
    std::u16string units;
};

CodePage readCodePage(const char* name) {
    CodePage page;
    for (unsigned b = 0; b < 256; ++b) {
        const std::uint8_t byte = static_cast<std::uint8_t>(b);
        UnitCollector collector;
        const bool mapped = convert(name, std::span<const std::uint8_t>(&byte, 1), collector);
        page[b] = mapped && collector.units.size() == 1 && !U16_IS_SURROGATE(collector.units[0])
                      ? collector.units[0]
                      : -1;
    }
    return page;
}

const CodePage& windows1252() {
    static const CodePage page = [] {
        CodePage p = readCodePage("windows-1252");
        // Left undefined by the code page, though ICU reads them as C1 controls.
        for (unsigned b : {0x81u, 0x8Du, 0x8Fu, 0x90u, 0x9Du}) p[b] = -1;
        return p;
    }();
    return page;
}
const CodePage& latin1() {
    static const CodePage page = readCodePage("ISO-8859-1");
    return page;
}
const CodePage& macRoman() {
    static const CodePage page = readCodePage("macos-0_2-10.2");
    return page;
}

// The French letters of a reading, from how often each byte occurs; none when the code page
// refuses a byte that occurs.
std::optional<std::size_t> frenchLetterCount(const CodePage& page,
                                             const std::array<std::size_t, 256>& counts) {
    const auto& letters = frenchLetters();
    std::size_t total = 0;
    for (unsigned b = 0; b < 256; ++b) {
        if (counts[b] == 0) continue;
        if (page[b] < 0) return std::nullopt;
        if (static_cast<std::size_t>(page[b]) < letters.size() &&
            letters[static_cast<std::size_t>(page[b])]) {
            total += counts[b];
        }
    }
    return total;
}

DecodedText decodeWith(const CodePage& page, std::span<const std::uint8_t> bytes) {
    std::array<std::string, 256> utf8;
    for (unsigned b = 0; b < 256; ++b) {
        char buffer[U8_MAX_LENGTH];
        std::int32_t length = 0;
        if (page[b] >= 0) U8_APPEND_UNSAFE(buffer, length, page[b]);
        utf8[b].assign(buffer, static_cast<std::size_t>(length));
    }
    DecodedText decoded;
    decoded.owned.reserve(bytes.size());
    for (std::uint8_t b : bytes) {
        if (b < 0x80) {
            decoded.owned.push_back(static_cast<char>(b));
        } else {
            decoded.owned += utf8[b];
        }
    }
    return decoded;
}

// Windows-1252 (or Latin-1 where it has holes) against Mac OS Roman: Mac OS Roman only when
// its reading holds strictly more French letters. One pass counts the bytes for both.
std::optional<DecodedText> decodeEightBit(std::span<const std::uint8_t> bytes) {
    std::array<std::size_t, 256> counts{};
    for (std::uint8_t b : bytes) ++counts[b];
    std::optional<std::size_t> a = frenchLetterCount(windows1252(), counts);
    const CodePage* aPage = &windows1252();
    if (!a) {
        a = frenchLetterCount(latin1(), counts);
        aPage = &latin1();
    }
    const std::optional<std::size_t> b = frenchLetterCount(macRoman(), counts);
    if (a && (!b || *b <= *a)) return decodeWith(*aPage, bytes);
    if (b) return decodeWith(macRoman(), bytes);
    return std::nullopt;
}

// isValidUtf8 over the non-ASCII stretches only: an ASCII byte is never inside a character of
// several bytes, so each stretch up to the next ASCII byte must be whole characters.
bool isUtf8(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* end = p + bytes.size();
    while (p < end) {
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if ((word & 0x8080808080808080ULL) != 0) break;
            p += 8;
        }
        while (p < end && *p < 0x80) ++p;
        const std::uint8_t* start = p;
        while (p < end && *p >= 0x80) ++p;
        if (p > start && !isValidUtf8(std::string_view(reinterpret_cast<const char*>(start),
                                                       static_cast<std::size_t>(p - start)))) {
            return false;
        }
    }
    return true;
}

bool startsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

std::optional<DecodedText> decode(std::span<const std::uint8_t> bytes) {
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF})) {
        auto rest = bytes.subspan(3);
        if (!isUtf8(rest)) return std::nullopt;
        return borrow(rest);
    }
    if (startsWith(bytes, {0xFF, 0xFE})) return decodeUtf16("UTF-16LE", bytes.subspan(2));
    if (startsWith(bytes, {0xFE, 0xFF})) return decodeUtf16("UTF-16BE", bytes.subspan(2));
    if (!bytes.empty() && std::memchr(bytes.data(), 0, bytes.size()) != nullptr) {
        const std::size_t n = std::min(bytes.size(), utf16SampleBytes);
        std::size_t even = 0;
        std::size_t odd = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (bytes[i] == 0) ++(i % 2 == 0 ? even : odd);
        }
        const std::size_t quarter = n / 4;
        if (odd > quarter && 8 * even < odd) return decodeUtf16("UTF-16LE", bytes);
        if (even > quarter && 8 * odd < even) return decodeUtf16("UTF-16BE", bytes);
        return std::nullopt;
    }
    if (isUtf8(bytes)) return borrow(bytes);
    return decodeEightBit(bytes);
}

// --- Parsing ---------------------------------------------------------------------------------

// One pass over UTF-8 text. Every character with a meaning (quote, line breaks, an ASCII
// separator) is ASCII and never part of another character's bytes, so the text is scanned by
// bytes; a separator of several bytes starts with a lead byte, found only where a character
// starts. Plain runs go to the sink whole. Returns true when a quoted field was still open at
// the end.
template <class Sink>
bool parse(std::string_view s, std::string_view separator, bool quotes, std::size_t rowLimit, Sink& sink) {
    const char first = separator.front();
    const std::size_t n = s.size();
    const char* d = s.data();
    bool inQuotes = false;
    bool openQuote = false;
    std::size_t i = 0;
    while (i < n) {
        if (inQuotes) {
            std::size_t j = i;
            while (j < n && d[j] != '"' && d[j] != '\r') ++j;
            if (j > i) sink.append(s.substr(i, j - i));
            i = j;
            if (i == n) break;
            if (d[i] == '"') {
                if (i + 1 < n && d[i + 1] == '"') {
                    sink.append("\"");
                    i += 2;
                } else {
                    inQuotes = openQuote = false;
                    ++i;
                }
            } else {
                sink.append("\n");
                ++i;
                if (i < n && d[i] == '\n') ++i;
            }
            continue;
        }
        const char c = d[i];
        if (c == '"' && quotes && sink.fieldAllowsQuote()) {
            sink.discardField();
            inQuotes = openQuote = true;
            ++i;
            continue;
        }
        if (c == first && (separator.size() == 1 || s.compare(i, separator.size(), separator) == 0)) {
            sink.endField();
            i += separator.size();
            continue;
        }
        if (c == '\n' || c == '\r') {
            ++i;
            if (c == '\r' && i < n && d[i] == '\n') ++i;
            sink.endField();
            sink.endRow();
            if (rowLimit != 0 && sink.rowCount() >= rowLimit) return false;
            continue;
        }
        std::size_t j = i + 1;
        while (j < n && d[j] != '"' && d[j] != first && d[j] != '\r' && d[j] != '\n') ++j;
        sink.append(s.substr(i, j - i));
        i = j;
    }
    if (!sink.fieldIsEmpty() || sink.rowHasFields()) {
        sink.endField();
        sink.endRow();
    }
    return openQuote;
}

// Builds the grid, refusing the row past the limit as soon as it ends. Rows and fields are
// counted as they come, but only fields with text are stored, each with its column, and rows
// without any are not: normalisation would drop the rest, and a table of separators and line
// breaks would otherwise take many times its size. A row keeps at most one field more than
// allowed and notes the overflow, so that a quotes-off re-read can still replace the grid (it
// may split that row). What the sheet will hold is charged to the workbook reader's budget as
// it comes, and the rows' padding once the columns are known; past it nothing more is stored,
// but the text is still read to its end, as a quotes-off re-read may cost less.
class GridBuilder {
public:
    GridBuilder() = default;
    GridBuilder(const GridBuilder&) = delete;
    GridBuilder& operator=(const GridBuilder&) = delete;
    // What was not taken (a refusal, a re-read) goes overwritten.
    ~GridBuilder() {
        wipeRows();
        field_.resize(field_.capacity());
        wipe(field_.data(), field_.size());
    }

    void append(std::string_view piece) { field_.append(piece); }
    bool fieldAllowsQuote() const {
        return field_.empty() || field_ == "=" || field_.find_first_not_of(' ') == std::string::npos;
    }
    void discardField() { field_.clear(); }
    bool fieldIsEmpty() const { return field_.empty(); }
    bool rowHasFields() const { return rowFields_ != 0; }
    std::size_t rowCount() const { return rowCount_; }

    // The field is copied at its exact size and its buffer kept for the next one.
    void endField() {
        ++rowFields_;
        if (rowFields_ > maxFieldsPerRow) overflow_ = true;
        if (!field_.empty() && rowFields_ <= maxFieldsPerRow + 1 && !overBudget_) store();
        field_.clear();
    }

    void endRow() {
        if (rowCount_ == maxRows) throw SpreadsheetError::tooLarge;
        ++rowCount_;
        rowFields_ = 0;
        if (row_.cells.empty()) return;
        // A row wider than the one before grew its list by doubling: held at its size.
        shrinkWiped(row_.cells);
        const std::size_t width = row_.cells.size();
        cellCount_ += width;
        rows_.push_back(std::move(row_));
        row_ = Row();
        row_.cells.reserve(width);
    }

    bool overflow() const { return overflow_; }
    // Whether the sheet, padded, would pass the budget.
    bool overBudget() {
        if (!overBudget_) {
            const std::size_t width = static_cast<std::size_t>(std::count(used_.begin(), used_.end(), true));
            spend(SpreadsheetSheet::paddingCost(rows_.size(), width, cellCount_));
        }
        return overBudget_;
    }

    // Columns where no row has a field are left out, as normalisation leaves them: each row
    // holds its cells up to its last field, a row without gaps as it was built.
    Grid take() && {
        std::array<std::uint16_t, maxFieldsPerRow + 1> kept{};
        std::uint16_t next = 0;
        for (std::size_t c = 0; c < used_.size(); ++c)
            if (used_[c]) kept[c] = next++;
        Grid grid;
        grid.reserve(rows_.size());
        for (Row& row : rows_) {
            const std::size_t last = row.columns.empty() ? row.cells.size() - 1 : row.columns.back();
            // Every column up to the last one kept: nothing moves.
            if (row.columns.empty() && kept[last] == last) {
                grid.push_back(std::move(row.cells));
                continue;
            }
            std::vector<std::string> cells(kept[last] + std::size_t{1});
            for (std::size_t i = 0; i < row.cells.size(); ++i)
                cells[kept[row.columns.empty() ? i : row.columns[i]]] = std::move(row.cells[i]);
            row.wipe();
            grid.push_back(std::move(cells));
        }
        return grid;
    }

private:
    // The non-empty fields of a row, with their columns once the row has a gap.
    struct Row {
        std::vector<std::string> cells;
        std::vector<std::uint16_t> columns;

        void wipe() {
            tirelo::wipe(cells);
            columns = {};
        }
    };

    void spend(std::int64_t cost) {
        if (cost <= budget_) {
            budget_ -= cost;
            return;
        }
        overBudget_ = true;
        wipeRows();
    }

    // A field only of white space is left out: normalisation would empty it.
    void store() {
        const std::string_view trimmed = text::trimmedView(field_);
        if (trimmed.empty()) return;
        std::int64_t cost = SpreadsheetSheet::textCost(field_.size());
        if (trimmed.size() != field_.size())
            cost += SpreadsheetSheet::trimmedCost(field_.size() - trimmed.size());
        spend(cost);
        if (overBudget_) return;
        const auto column = static_cast<std::uint16_t>(rowFields_ - 1);
        // Columns are noted from a row's first gap on; until then a field's place is its column.
        if (!row_.columns.empty() || column != row_.cells.size()) {
            if (row_.columns.empty())
                for (std::size_t c = 0; c < row_.cells.size(); ++c)
                    row_.columns.push_back(static_cast<std::uint16_t>(c));
            row_.columns.push_back(column);
        }
        pushWiped(row_.cells, std::string(field_.data(), field_.size()));
        used_[column] = true;
    }

    void wipeRows() {
        for (Row& row : rows_) row.wipe();
        std::vector<Row>().swap(rows_);
        row_.wipe();
    }

    WipedString field_;
    Row row_;
    std::size_t rowFields_ = 0;
    std::size_t rowCount_ = 0;
    std::vector<Row> rows_;
    std::array<bool, maxFieldsPerRow + 1> used_{};
    std::size_t cellCount_ = 0;
    std::int64_t budget_ = SpreadsheetSheet::maxCellBytes;
    bool overflow_ = false;
    bool overBudget_ = false;
};

// True when the text holds a character other than a space separator (Zs) or a tab.
bool holdsText(std::string_view piece) {
    for (std::size_t i = 0; i < piece.size();) {
        auto byte = static_cast<unsigned char>(piece[i]);
        if (byte < 0x80) {
            if (byte != ' ' && byte != '\t') return true;
            ++i;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(piece.data(), i, piece.size(), c);
        if (c < 0 || u_charType(c) != U_SPACE_SEPARATOR) return true;
    }
    return false;
}

// The shape of the first rows (field count, and whether any field holds text besides spaces
// and tabs) without building any field.
class ShapeCounter {
public:
    struct Row {
        std::size_t fields;
        bool filled;
    };

    void append(std::string_view piece) {
        if (piece.empty()) return;
        equalsOnly_ = fieldBytes_ == 0 && piece == "=";
        if (onlySpaces_) onlySpaces_ = piece.find_first_not_of(' ') == std::string_view::npos;
        if (!fieldFilled_) fieldFilled_ = holdsText(piece);
        fieldBytes_ += piece.size();
    }
    bool fieldAllowsQuote() const { return fieldBytes_ == 0 || onlySpaces_ || equalsOnly_; }
    void discardField() { resetField(); }
    bool fieldIsEmpty() const { return fieldBytes_ == 0; }
    bool rowHasFields() const { return rowFields_ != 0; }
    std::size_t rowCount() const { return rows_.size(); }

    void endField() {
        ++rowFields_;
        rowFilled_ = rowFilled_ || fieldFilled_;
        resetField();
    }
    void endRow() {
        rows_.push_back({rowFields_, rowFilled_});
        rowFields_ = 0;
        rowFilled_ = false;
    }

    const std::vector<Row>& rows() const { return rows_; }

private:
    void resetField() {
        fieldBytes_ = 0;
        onlySpaces_ = true;
        equalsOnly_ = false;
        fieldFilled_ = false;
    }

    std::size_t fieldBytes_ = 0;
    bool onlySpaces_ = true;
    bool equalsOnly_ = false;
    bool fieldFilled_ = false;
    std::size_t rowFields_ = 0;
    bool rowFilled_ = false;
    std::vector<Row> rows_;
};

std::string_view detectSeparator(std::string_view s) {
    static constexpr std::string_view candidates[] = {";", "\t", ",", "|"};
    std::string_view best = ";";
    std::size_t bestCount = 1;
    double bestScore = 0.0;
    for (std::string_view candidate : candidates) {
        ShapeCounter counter;
        parse(s, candidate, true, detectionRows, counter);
        std::map<std::size_t, std::size_t> frequencies;
        std::size_t kept = 0;
        for (const auto& row : counter.rows()) {
            if (!row.filled) continue;
            ++frequencies[row.fields];
            ++kept;
        }
        if (kept == 0) continue;
        std::size_t modal = 0;
        std::size_t modalFrequency = 0;
        for (const auto& [count, frequency] : frequencies) {  // ascending: a tie goes to the larger count
            if (frequency >= modalFrequency) {
                modal = count;
                modalFrequency = frequency;
            }
        }
        if (modal < 2) continue;
        const double score = static_cast<double>(modalFrequency) / static_cast<double>(kept);
        if (score > bestScore) {
            best = candidate;
            bestCount = modal;
            bestScore = score;
        } else if (score == bestScore && modal > bestCount) {
            best = candidate;
            bestCount = modal;
        }
    }
    return best;
}

bool isSepLetter(char c, char lower) { return c == lower || c == lower - ('a' - 'A'); }

struct ParsedRows {
    Grid grid;
    bool overflow = false;
    bool overBudget = false;

    ParsedRows() = default;
    ParsedRows(const ParsedRows&) = delete;
    ParsedRows& operator=(const ParsedRows&) = delete;
    ParsedRows(ParsedRows&&) = default;
    ParsedRows& operator=(ParsedRows&& other) noexcept {
        SpreadsheetSheet::wipe(grid);
        grid = std::move(other.grid);
        overflow = other.overflow;
        overBudget = other.overBudget;
        return *this;
    }
    ~ParsedRows() { SpreadsheetSheet::wipe(grid); }
};

ParsedRows rows(std::string_view s) {
    if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);

    std::string_view separator;
    if (s.size() >= 5 && isSepLetter(s[0], 's') && isSepLetter(s[1], 'e') && isSepLetter(s[2], 'p') &&
        s[3] == '=') {
        std::size_t end = 4;
        UChar32 c = 0;
        U8_NEXT(s.data(), end, s.size(), c);
        if (end == s.size()) {
            separator = s.substr(4, end - 4);
            s = {};
        } else if (s[end] == '\r' || s[end] == '\n') {
            separator = s.substr(4, end - 4);
            std::size_t skip = end + 1;
            if (s[end] == '\r' && skip < s.size() && s[skip] == '\n') ++skip;
            s.remove_prefix(skip);
        }
    }
    if (separator.empty()) separator = detectSeparator(s);

    const auto read = [&](bool quotes, ParsedRows& result) {
        GridBuilder builder;
        const bool open = parse(s, separator, quotes, 0, builder);
        result.overflow = builder.overflow();
        result.overBudget = builder.overBudget();
        if (!result.overBudget) result.grid = std::move(builder).take();
        return open;
    };
    ParsedRows result;
    if (!read(true, result)) return result;
    // An unbalanced quote would swallow the rest of the file into one field: read it again
    // with quotes taken literally. The first grid goes before the second is built.
    result = ParsedRows();
    read(false, result);
    return result;
}

}  // namespace

SpreadsheetSheet sheet(std::span<const std::uint8_t> data, std::string name) {
    if (data.size() > maxInputBytes) throw SpreadsheetError::tooLarge;
    ParsedRows parsed;
    {
        auto decoded = decode(data);
        if (!decoded) throw SpreadsheetError::unreadable;
        parsed = rows(decoded->text());
    }
    if (parsed.overflow || parsed.overBudget) throw SpreadsheetError::tooLarge;
    SpreadsheetSheet result(std::move(name), std::move(parsed.grid));
    if (result.isEmpty()) throw SpreadsheetError::empty;
    return result;
}

}  // namespace tirelo::CSVText
