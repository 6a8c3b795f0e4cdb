#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "TireloCore/base/Json.h"

namespace tirelo::json {

// A pull reader: the values of a document one at a time, in text order, so that a decoder fills
// its own types with no tree between. Exactly as strict as `parse`: the same syntax, the same
// depth, and the same memory budget, counted as if the values read or skipped were built, so a
// document read whole through it passes or fails as it would through `parse`.
class Reader {
public:
    // DecodeError unless `text` is valid UTF-8. The text must outlive the reader.
    explicit Reader(std::string_view text);

    enum class Kind { object, array, string, number, boolean, null };
    // The kind of the next value, white space skipped; DecodeError when there is none.
    Kind next();

    // At an object: its members one by one. `nextMember` reads the next name into `name` and
    // the ':' after it, then the caller reads or skips the value; false at the closing brace.
    void enterObject();
    bool nextMember(std::string& name);
    // At an array: true while an element follows, which the caller then reads or skips.
    void enterArray();
    bool nextElement();

    // A string value into `out` (its earlier text replaced, in one allocation at most).
    void readString(std::string& out);
    // A string value checked and counted, left where it lies in the text.
    InText readStringInText();
    // A string value handed to `sink` in pieces of at most `pieceSize` bytes, never whole.
    static constexpr std::size_t pieceSize = std::size_t(1) << 16;
    using Pieces = std::function<void(std::string_view)>;
    void readStringInPieces(const Pieces& sink);
    // A number as `parse` keeps it: non-negative integers unsigned, negative ones signed, others
    // double.
    struct Number {
        enum class Form { unsignedInteger, signedInteger, floating } form = Form::floating;
        std::uint64_t unsignedValue = 0;
        std::int64_t signedValue = 0;
        double floatingValue = 0;
        // As nlohmann converts the stored value.
        double toDouble() const;
        // integer()'s reading: integer forms within int64 only.
        std::optional<std::int64_t> toInteger() const;
    };
    Number readNumber();
    bool readBoolean();
    void readNull();
    // The next value whole, checked and counted as if read.
    void skip();
    // The next value as a tree, as `parse` would make it.
    Json readTree();
    // After the document's value: DecodeError unless only white space follows.
    void finish();

    // The reader of a part of a text already found to be valid UTF-8.
    static Reader ofCheckedText(std::string_view text);
    // The reader of a value already read through a reader of its whole document: checked, and
    // counted there against the document's budget, so not counted again.
    static Reader ofReadValue(std::string_view text);

    // Where the reader stands in its text, in bytes from its start.
    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

private:
    struct Checked {};
    Reader(std::string_view text, Checked);

    [[noreturn]] static void fail(const char* what);
    void spend(std::size_t bytes);
    void spendText(std::size_t length);
    void skipSpace();
    bool consume(char c);
    void expectWord(std::string_view word);
    void beginValue();
    void enter(char open);
    bool nextIn(char close);
    bool nextSkippedMember();
    // The next member's name read into `name`, or passed when it is null.
    bool member(std::string* name);
    unsigned readHex4();
    const char* plainEnd(const char* from) const;
    std::size_t rawLength(const char* from) const;
    template <class Out>
    void scanString(Out& out);
    std::size_t scanLength();
    // Past the string at p_, escapes followed; the length of its text.
    std::size_t passString();

    const char* begin_;
    const char* p_;
    const char* end_;
    std::size_t budget_;
    std::size_t spent_ = 0;
    std::size_t depth_ = 0;
    // Per open container: whether its first member or element is still to come.
    bool first_[maxDepth + 2] = {};
};

}  // namespace tirelo::json
