/*
 * Reads JSON text into nlohmann values, writes them back, and converts single values to the core's
 * types. A Reader moves one pointer through the text and charges each value against a memory
 * budget; TreeBuilder asks it for the next kind and recurses into containers, and finish then
 * refuses anything left over. Strings at a chosen path can stay in the text, the tree holding only
 * a marker with their place, to be read later from the same text. The accessors at the end throw
 * DecodeError when a value is not of the kind asked for.
 */
#include "TireloCore/base/Json.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "TireloCore/base/Base64.h"
#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/JsonReader.h"
#include "TireloCore/base/Utf8.h"

namespace tirelo::json {
namespace {

// Memory the values take, counted as they are read, is bounded by the text's size: a few bytes
// of "[],[]," would otherwise each cost a container. The costs are what the allocator gives
// nlohmann's values (a slot with its vector's slack, a container, a map node, a string object);
// stored documents (long member names, Base64 strings) stay well below the factor, and small
// ones never reach the floor.
constexpr std::size_t budgetFactor = 10;
constexpr std::size_t budgetFloor = std::size_t(1) << 20;
constexpr std::size_t valueCost = 2 * sizeof(Json);
constexpr std::size_t arrayCost = 32;
constexpr std::size_t objectCost = 64;
constexpr std::size_t memberCost = 64;
constexpr std::size_t stringCost = 48;
constexpr std::size_t shortString = 15;  // kept inside the string object

// Saturates instead of wrapping for huge sizes. A text of 100 bytes gets 1000 + 1048576 = 1049576
// bytes.
std::size_t budgetFor(std::size_t size) {
    return size <= (std::numeric_limits<std::size_t>::max() - budgetFloor) / budgetFactor
               ? size * budgetFactor + budgetFloor
               : std::numeric_limits<std::size_t>::max();
}

// Counts what a string would hold, for the strings left in the text or skipped.
struct Length {
    std::size_t total = 0;
    // append and push_back are what scanString needs of its output, so this can stand in for a
    // std::string.
    void append(const char* from, const char* to) { total += static_cast<std::size_t>(to - from); }
    void push_back(char) { ++total; }
};

// Expects a code point up to 0x10FFFF that is no surrogate, which scanString sees to. U+20AC takes
// the third branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
template <class Out>
void appendUtf8(Out& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The largest size_t, so it never equals the length of a path.
constexpr std::size_t notMatched = static_cast<std::size_t>(-1);

}  // namespace

// A strict RFC 8259 reader. nlohmann's own reader spends most of a record's opening in its
// character-by-character lexer; this one reads the same documents into the same values (the
// last of duplicate members wins) several times faster.
class TreeBuilder {
public:
    // Both the reader and the path are only referred to and must outlive the builder.
    TreeBuilder(Reader& reader, std::span<const std::string_view> inTextPath = {})
        : reader_(reader), inTextPath_(inTextPath) {}

