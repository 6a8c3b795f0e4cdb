#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/Date.h"
#include "TireloCore/base/Uuid.h"

namespace tirelo::json {

using Json = nlohmann::json;

// A document that does not have the expected shape. A foreign error: each reader turns it into
// the error its caller expects (mostly TireloError::corruptedData).
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Deepest nesting of arrays and objects that a document may have.
inline constexpr std::size_t maxDepth = 64;

// Parses JSON text: well-formed UTF-8, at most `maxDepth` levels, values taking memory in
// proportion to the text's size (ten times it, past a floor of 1 MiB); DecodeError otherwise.
Json parse(std::string_view text);
Json parse(std::span<const std::uint8_t> bytes);
// A string left in the document's text: where its characters (between the quotes, escapes
// included) lie.
struct InText {
    std::size_t offset = 0;
    std::size_t length = 0;

    friend bool operator==(const InText&, const InText&) = default;
};
// Parses as `parse` does, with the same checks and limits, but leaves in the text the strings
// found at `path` (member names from the top, "[]" for every element of an array), so that a
// large one is not copied: each is a marker value that `inText` reads back.
Json parseLeavingInText(std::string_view text, std::span<const std::string_view> path);
std::optional<InText> inText(const Json& value);
// A string left in `text`, read as the parse would have read it.
std::string readInText(std::string_view text, InText where);
// The marker, for the reader; no document read from text holds binary values otherwise.
inline constexpr std::uint64_t inTextSubtype = 0x7e;
Json inTextValue(InText where);

// Overwrites every string value of a decoded secret document before it is freed.
void wipeStrings(Json& value);

// Compact text; DecodeError when a string is not valid UTF-8.
std::string dump(const Json& value);

// Members of an object. `required` throws when the member is missing; `optional` gives null for
// a missing member or a JSON null. Both throw when `object` is not an object.
const Json& required(const Json& object, std::string_view name);
const Json* optional(const Json& object, std::string_view name);

// Typed readers; each throws DecodeError on a value of another JSON type.
std::string string(const Json& value);
bool boolean(const Json& value);
std::int64_t integer(const Json& value);  // integer-form numbers only, within int64
Date date(const Json& value);             // any finite number
Bytes bytes(const Json& value);           // strict standard Base64 text
Uuid uuid(const Json& value);             // 36-character identifier text, either case
const Json& array(const Json& value);
const Json& object(const Json& value);

// Writers for the stored forms.
Json fromDate(Date date);
Json fromBytes(std::span<const std::uint8_t> bytes);
Json fromUuid(const Uuid& id);

}  // namespace tirelo::json
