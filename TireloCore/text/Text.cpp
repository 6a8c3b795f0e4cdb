/*
 * Gives the program its Unicode operations on UTF-8 text, mostly through ICU: canonical
 * comparison, trimming, a fold that ignores case and accents, grapheme clusters, case mapping and
 * localized order. For a search, foldInto() fills a folded text with a map of origins, the caller
 * looks for its query in the folded text, and originalRange() turns a hit into bytes of the
 * original, or refuses it when it cuts a cluster. Several functions answer pure ASCII without ICU.
 * Costly objects are kept between calls: one fold table for the process, one break iterator per
 * thread, and one collator behind a mutex.
 */
#include "TireloCore/text/Text.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/coll.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "TireloCore/base/Bytes.h"

namespace tirelo::text {
namespace {

// True for an empty text. The cast matters where char is signed: bytes from 0x80 up would be
// negative and pass for ASCII.
bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Decodes the character at `i` and moves past it; a negative value for an ill-formed sequence.
inline UChar32 next(std::string_view text, std::size_t& i) {
    // `i` must be below the size, since the first byte is read without a check. At least one byte
    // is consumed even when the sequence is ill-formed, so loops built on this end.
    UChar32 c;
    std::size_t length = text.size();
    U8_NEXT(text.data(), i, length, c);
    return c;
}

// The instance belongs to ICU and must not be deleted.
const icu::Normalizer2& nfdNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || n == nullptr) std::abort();
    return *n;
}

const icu::Normalizer2& nfcNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || n == nullptr) std::abort();
    return *n;
}

icu::UnicodeString withoutNonspacingMarks(const icu::UnicodeString& s) {
    icu::UnicodeString out;
    // Steps by one or two UTF-16 units, so a surrogate pair is handled as one character. Spacing
    // marks are kept.
    for (int32_t i = 0; i < s.length();) {
        UChar32 c = s.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) out.append(c);
        i += U16_LENGTH(c);
    }
    return out;
}