    // `matched`: how much of the in-text path leads to the value, or `notMatched`.
    Json value(std::size_t matched) {
        // next only looks; the call in each branch takes the value from the text. The recursion is
        // bounded by the depth limit in Reader::enter.
        switch (reader_.next()) {
            case Reader::Kind::object: {
                reader_.enterObject();
                Json value(Json::value_t::object);
                auto& members = value.get_ref<Json::object_t&>();
                std::string name;
                while (reader_.nextMember(name)) {
                    // Worked out before the name is moved into the map.
                    const std::size_t below = matchedBelow(matched, name);
                    // Assigning through operator[] is what lets the last of duplicate members win.
                    // The moved-from name is filled afresh by the next nextMember.
                    members[std::move(name)] = this->value(below);
                }
                return value;
            }
            case Reader::Kind::array: {
                reader_.enterArray();
                Json value(Json::value_t::array);
                auto& elements = value.get_ref<Json::array_t&>();
                // One component, "[]", stands for the elements of an array whatever their index.
                const std::size_t below = matchedBelow(matched, "[]");
                while (reader_.nextElement()) elements.push_back(this->value(below));
                return value;
            }
            case Reader::Kind::string: {
                // Only a string at the end of the path stays in the text; a value of another kind
                // found there is read as usual.
                if (matched == inTextPath_.size()) return inTextValue(reader_.readStringInText());
                std::string text;
                reader_.readString(text);
                return Json(std::move(text));
            }
            case Reader::Kind::number: {
                const Reader::Number number = reader_.readNumber();
                switch (number.form) {
                    case Reader::Number::Form::unsignedInteger: return Json(number.unsignedValue);
                    case Reader::Number::Form::signedInteger: return Json(number.signedValue);
                    case Reader::Number::Form::floating: break;
                }
                return Json(number.floatingValue);
            }
            case Reader::Kind::boolean: return Json(reader_.readBoolean());
            case Reader::Kind::null: reader_.readNull(); return Json(nullptr);
        }
        return Json();
    }

private:
    // With the path "items", "[]", "data", the top object has 0 matched, the member items 1, each
    // of its elements 2, and their member data 3, the full length. One wrong component gives
    // notMatched for everything below it.
    std::size_t matchedBelow(std::size_t matched, std::string_view component) const {
        if (matched == notMatched || matched >= inTextPath_.size()) return notMatched;
        return inTextPath_[matched] == component ? matched + 1 : notMatched;
    }

    Reader& reader_;
    std::span<const std::string_view> inTextPath_;
};

// The whole text is checked once here, so scanString can copy bytes above 0x7F as they stand.
Reader::Reader(std::string_view text) : Reader(text, Checked{}) {
    if (!isValidUtf8(text)) fail("invalid UTF-8");
}

Reader::Reader(std::string_view text, Checked)
    : begin_(text.data()),
      p_(text.data()),
      end_(text.data() + text.size()),
      budget_(budgetFor(text.size())) {}

// Skips the UTF-8 check: the caller must know the text has passed it, as readInText does for a
// part of a document.
Reader Reader::ofCheckedText(std::string_view text) { return Reader(text, Checked{}); }

// With the largest size_t as budget, no value is refused for the memory it takes; syntax and depth
// are still checked.
Reader Reader::ofReadValue(std::string_view text) {
    Reader reader(text, Checked{});
    reader.budget_ = std::numeric_limits<std::size_t>::max();
    return reader;
}

void Reader::fail(const char* what) { throw DecodeError(what); }

void Reader::spend(std::size_t bytes) {
    // spent_ never exceeds budget_, so the subtraction cannot wrap, as adding bytes to spent_
    // could.
    if (bytes > budget_ - spent_) fail("document too large for its size");
    spent_ += bytes;
}

// A string of 15 bytes costs nothing more here; one of 16 costs 17, with its terminator.
void Reader::spendText(std::size_t length) {
    if (length > shortString) spend(length + 1);
}

void Reader::skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
}

// White space is passed even when the character does not match.
bool Reader::consume(char c) {
    skipSpace();
    if (p_ != end_ && *p_ == c) {
        ++p_;
        return true;
    }
    return false;
}

// Does not look at what follows the word: "truex" passes here and fails on the x, at the next
// comma or bracket expected or in finish.
void Reader::expectWord(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
        fail("unexpected character");
    }
    p_ += word.size();
}

// Looks without taking anything but white space. Whatever starts no other kind is called a number,
// so a stray "]" or letter is refused by readNumber.
Reader::Kind Reader::next() {
    skipSpace();
    if (p_ == end_) fail("unexpected end");
    switch (*p_) {
        case '{': return Kind::object;
        case '[': return Kind::array;
        case '"': return Kind::string;
        case 't':
        case 'f': return Kind::boolean;
        case 'n': return Kind::null;
        default: return Kind::number;
    }
}

// Begins the reading of each value: afterwards p_ is at a character that may be looked at, and the
// value's slot is paid for before anything is built.
void Reader::beginValue() {
    skipSpace();
    if (p_ == end_) fail("unexpected end");
    spend(valueCost);
}

