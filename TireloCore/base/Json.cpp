#include "TireloCore/base/Json.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "TireloCore/base/Base64.h"
#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/Utf8.h"

namespace tirelo::json {
namespace {

// A strict RFC 8259 reader. nlohmann's own reader spends most of a record's opening in its
// character-by-character lexer; this one reads the same documents into the same values
// (non-negative integers unsigned, negative ones signed, others double; the last of duplicate
// members wins) several times faster. The text is known to be valid UTF-8.
class Reader {
public:
    explicit Reader(std::string_view text, std::span<const std::string_view> inTextPath = {},
                    bool leaveInText = false)
        : inTextPath_(inTextPath),
          leaveInText_(leaveInText),
          begin_(text.data()),
          p_(text.data()),
          end_(text.data() + text.size()),
          budget_(text.size() <= (std::numeric_limits<std::size_t>::max() - budgetFloor) / budgetFactor
                      ? text.size() * budgetFactor + budgetFloor
                      : std::numeric_limits<std::size_t>::max()) {}

    Json document() {
        Json value = readValue(0, leaveInText_ ? 0 : notMatched);
        skipSpace();
        if (p_ != end_) fail("trailing characters");
        return value;
    }

private:
    [[noreturn]] static void fail(const char* what) { throw DecodeError(what); }

    // Memory the values take, counted as they are made, is bounded by the text's size: a few
    // bytes of "[],[]," would otherwise each cost a container. The costs are what the allocator
    // gives nlohmann's values (a slot with its vector's slack, a container, a map node, a string
    // object); stored documents (long member names, Base64 strings) stay well below the factor,
    // and small ones never reach the floor.
    static constexpr std::size_t budgetFactor = 10;
    static constexpr std::size_t budgetFloor = std::size_t(1) << 20;
    static constexpr std::size_t valueCost = 2 * sizeof(Json);
    static constexpr std::size_t arrayCost = 32;
    static constexpr std::size_t objectCost = 64;
    static constexpr std::size_t memberCost = 64;
    static constexpr std::size_t stringCost = 48;
    static constexpr std::size_t shortString = 15;  // kept inside the string object

    void spend(std::size_t bytes) {
        if (bytes > budget_ - spent_) fail("document too large for its size");
        spent_ += bytes;
    }
    void spendText(const std::string& text) {
        if (text.size() > shortString) spend(text.size() + 1);
    }

    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool consume(char c) {
        skipSpace();
        if (p_ != end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }

    void expectWord(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
            fail("unexpected character");
        }
        p_ += word.size();
    }

    // How much of the in-text path leads to a value: its first `matched` components, or
    // `notMatched` once the value lies elsewhere.
    static constexpr std::size_t notMatched = static_cast<std::size_t>(-1);
    std::size_t matchedBelow(std::size_t matched, std::string_view component) const {
        if (matched == notMatched || matched >= inTextPath_.size()) return notMatched;
        const std::string_view wanted = inTextPath_[matched];
        return wanted == component ? matched + 1 : notMatched;
    }

    Json readValue(std::size_t depth, std::size_t matched) {
        skipSpace();
        if (p_ == end_) fail("unexpected end");
        spend(valueCost);
        switch (*p_) {
            case '{': return readObject(depth + 1, matched);
            case '[': return readArray(depth + 1, matched);
            case '"': {
                if (matched == inTextPath_.size()) {
                    // Checked and counted as it would be read, then left where it is.
                    const std::size_t offset = static_cast<std::size_t>(p_ + 1 - begin_);
                    std::size_t length = 0;
                    scanString(length);
                    spend(stringCost);
                    if (length > shortString) spend(length + 1);
                    const std::size_t raw = static_cast<std::size_t>(p_ - 1 - begin_) - offset;
                    return inTextValue(InText{offset, raw});
                }
                std::string text = readString();
                spend(stringCost);
                spendText(text);
                return Json(std::move(text));
            }
            case 't': expectWord("true"); return Json(true);
            case 'f': expectWord("false"); return Json(false);
            case 'n': expectWord("null"); return Json(nullptr);
            default: return readNumber();
        }
    }

    Json readObject(std::size_t depth, std::size_t matched) {
        if (depth > maxDepth) fail("nested too deeply");
        ++p_;
        spend(objectCost);
        Json value(Json::value_t::object);
        auto& members = value.get_ref<Json::object_t&>();
        if (consume('}')) return value;
        do {
            skipSpace();
            if (p_ == end_ || *p_ != '"') fail("expected a member name");
            std::string name = readString();
            spend(memberCost);
            spendText(name);
            if (!consume(':')) fail("expected ':'");
            const std::size_t below = matchedBelow(matched, name);
            members[std::move(name)] = readValue(depth, below);
        } while (consume(','));
        if (!consume('}')) fail("expected '}'");
        return value;
    }

    Json readArray(std::size_t depth, std::size_t matched) {
        if (depth > maxDepth) fail("nested too deeply");
        ++p_;
        spend(arrayCost);
        Json value(Json::value_t::array);
        auto& elements = value.get_ref<Json::array_t&>();
        if (consume(']')) return value;
        do {
            elements.push_back(readValue(depth, matchedBelow(matched, "[]")));
        } while (consume(','));
        if (!consume(']')) fail("expected ']'");
        return value;
    }

