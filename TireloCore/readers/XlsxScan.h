#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "TireloCore/readers/SpreadsheetError.h"

namespace tirelo {

// The attributes of one element start, by name as written (prefix kept), in document order.
class XmlAttributes {
public:
    // `pairs` is a null-terminated list of name, value, name, value, ... (expat's form).
    explicit XmlAttributes(const char* const* pairs) : pairs_(pairs) {}

    // The value under exactly this name, or none.
    std::optional<std::string_view> exact(std::string_view name) const;

    template <class Visit>
    void forEach(Visit visit) const {
        for (auto p = pairs_; p && p[0]; p += 2) visit(std::string_view(p[0]), std::string_view(p[1]));
    }

private:
    const char* const* pairs_;
};

// One event-driven pass over one XML part. Element names reach the handlers without their prefix;
// character data may come in several pieces. Text inside CDATA sections, comments and processing
// instructions never reaches a handler. A document type or entity declaration, in any encoding,
// ends the pass as unreadable.
class XMLScan {
public:
    std::function<void(std::string_view name, const XmlAttributes& attributes)> debut = [](auto,
                                                                                           const auto&) {};
    std::function<void(std::string_view name)> fin = [](auto) {};
    std::function<void(std::string_view characters)> texte = [](auto) {};

    // Deeper element nesting than this is refused as tooLarge: the parser keeps a frame per open
    // element, so a small file of nested starts could otherwise take memory without bound.
    static constexpr int maxDepth = 256;

    XMLScan();
    ~XMLScan();
    XMLScan(const XMLScan&) = delete;
    XMLScan& operator=(const XMLScan&) = delete;

    // Parses `part`; throws SpreadsheetError unreadable when it is not well-formed or declares a
    // document type, or the failure a handler asked for through stop().
    void parse(std::span<const std::uint8_t> part);

    // The same pass over a part given in pieces: feed() each in order (it never throws; once the
    // pass has failed, later pieces are ignored), then finish(), which throws as parse() does.
    void feed(std::span<const std::uint8_t> piece);
    void finish();

    // Asks the running parse to end with this failure (handlers must not throw through the parser).
    void stop(SpreadsheetError::Code code);

private:
    struct Run;
    void start();
    std::unique_ptr<Run> run_;
};

}  // namespace tirelo