void Reader::enter(char open) {
    beginValue();
    if (*p_ != open) fail("unexpected character");
    // Tested before first_ is written at the new depth, so the index stays within the limit.
    if (++depth_ > maxDepth) fail("nested too deeply");
    ++p_;
    spend(open == '{' ? objectCost : arrayCost);
    first_[depth_] = true;
}

// Past a member or an element: true when another follows, false (and the container closed) at
// its end.
bool Reader::nextIn(char close) {
    // The first call after enter expects no comma: either the container closes at once, as in
    // "[]", or its first item follows.
    if (first_[depth_]) {
        first_[depth_] = false;
        if (consume(close)) {
            --depth_;
            return false;
        }
        return true;
    }
    // After a comma an item must come, though it is not looked for here: in "[1,]" the "]" is then
    // taken for a number and refused, and in an object the missing name is.
    if (consume(',')) return true;
    if (!consume(close)) fail(close == '}' ? "expected '}'" : "expected ']'");
    --depth_;
    return false;
}

void Reader::enterObject() { enter('{'); }
void Reader::enterArray() { enter('['); }

bool Reader::nextMember(std::string& name) { return member(&name); }

// A member of a value skipped: its name counted as nextMember counts it, never copied.
bool Reader::nextSkippedMember() { return member(nullptr); }

// Leaves the text just past the colon, so the caller must read or skip the value before asking for
// the next member. The three ways through the name give the same decoded length, so reading and
// skipping cost the same budget.
bool Reader::member(std::string* name) {
    if (!nextIn('}')) return false;
    skipSpace();
    if (p_ == end_ || *p_ != '"') fail("expected a member name");
    std::size_t length = 0;
    if (!name) {
        length = passString();
    } else if (const char* close = plainEnd(p_ + 1)) {
        name->assign(p_ + 1, close);
        p_ = close + 1;
        length = name->size();
    } else {
        // A name with escapes is decoded into a buffer reserved for its written length, which the
        // decoded text cannot exceed.
        name->clear();
        name->reserve(rawLength(p_ + 1));
        scanString(*name);
        length = name->size();
    }
    spend(memberCost);
    spendText(length);
    if (!consume(':')) fail("expected ':'");
    return true;
}

bool Reader::nextElement() { return nextIn(']'); }

// Four digits, the highest first: "20AC" grows as 0x2, 0x20, 0x20A, 0x20AC.
unsigned Reader::readHex4() {
    if (end_ - p_ < 4) fail("short escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
        char c = *p_++;
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v |= static_cast<unsigned>(c - 'A' + 10);
        else
            fail("bad escape");
    }
    return v;
}

// The closing quote of a string that holds no escape and no control character, from just past
// its opening quote; null for any other string, which is then scanned character by character.
const char* Reader::plainEnd(const char* from) const {
    const char* q = from;
    // Eight bytes at a time while none is a quote, a backslash or below 0x20.
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    // Leaves the high bit set in a byte smaller than n: 0x1F - 0x20 gives 0xFF, which has it,
    // while 0x20 gives 0. ~word rules out bytes from 0x80 up. A borrow can mark a neighbouring
    // byte wrongly, but only next to a true hit, so the word as a whole is judged rightly.
    auto below = [](std::uint64_t word, std::uint64_t n) { return (word - ones * n) & ~word & highs; };
    while (end_ - q >= 8) {
        std::uint64_t word;
        std::memcpy(&word, q, sizeof word);
        // XOR turns a byte equal to the quote or backslash into 0, the one value below 1. On a hit
        // the byte loop that follows finds the exact place, and it also handles the last bytes.
        if (below(word ^ (ones * '"'), 1) | below(word ^ (ones * '\\'), 1) | below(word, 0x20)) break;
        q += 8;
    }
    while (q != end_ && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20) ++q;
    // Stopping at the end, an escape or a control character gives null, and scanString then
    // decodes the string or names the error.
    return q != end_ && *q == '"' ? q : nullptr;
}

