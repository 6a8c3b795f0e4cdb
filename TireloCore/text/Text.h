#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TireloCore/base/Date.h"

// The one home of every Unicode rule of the program. All text is UTF-8 in std::string; nothing
// here throws on ill-formed input (such bytes are kept as they are and never count as white space).
namespace tirelo::text {

// A half-open range of byte offsets [begin, end) in a UTF-8 text.
struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// --- Canonical equivalence -------------------------------------------------------------------

// The NFC form (stored texts keep the form they came in; compare and hash through this).
std::string nfc(std::string_view text);
// True when both texts are canonically equivalent ("é" precomposed equals "e" + U+0301).
bool canonicallyEqual(std::string_view a, std::string_view b);
// A hash that agrees with canonicallyEqual.
std::size_t canonicalHash(std::string_view text);

// --- White space -----------------------------------------------------------------------------

// The Unicode White_Space property: Zs, U+2028, U+2029, U+0009 to U+000D and U+0085.
bool isWhiteSpace(char32_t c);
// The text without White_Space characters at either end; inner characters untouched.
std::string trimmed(std::string_view text);
std::string_view trimmedView(std::string_view text);
// True when the text holds nothing but White_Space characters (or nothing at all).
bool isBlank(std::string_view text);
// True when any character of the text is White_Space.
bool containsWhiteSpace(std::string_view text);

// --- Case- and accent-insensitive fold -------------------------------------------------------

// A text folded for insensitive comparison, character by character: NFD, nonspacing marks (Mn)
// dropped, full Unicode case folding. No width or compatibility folding.
struct Folded {
    std::string text;
    // origin[i]: byte offset in the original of the character that gave folded byte i;
    // origin[text.size()] is the original's size. Dropped marks give no folded bytes.
    std::vector<std::size_t> origin;

    // The original range that folded bytes [begin, end) came from, or none when that piece
    // does not start and end on whole user-perceived characters of `original` (the text that
    // was folded), e.g. half of "ß" -> "ss" or a letter without its spacing mark.
    std::optional<ByteRange> originalRange(std::string_view original, std::size_t begin,
                                           std::size_t end) const;
};
Folded fold(std::string_view text);
// Replaces `out` with fold(text), reusing its storage.
void foldInto(std::string_view text, Folded& out);
// fold(text).text, without building the map.
std::string foldedKey(std::string_view text);
// Replaces `out` with foldedKey(text), reusing its storage (for loops over many texts).
void foldInto(std::string_view text, std::string& out);
// True when both texts are equal ignoring case and accents.
bool foldedEqual(std::string_view a, std::string_view b);

// --- User-perceived characters (extended grapheme clusters) ---------------------------------

std::size_t graphemeCount(std::string_view text);
// The first `count` grapheme clusters of the text (the whole text when it has fewer).
std::string graphemePrefix(std::string_view text, std::size_t count);
// True when byte offset `offset` (0..size) lies between two grapheme clusters.
bool isGraphemeBoundary(std::string_view text, std::size_t offset);
// The maximal runs of user-perceived characters that are letters or numbers (the cluster's first
// character is Alphabetic or has a numeric type), in order; every other character only separates.
std::vector<std::string_view> letterAndNumberRuns(std::string_view text);

// --- Case mapping, independent of locale -----------------------------------------------------

// Full Unicode uppercase and lowercase mappings of the root locale ("ß" -> "SS", "ſ" -> "S").
std::string uppercasedRoot(std::string_view text);
std::string lowercasedRoot(std::string_view text);

// --- Ordering --------------------------------------------------------------------------------

// The localised standard order of the current ICU default locale, digits compared as numbers
// ("x2" < "x10"); case and accents only decide when nothing else differs. <0, 0 or >0.
int compareLocalized(std::string_view a, std::string_view b);
// A key whose byte order (std::string's comparison) is the order of compareLocalized, for sorting
// many texts without comparing each pair through the collator.
std::string localizedSortKey(std::string_view text);

// --- Dates shown -----------------------------------------------------------------------------

enum class DateLength { medium, full };
// A moment as the French interface writes it, whatever the process's locale, in the current
// time zone: the date ("19 déc. 2026" medium, "19 décembre 2026" full) and the short time.
std::string frenchDateTime(Date date, DateLength length);

}  // namespace tirelo::text