// The fold of one character. Folding can produce characters that decompose again (and marks),
// hence the second pass.
std::string foldCodePoint(UChar32 c) {
    const icu::Normalizer2& nfd = nfdNormalizer();
    // One status serves both normalizations: ICU does nothing once it holds a failure, so the
    // single test at the end covers both.
    UErrorCode status = U_ZERO_ERROR;
    // Decomposing first lets the accent go: é becomes e and a combining acute, and the acute is
    // dropped.
    icu::UnicodeString s = withoutNonspacingMarks(nfd.normalize(icu::UnicodeString(c), status));
    // Full case folding, which may lengthen the text: ß becomes ss.
    s.foldCase(U_FOLD_CASE_DEFAULT);
    s = withoutNonspacingMarks(nfd.normalize(s, status));
    if (U_FAILURE(status)) std::abort();
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Folds of the first characters (Latin, Greek, Cyrillic, general punctuation...), built once.
constexpr UChar32 tableLimit = 0x3000;

class FoldTable {
public:
    FoldTable() {
        for (UChar32 c = 0; c < tableLimit; ++c) {
            Slot& slot = slots_[static_cast<std::size_t>(c)];
            if (U_IS_SURROGATE(c)) continue;
            std::string folded = foldCodePoint(c);
            // The folds lie end to end in `data_`, and a slot marks out its part. A nonspacing
            // mark gets length 0, so it vanishes from folded text.
            slot.offset = static_cast<std::uint32_t>(data_.size());
            slot.length = static_cast<std::uint8_t>(folded.size());
            data_ += folded;
        }
    }
    // `c` must lie from 0 up to, but not including, `tableLimit`. The view points into the table,
    // which for foldTable() lives until the program ends.
    std::string_view at(UChar32 c) const {
        const Slot& slot = slots_[static_cast<std::size_t>(c)];
        return std::string_view(data_.data() + slot.offset, slot.length);
    }

private:
    struct Slot {
        std::uint32_t offset = 0;
        std::uint8_t length = 0;
    };
    std::array<Slot, tableLimit> slots_;
    std::string data_;
};

const FoldTable& foldTable() {
    // Built on first use; the language makes that initialization safe when several threads arrive
    // together.
    static const FoldTable table;
    return table;
}

constexpr char asciiLower(unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}

// Appends the fold of `text` to `out`. With the map, `origin` gives for each folded byte the
// offset of the character it came from, then one last entry for the end of the text: "Éa" (3
// bytes) gives "ea" with origins 0, 2, 3, and "ß" gives "ss" with 0, 0, 2.
template <bool withMap>
void foldAppending(std::string_view text, std::string& out, std::vector<std::size_t>* origin) {
    const FoldTable* table = nullptr;
    // Sized for the common case of one folded byte per byte. The room left must always cover the
    // bytes still to read (the ASCII path writes without checking), so a fold that expands grows it.
    std::size_t at = out.size();
    out.resize(at + text.size());
    if constexpr (withMap) origin->resize(at + text.size() + 1);
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if constexpr (withMap) (*origin)[at] = i;
            out[at++] = asciiLower(byte);
            ++i;
            continue;
        }
        std::size_t start = i;
        UChar32 c = next(text, i);
        // Declared outside the branches because `piece` may be a view into it until the copy
        // below.
        std::string computed;
        std::string_view piece;
        if (c < 0) {
            // Ill-formed bytes go through unchanged, so such a text still matches itself.
            piece = text.substr(start, i - start);
        } else if (c < tableLimit) {
            // Fetched at the first character that needs it, so ASCII text never causes the table
            // to be built.
            if (table == nullptr) table = &foldTable();
            piece = table->at(c);
        } else {
            computed = foldCodePoint(c);
            piece = computed;
        }
        // Needed when a fold is longer than its source: ŉ takes 2 bytes and folds to 3. Growing by
        // half at least keeps repeated expansions from copying the buffer each time.
        if (at + piece.size() + (text.size() - i) > out.size()) {
            out.resize(std::max(at + piece.size() + (text.size() - i), out.size() * 3 / 2));
            if constexpr (withMap) origin->resize(out.size() + 1);
        }
        for (char folded : piece) {
            if constexpr (withMap) (*origin)[at] = start;
            out[at++] = folded;
        }
    }
    // Cuts the room left over when folds were shorter than their source.
    out.resize(at);
    if constexpr (withMap) {
        origin->resize(at + 1);
        (*origin)[at] = text.size();
    }
}

icu::BreakIterator& graphemeIterator() {
    // A break iterator holds the text and position it works on, so threads cannot share one. The
    // root locale keeps cluster limits independent of the user's language.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !it) std::abort();
        return it;
    }();
    return *iterator;
}

// Runs `body` with the grapheme iterator set on the text (a UTF-8 UText over it, no copy).
template <typename Body>
auto withGraphemes(std::string_view text, Body body) {
    // Offsets given by the iterator are byte offsets in `text`. `body` must return a value, and
    // must not call anything that comes back here, which would set the thread's one iterator on
    // another text.
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    utext_openUTF8(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
    icu::BreakIterator& it = graphemeIterator();
    it.setText(&ut, status);
    if (U_FAILURE(status)) std::abort();
    auto result = body(it);
    utext_close(&ut);
    return result;
}

std::size_t codePointEnd(std::string_view text, std::size_t offset) {
    next(text, offset);
    return offset;
}

}  // namespace

// --- Canonical equivalence -------------------------------------------------------------------