// The length up to the closing quote, escapes counted as written.
std::size_t Reader::rawLength(const char* from) const {
    // A backslash takes the next character with it, so an escaped quote does not end the string:
    // a\"b counts 4. The check against end_ keeps q from passing it.
    const char* q = from;
    while (q != end_ && *q != '"') q += (*q == '\\' && q + 1 != end_) ? 2 : 1;
    return static_cast<std::size_t>(q - from);
}

// At the opening quote; leaves p_ after the closing one.
template <class Out>
void Reader::scanString(Out& out) {
    ++p_;
    for (;;) {
        const char* run = p_;
        while (p_ != end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
        // Whole runs are appended at once; only escapes go through one character at a time.
        out.append(run, p_);
        if (p_ == end_) fail("unterminated string");
        // Here the character is a quote, a backslash or a control character, since the run ended
        // at it.
        char c = *p_++;
        if (c == '"') return;
        if (c != '\\') fail("control character in a string");
        if (p_ == end_) fail("unterminated string");
        switch (*p_++) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                std::uint32_t cp = readHex4();
                if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone low surrogate");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') fail("lone high surrogate");
                    p_ += 2;
                    std::uint32_t low = readHex4();
                    if (low < 0xDC00 || low > 0xDFFF) fail("bad surrogate pair");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, cp);
                break;
            }
            default: fail("bad escape");
        }
    }
}

// Runs the same checks as a real decoding, but keeps only the count.
std::size_t Reader::scanLength() {
    Length length;
    scanString(length);
    return length.total;
}

// Returns the decoded length, not the written one, and leaves p_ past the closing quote.
std::size_t Reader::passString() {
    if (const char* close = plainEnd(p_ + 1)) {
        const auto length = static_cast<std::size_t>(close - (p_ + 1));
        p_ = close + 1;
        return length;
    }
    return scanLength();
}

// Replaces what out held. The budget is charged for the decoded size, known only once the string
// is read.
void Reader::readString(std::string& out) {
    beginValue();
    if (*p_ != '"') fail("expected a string");
    // Most strings hold no escape: copied as they stand, in one pass.
    if (const char* close = plainEnd(p_ + 1)) {
        out.assign(p_ + 1, close);
        p_ = close + 1;
        spend(stringCost);
        spendText(out.size());
        return;
    }
    // Escapes only shrink the text: one allocation, so no grown-out buffer is left unwiped.
    out.clear();
    out.reserve(rawLength(p_ + 1));
    scanString(out);
    spend(stringCost);
    spendText(out.size());
}

// In {"k":"ab"} the value's quote is at 5, so the offset is 6; p_ ends at 9 and the length is 9 -
// 1 - 6 = 2. That length counts escapes as written, while the budget is charged for the decoded
// one.
InText Reader::readStringInText() {
    beginValue();
    if (*p_ != '"') fail("expected a string");
    const std::size_t offset = static_cast<std::size_t>(p_ + 1 - begin_);
    const std::size_t length = passString();
    spend(stringCost);
    spendText(length);
    return InText{offset, static_cast<std::size_t>(p_ - 1 - begin_) - offset};
}

namespace {

// Collects a string's text and hands it on in pieces.
struct InPieces {
    // Keeps a reference, so the sink must live as long as this object.
    explicit InPieces(const Reader::Pieces& to) : sink(to) {}
    const Reader::Pieces& sink;
    std::size_t total = 0;
    char buffer[Reader::pieceSize];
    std::size_t used = 0;

    // Nothing is handed on when nothing is held, so an empty string never calls the sink. The view
    // is good only during the call, as the buffer is filled again afterwards.
    void flush() {
        if (used == 0) return;
        sink(std::string_view(buffer, used));
        used = 0;
    }
    void append(const char* from, const char* to) {
        total += static_cast<std::size_t>(to - from);
        // Pieces are cut by size alone, so one may end in the middle of a UTF-8 character; each
        // but the last is exactly pieceSize long.
        while (from != to) {
            const std::size_t n = std::min(static_cast<std::size_t>(to - from), sizeof buffer - used);
            std::memcpy(buffer + used, from, n);
            used += n;
            from += n;
            if (used == sizeof buffer) flush();
        }
    }
    void push_back(char c) { append(&c, &c + 1); }
};

}  // namespace