    unsigned readHex4() {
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

    // Counts what a string would hold, for the strings left in the text.
    struct Length {
        std::size_t& total;
        void append(const char* from, const char* to) { total += static_cast<std::size_t>(to - from); }
        void push_back(char) { ++total; }
    };

    template <class Out>
    static void appendUtf8(Out& out, std::uint32_t cp) {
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

    // The length up to the closing quote, escapes counted as written.
    std::size_t rawLength(const char* from) const {
        const char* q = from;
        while (q != end_ && *q != '"') q += (*q == '\\' && q + 1 != end_) ? 2 : 1;
        return static_cast<std::size_t>(q - from);
    }

    // At the opening quote; leaves p_ after the closing one.
    std::string readString() {
        std::string out;
        // Escapes only shrink the text: one allocation, so no grown-out buffer is left unwiped.
        out.reserve(rawLength(p_ + 1));
        scanString(out);
        return out;
    }
    void scanString(std::size_t& length) {
        Length out{length};
        scanString(out);
    }

    template <class Out>
    void scanString(Out& out) {
        ++p_;
        for (;;) {
            const char* run = p_;
            while (p_ != end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
            out.append(run, p_);
            if (p_ == end_) fail("unterminated string");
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

    Json readNumber() {
        const char* start = p_;
        bool negative = false;
        if (*p_ == '-') {
            negative = true;
            ++p_;
        }
        auto digits = [&] {
            const char* from = p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
            return p_ - from;
        };
        if (p_ == end_) fail("bad number");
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
        if (integral) {
            if (negative) {
                std::int64_t v = 0;
                auto [ptr, ec] = std::from_chars(start, p_, v);
                if (ec == std::errc() && ptr == p_) return Json(v);
            } else {
                std::uint64_t v = 0;
                auto [ptr, ec] = std::from_chars(start, p_, v);
                if (ec == std::errc() && ptr == p_) return Json(v);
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
            v = strtod_l(std::string(start, p_).c_str(), nullptr, cLocale);
            if (!std::isfinite(v)) fail("number out of range");
        } else if (ec != std::errc() || ptr != p_) {
            fail("bad number");
        }
        return Json(v);
    }

    std::span<const std::string_view> inTextPath_;
    bool leaveInText_;
    const char* begin_;
    const char* p_;
    const char* end_;
    std::size_t budget_;
    std::size_t spent_ = 0;
};

}  // namespace

Json parse(std::string_view text) {
    if (!isValidUtf8(text)) throw DecodeError("invalid UTF-8");
    return Reader(text).document();
}

Json parse(std::span<const std::uint8_t> bytes) {
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Json inTextValue(InText where) {
    Bytes marker(sizeof where);
    std::memcpy(marker.data(), &where, sizeof where);
    return Json::binary(std::move(marker), inTextSubtype);
}

std::optional<InText> inText(const Json& value) {
    if (!value.is_binary()) return std::nullopt;
    const Json::binary_t& marker = value.get_binary();
    if (!marker.has_subtype() || marker.subtype() != inTextSubtype || marker.size() != sizeof(InText)) {
        return std::nullopt;
    }
    InText where;
    std::memcpy(&where, marker.data(), sizeof where);
    return where;
}

Json parseLeavingInText(std::string_view text, std::span<const std::string_view> path) {
    if (!isValidUtf8(text)) throw DecodeError("invalid UTF-8");
    return Reader(text, path, true).document();
}

std::string readInText(std::string_view text, InText where) {
    if (where.offset == 0 || where.offset > text.size() || where.length + 1 > text.size() - where.offset ||
        text[where.offset - 1] != '"') {
        throw DecodeError("not a string of this text");
    }
    // From the opening quote to the closing one: read as any string of the document.
    return Reader(text.substr(where.offset - 1, where.length + 2)).document().get<std::string>();
}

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
    void room(std::size_t more) {
        if (out_.size() + more <= out_.capacity()) return;
        std::string larger;
        larger.reserve(std::max(out_.capacity() * 2, out_.size() + more));
        larger = out_;  // fits: no other buffer
        wipe(out_);
        out_.swap(larger);
    }

    std::string& out_;
};

}  // namespace

std::string dump(const Json& value) {
    std::string out;
    out.reserve(256);
    try {
        nlohmann::detail::serializer<Json> writer(std::make_shared<WipingOutput>(out), ' ',
                                                  nlohmann::json::error_handler_t::strict);
        writer.dump(value, false, false, 0);
    } catch (const nlohmann::json::exception& e) {
        wipe(out);
        throw DecodeError(e.what());
    }
    return out;
}

const Json& required(const Json& object, std::string_view name) {
    if (!object.is_object()) throw DecodeError("expected an object");
    auto it = object.find(name);
    if (it == object.end()) throw DecodeError("missing member " + std::string(name));
    return *it;
}

const Json* optional(const Json& object, std::string_view name) {
    if (!object.is_object()) throw DecodeError("expected an object");
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string string(const Json& value) {
    if (!value.is_string()) throw DecodeError("expected a string");
    return value.get<std::string>();
}

bool boolean(const Json& value) {
    if (!value.is_boolean()) throw DecodeError("expected a boolean");
    return value.get<bool>();
}

std::int64_t integer(const Json& value) {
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
    if (!value.is_number()) throw DecodeError("expected a date");
    double seconds = value.get<double>();
    if (!std::isfinite(seconds)) throw DecodeError("date out of range");
    return Date(seconds);
}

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

const Json& array(const Json& value) {
    if (!value.is_array()) throw DecodeError("expected an array");
    return value;
}

const Json& object(const Json& value) {
    if (!value.is_object()) throw DecodeError("expected an object");
    return value;
}

Json fromDate(Date date) { return Json(date.secondsSinceReference()); }
Json fromBytes(std::span<const std::uint8_t> bytes) { return Json(base64::encode(bytes)); }
Json fromUuid(const Uuid& id) { return Json(id.uuidString()); }

}  // namespace tirelo::json