std::string nfc(std::string_view text) {
    // ASCII is already in normal form C.
    if (isAscii(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    nfcNormalizer().normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                                  nullptr, status);
    // On failure the text itself is returned, so canonicallyEqual() then compares its bytes.
    if (U_FAILURE(status)) return std::string(text);
    return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Both must be ASCII for this answer: the Kelvin sign is not, yet its normal form is the
    // letter K.
    if (isAscii(a) && isAscii(b)) return false;
    // The texts compared may be secrets being typed: their normal forms go as zeros.
    std::string x = nfc(a);
    std::string y = nfc(b);
    const bool same = x == y;
    wipe(x);
    wipe(y);
    return same;
}

// Follows canonicallyEqual(): equivalent texts get one hash. The ASCII shortcut agrees because
// nfc() leaves ASCII unchanged.
std::size_t canonicalHash(std::string_view text) {
    if (isAscii(text)) return std::hash<std::string_view>{}(text);
    return std::hash<std::string_view>{}(nfc(text));
}

// --- White space -----------------------------------------------------------------------------

bool isWhiteSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// The result is a view into `text` and lives no longer than its bytes. Trimming stops at an
// ill-formed sequence, which counts as content.
std::string_view trimmedView(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t i = begin;
        UChar32 c = next(text, i);
        if (c < 0 || !isWhiteSpace(static_cast<char32_t>(c))) break;
        begin = i;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // UTF-8 is decoded forward only, so this backs up to the lead byte and decodes from there.
        // In "a" followed by a no-break space (3 bytes), `start` goes from 2 to 1 and `end` drops
        // to 1.
        std::size_t start = end - 1;
        while (start > begin && U8_IS_TRAIL(static_cast<unsigned char>(text[start]))) --start;
        std::size_t i = start;
        UChar32 c = next(text, i);
        // If decoding does not finish exactly at `end`, the last bytes are not one whole character
        // and are kept.
        if (i != end || c < 0 || !isWhiteSpace(static_cast<char32_t>(c))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string trimmed(std::string_view text) { return std::string(trimmedView(text)); }

bool isBlank(std::string_view text) { return trimmedView(text).empty(); }

bool containsWhiteSpace(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        UChar32 c = next(text, i);
        if (c >= 0 && isWhiteSpace(static_cast<char32_t>(c))) return true;
    }
    return false;
}

// --- Fold ------------------------------------------------------------------------------------

Folded fold(std::string_view text) {
    Folded result;
    foldInto(text, result);
    return result;
}

void foldInto(std::string_view text, Folded& out) {
    // Cleared because foldAppending() adds to what it finds; the buffers keep their capacity,
    // which is what reusing them gains.
    out.text.clear();
    out.origin.clear();
    foldAppending<true>(text, out.text, &out.origin);
}

std::string foldedKey(std::string_view text) {
    std::string out;
    foldAppending<false>(text, out, nullptr);
    return out;
}

void foldInto(std::string_view text, std::string& out) {
    out.clear();
    foldAppending<false>(text, out, nullptr);
}

bool foldedEqual(std::string_view a, std::string_view b) { return foldedKey(a) == foldedKey(b); }

std::optional<ByteRange> Folded::originalRange(std::string_view original, std::size_t begin,
                                               std::size_t end) const {
    // A valid map has one entry more than the folded text; this also makes `origin[end]` readable
    // when `end` is the size.
    if (begin > end || end > text.size() || origin.size() != text.size() + 1) return std::nullopt;
    // Neighbouring folded bytes with one origin come from one character: a search for "s" cannot
    // match half of "ß".
    auto midCharacter = [&](std::size_t at) { return at > 0 && origin[at - 1] == origin[at]; };
    if (midCharacter(begin) || midCharacter(end)) return std::nullopt;
    std::size_t first = origin[begin];
    if (!isGraphemeBoundary(original, first)) return std::nullopt;
    if (begin == end) return ByteRange{first, first};
    // Marks dropped by the fold after the last character still belong to its cluster.
    std::size_t last = codePointEnd(original, origin[end - 1]);
    while (!isGraphemeBoundary(original, last)) {
        // The cluster goes on into a character outside the hit, so the hit covers only part of it
        // and is refused.
        if (last >= origin[end]) return std::nullopt;
        last = codePointEnd(original, last);
    }
    return ByteRange{first, last};
}

// --- Grapheme clusters -----------------------------------------------------------------------

std::size_t graphemeCount(std::string_view text) {
    // In ASCII only CR LF joins two characters into one cluster: "a\r\nb" has 4 bytes and counts
    // 3.
    if (isAscii(text)) {
        std::size_t count = text.size();
        for (std::size_t i = 1; i < text.size(); ++i)
            if (text[i - 1] == '\r' && text[i] == '\n') --count;
        return count;
    }
    return withGraphemes(text, [](icu::BreakIterator& it) {
        std::size_t count = 0;
        for (int32_t at = it.first(); (at = it.next()) != icu::BreakIterator::DONE;) ++count;
        return count;
    });
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    if (count == 0) return {};
    std::size_t end = withGraphemes(text, [&](icu::BreakIterator& it) {
        it.first();
        std::size_t seen = 0;
        int32_t at = 0;
        while (seen < count && (at = it.next()) != icu::BreakIterator::DONE) ++seen;
        // When the text runs out first, `at` is the DONE marker and not an offset, so the whole
        // text is taken.
        return seen < count ? text.size() : static_cast<std::size_t>(at);
    });
    return std::string(text.substr(0, end));
}

bool isGraphemeBoundary(std::string_view text, std::size_t offset) {
    // Both ends of the text are boundaries, also when it is empty; an offset past the end is not.
    if (offset == 0 || offset >= text.size()) return offset <= text.size();
    auto before = static_cast<unsigned char>(text[offset - 1]);
    auto after = static_cast<unsigned char>(text[offset]);
    if (before < 0x80 && after < 0x80) return !(before == '\r' && after == '\n');
    // The offset falls inside a character.
    if (U8_IS_TRAIL(after)) return false;
    // Most pairs are settled by the two characters' break classes alone; the rest (marks,
    // joiners, Hangul, flags, prepended signs) go to the full rules.
    std::size_t at = offset - 1;
    while (at > 0 && offset - at < 4 && U8_IS_TRAIL(static_cast<unsigned char>(text[at]))) --at;
    UChar32 a = next(text, at);
    // The bytes before the offset do not decode to a character ending there, so the shortcut is
    // skipped and the full rules decide.
    if (at != offset) a = -1;
    std::size_t i = offset;
    UChar32 b = next(text, i);
    if (a >= 0 && b >= 0) {
        auto classA = u_getIntPropertyValue(a, UCHAR_GRAPHEME_CLUSTER_BREAK);
        auto classB = u_getIntPropertyValue(b, UCHAR_GRAPHEME_CLUSTER_BREAK);
        auto isControl = [](int32_t c) { return c == U_GCB_CONTROL || c == U_GCB_CR || c == U_GCB_LF; };
        if (classA == U_GCB_CR && classB == U_GCB_LF) return false;
        if (isControl(classA) || isControl(classB)) return true;
        if (classA == U_GCB_OTHER && classB == U_GCB_OTHER) return true;
    }
    return withGraphemes(text, [&](icu::BreakIterator& it) {
        return static_cast<bool>(it.isBoundary(static_cast<int32_t>(offset)));
    });
}

// Cuts out the stretches of clusters whose first character is alphabetic or numeric: "ab-12 c"
// gives "ab", "12" and "c". Working by cluster keeps a combining accent with its letter. The runs
// are views into `text`.
std::vector<std::string_view> letterAndNumberRuns(std::string_view text) {
    std::vector<std::string_view> runs;
    if (text.empty()) return runs;
    withGraphemes(text, [&](icu::BreakIterator& it) {
        bool open = false;
        std::size_t runStart = 0;
        int32_t start = it.first();
        for (int32_t end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next()) {
            std::size_t at = static_cast<std::size_t>(start);
            const UChar32 c = next(text, at);
            const bool counts = c >= 0 && (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
                                           u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE);
            if (counts && !open) {
                open = true;
                runStart = static_cast<std::size_t>(start);
            } else if (!counts && open) {
                open = false;
                runs.push_back(text.substr(runStart, static_cast<std::size_t>(start) - runStart));
            }
        }
        // A run that reaches the end of the text meets no cluster to close it.
        if (open) runs.push_back(text.substr(runStart));
        // The value is unused; withGraphemes() needs one to return.
        return 0;
    });
    return runs;
}

// --- Case mapping ----------------------------------------------------------------------------

namespace {

using CaseMapping = void (*)(const char*, uint32_t, icu::StringPiece, icu::ByteSink&, icu::Edits*,
                             UErrorCode&);

std::string mapped(std::string_view text, CaseMapping map) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    map("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
    if (U_FAILURE(status)) return std::string(text);
    return out;
}

}  // namespace

std::string uppercasedRoot(std::string_view text) { return mapped(text, &icu::CaseMap::utf8ToUpper); }

std::string lowercasedRoot(std::string_view text) { return mapped(text, &icu::CaseMap::utf8ToLower); }

// --- Ordering --------------------------------------------------------------------------------

namespace {

// Gives the collator of the default locale, rebuilt when that locale's name changes, or null when
// ICU cannot make one. Shared ownership lets a caller finish with a collator that another thread
// has just replaced.
std::shared_ptr<const icu::Collator> currentCollator() {
    static std::mutex mutex;
    static std::string localeName;
    static std::shared_ptr<const icu::Collator> collator;
    std::lock_guard lock(mutex);
    const icu::Locale& locale = icu::Locale::getDefault();
    if (!collator || localeName != locale.getName()) {
        UErrorCode status = U_ZERO_ERROR;
        std::shared_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !made) return nullptr;
        // Runs of digits compare by value, so "item 2" comes before "item 10".
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        if (U_FAILURE(status)) return nullptr;
        // Stored only once it is fully set up, so a failure never leaves a half-configured
        // collator in the cache.
        collator = std::move(made);
        localeName = locale.getName();
    }
    return collator;
}

}  // namespace

int compareLocalized(std::string_view a, std::string_view b) {
    auto collator = currentCollator();
    if (collator) {
        UErrorCode status = U_ZERO_ERROR;
        UCollationResult r =
            collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                  icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_SUCCESS(status)) return static_cast<int>(r);
    }
    // Without a collator the order is that of the bytes, reduced to the same -1, 0 and 1.
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Comparing two such keys byte by byte gives the collator's order, so a sort pays for collation
// once per text. Keys made under different default locales must not be mixed.
std::string localizedSortKey(std::string_view text) {
    auto collator = currentCollator();
    if (collator) {
        const icu::UnicodeString unicode =
            icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
        std::string key(64, '\0');
        int32_t length = collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), 64);
        // getSortKey() returns the length it needs even when the buffer is too small. A key of 90
        // bytes fails the first call, fits the second, and ends as 89.
        if (length > 64) {
            key.resize(static_cast<std::size_t>(length));
            length = collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), length);
        }
        if (length > 0) {
            key.resize(static_cast<std::size_t>(length) - 1);  // without the terminating zero
            return key;
        }
    }
    return std::string(text);
}

std::string frenchDateTime(Date date, DateLength length) {
    // `full` maps to ICU's long style, whose date has no weekday; the time is short in both cases.
    const auto style = length == DateLength::full ? icu::DateFormat::kLong : icu::DateFormat::kMedium;
    const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(style, icu::DateFormat::kShort, icu::Locale::getFrance()));
    if (!format) return date.description();
    icu::UnicodeString text;
    // ICU counts dates in milliseconds since 1970, hence the factor. The formatter uses ICU's
    // default time zone.
    format->format(date.unixSeconds() * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace tirelo::text