// Pieces go out while the string is still being read: if a later part is malformed, the sink has
// already had the earlier ones and the caller must drop them.
void Reader::readStringInPieces(const Pieces& sink) {
    beginValue();
    if (*p_ != '"') fail("expected a string");
    // On the heap because the object carries its whole buffer inside it.
    auto out = std::make_unique<InPieces>(sink);
    scanString(*out);
    out->flush();
    spend(stringCost);
    spendText(out->total);
}

// Integers beyond 2^53 may be rounded to the nearest double.
double Reader::Number::toDouble() const {
    switch (form) {
        case Form::unsignedInteger: return static_cast<double>(unsignedValue);
        case Form::signedInteger: return static_cast<double>(signedValue);
        case Form::floating: break;
    }
    return floatingValue;
}

// Goes by how the number was written: "1.0" gives nothing although its value is whole, and so does
// an integer above the largest int64.
std::optional<std::int64_t> Reader::Number::toInteger() const {
    switch (form) {
        case Form::unsignedInteger:
            if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return static_cast<std::int64_t>(unsignedValue);
        case Form::signedInteger: return signedValue;
        case Form::floating: break;
    }
    return std::nullopt;
}

// Checks the grammar by hand first, then converts exactly the characters passed. Integers stay
// integers where 64 bits hold them; the rest become doubles.
Reader::Number Reader::readNumber() {
    beginValue();
    const char* start = p_;
    bool negative = false;
    if (*p_ == '-') {
        negative = true;
        ++p_;
    }
    // Moves past the digits and returns how many there were, so 0 means a required digit is
    // missing.
    auto digits = [&] {
        const char* from = p_;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        return p_ - from;
    };
    if (p_ == end_) fail("bad number");
    // A leading zero stands alone: "012" is read as 0, and the "12" left behind is refused by
    // whatever comes next.
    if (*p_ == '0')
        ++p_;
    else if (digits() == 0)
        fail("bad number");
    bool integral = true;
    if (p_ != end_ && *p_ == '.') {
        ++p_;
        integral = false;
        if (digits() == 0) fail("bad number");
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        integral = false;
        if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (digits() == 0) fail("bad number");
    }
    Number number;
    // An integer too large for its type falls through to the double below: 18446744073709551615
    // stays unsigned, one more becomes a floating value.
    if (integral) {
        if (negative) {
            auto [ptr, ec] = std::from_chars(start, p_, number.signedValue);
            if (ec == std::errc() && ptr == p_) {
                number.form = Number::Form::signedInteger;
                return number;
            }
        } else {
            auto [ptr, ec] = std::from_chars(start, p_, number.unsignedValue);
            if (ec == std::errc() && ptr == p_) {
                number.form = Number::Form::unsignedInteger;
                return number;
            }
        }
    }
    double v = 0;
    auto [ptr, ec] = std::from_chars(start, p_, v);
    if (ec == std::errc::result_out_of_range) {
        // Too large is refused; too small reads as zero or a subnormal, as nlohmann reads it.
        // Neither the sign of the exponent nor its presence tells which ("1000…0e-1" is huge,
        // "0.000…01" tiny): strtod, in the C locale, does.
        static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
        if (cLocale == static_cast<locale_t>(nullptr)) fail("number out of range");
        // Copied because strtod needs a terminated string. 1e400 comes back infinite and is
        // refused; 1e-400 comes back as 0 and is kept.
        v = strtod_l(std::string(start, p_).c_str(), nullptr, cLocale);
        if (!std::isfinite(v)) fail("number out of range");
    } else if (ec != std::errc() || ptr != p_) {
        fail("bad number");
    }
    number.form = Number::Form::floating;
    number.floatingValue = v;
    return number;
}

// Anything not starting with "t" must be "false", so a value of another kind is refused here.
bool Reader::readBoolean() {
    beginValue();
    if (*p_ == 't') {
        expectWord("true");
        return true;
    }
    expectWord("false");
    return false;
}

void Reader::readNull() {
    beginValue();
    expectWord("null");
}

// Uses the same steps as reading, so a skipped value meets the same syntax, depth and budget
// checks, but no string is copied.
void Reader::skip() {
    switch (next()) {
        case Kind::object:
            enterObject();
            while (nextSkippedMember()) skip();
            return;
        case Kind::array:
            enterArray();
            while (nextElement()) skip();
            return;
        case Kind::string: readStringInText(); return;
        case Kind::number: readNumber(); return;
        case Kind::boolean: readBoolean(); return;
        case Kind::null: readNull(); return;
    }
}

// Reads one value and stops after it, without finish, so it can be used in the middle of a
// document.
Json Reader::readTree() { return TreeBuilder(*this).value(notMatched); }

void Reader::finish() {
    skipSpace();
    if (p_ != end_) fail("trailing characters");
}

namespace {

// The flag is needed beside the path: an empty path with 0 matched would already be a full match
// and leave a string at the top of the document in the text.
Json document(Reader& reader, std::span<const std::string_view> path, bool leaveInText) {
    Json value = TreeBuilder(reader, path).value(leaveInText ? 0 : notMatched);
    reader.finish();
    return value;
}

}  // namespace

Json parse(std::string_view text) {
    Reader reader(text);
    return document(reader, {}, false);
}

Json parse(std::span<const std::uint8_t> bytes) {
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A binary value is something JSON text cannot produce, so no value read from a document can be
// taken for a marker. The bytes are the struct as it lies in memory, of use only within this
// process.
Json inTextValue(InText where) {
    Bytes marker(sizeof where);
    std::memcpy(marker.data(), &where, sizeof where);
    return Json::binary(std::move(marker), inTextSubtype);
}

std::optional<InText> inText(const Json& value) {
    if (!value.is_binary()) return std::nullopt;
    const Json::binary_t& marker = value.get_binary();
    // Kind, subtype and size must all fit before the bytes are copied back into an InText.
    if (!marker.has_subtype() || marker.subtype() != inTextSubtype || marker.size() != sizeof(InText)) {
        return std::nullopt;
    }
    InText where;
    std::memcpy(&where, marker.data(), sizeof where);
    return where;
}

// The markers hold places, not text: the caller must keep the text unchanged to read them with
// readInText.
Json parseLeavingInText(std::string_view text, std::span<const std::string_view> path) {
    Reader reader(text);
    return document(reader, path, true);
}

std::string readInText(std::string_view text, InText where) {
    // The offset is tested first, so the subtraction cannot wrap. The extra 1 asks for room for
    // the closing quote, and an offset of 0 would leave none for the opening one.
    if (where.offset == 0 || where.offset > text.size() || where.length + 1 > text.size() - where.offset ||
        text[where.offset - 1] != '"') {
        throw DecodeError("not a string of this text");
    }
    // From the opening quote to the closing one: read as any string of the document.
    Reader reader = Reader::ofCheckedText(text.substr(where.offset - 1, where.length + 2));
    std::string out;
    reader.readString(out);
    // Refuses a marker whose length reaches past the string's real closing quote.
    reader.finish();
    return out;
}

// Goes down through arrays and objects to the string values; member names, numbers and markers are
// left as they are.
void wipeStrings(Json& value) {
    if (value.is_string()) {
        wipe(value.get_ref<std::string&>());
    } else if (value.is_structured()) {
        for (Json& element : value) wipeStrings(element);
    }
}

namespace {

// The text grows by copying into a larger buffer and overwriting the old one: a document that
// holds secrets leaves no partial copy of itself behind.
class WipingOutput final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit WipingOutput(std::string& out) : out_(out) {}
    void write_character(char c) override {
        room(1);
        out_.push_back(c);
    }
    void write_characters(const char* s, std::size_t length) override {
        room(length);
        out_.append(s, length);
    }

private:
    // Must run before each write, so that the string never grows by itself and frees a buffer that
    // was not overwritten.
    void room(std::size_t more) {
        if (out_.size() + more <= out_.capacity()) return;
        std::string larger;
        // At least doubling keeps the number of copies low: with 200 bytes in a capacity of 256
        // and 300 more to come, the larger of 512 and 500 is taken.
        larger.reserve(std::max(out_.capacity() * 2, out_.size() + more));
        larger = out_;  // fits: no other buffer
        wipe(out_);
        // The old buffer, already overwritten, goes to larger and is freed on return.
        out_.swap(larger);
    }

    std::string& out_;
};

}  // namespace

std::string dump(const Json& value) {
    std::string out;
    out.reserve(256);
    try {
        // Uses nlohmann's serializer directly because it takes an output of our own; in strict
        // mode it throws on invalid UTF-8 instead of replacing it.
        nlohmann::detail::serializer<Json> writer(std::make_shared<WipingOutput>(out), ' ',
                                                  nlohmann::json::error_handler_t::strict);
        writer.dump(value, false, false, 0);
    } catch (const nlohmann::json::exception& e) {
        // The text written so far may hold part of a secret, so it is overwritten before the error
        // leaves.
        wipe(out);
        throw DecodeError(e.what());
    }
    return out;
}

// The reference points into object and lasts as long as it does. A member that is present but null
// is returned, not refused.
const Json& required(const Json& object, std::string_view name) {
    if (!object.is_object()) throw DecodeError("expected an object");
    auto it = object.find(name);
    if (it == object.end()) throw DecodeError("missing member " + std::string(name));
    return *it;
}

// A missing member and a null one both give a null pointer, but a value that is no object still
// throws.
const Json* optional(const Json& object, std::string_view name) {
    if (!object.is_object()) throw DecodeError("expected an object");
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Returns a copy. A marker for a string left in the text is binary and is refused here; inText and
// readInText are the way to it.
std::string string(const Json& value) {
    if (!value.is_string()) throw DecodeError("expected a string");
    return value.get<std::string>();
}

bool boolean(const Json& value) {
    if (!value.is_boolean()) throw DecodeError("expected a boolean");
    return value.get<bool>();
}

std::int64_t integer(const Json& value) {
    // Asked first because nlohmann counts unsigned values as integers too; the range check would
    // otherwise be passed by. 9223372036854775808 is one too many and is refused.
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw DecodeError("integer out of range");
        }
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    throw DecodeError("expected an integer");
}

Date date(const Json& value) {
    // Takes whole numbers as well as fractions, since a date on an exact second may be written
    // without a decimal point.
    if (!value.is_number()) throw DecodeError("expected a date");
    double seconds = value.get<double>();
    // The reader lets no infinite number in, but a Json built in code may hold one.
    if (!std::isfinite(seconds)) throw DecodeError("date out of range");
    return Date(seconds);
}

// Two checks, each with its own message: the value must be a string, and the string must decode.
Bytes bytes(const Json& value) {
    auto decoded = base64::decode(string(value));
    if (!decoded) throw DecodeError("invalid Base64");
    return *decoded;
}

Uuid uuid(const Json& value) {
    auto id = Uuid::parse(string(value));
    if (!id) throw DecodeError("invalid identifier");
    return *id;
}

// This and object hand back the value they were given, so a check can stand inside a larger
// expression; no copy is made.
const Json& array(const Json& value) {
    if (!value.is_array()) throw DecodeError("expected an array");
    return value;
}

const Json& object(const Json& value) {
    if (!value.is_object()) throw DecodeError("expected an object");
    return value;
}

// These build the forms that date, bytes and uuid take apart: a number for a date, strings for
// bytes and identifiers.
Json fromDate(Date date) { return Json(date.secondsSinceReference()); }
Json fromBytes(std::span<const std::uint8_t> bytes) { return Json(base64::encode(bytes)); }
Json fromUuid(const Uuid& id) { return Json(id.uuidString()); }

}  // namespace tirelo::json
