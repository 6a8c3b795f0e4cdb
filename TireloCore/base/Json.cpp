#include "TireloCore/base/Json.h"

#include <cmath>
#include <limits>

#include "TireloCore/base/Base64.h"
#include "TireloCore/base/Utf8.h"

namespace tirelo::json {
namespace {

// nlohmann's reader and writer recurse on nesting; a hostile document must not exhaust the stack.
bool withinDepth(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}  // namespace

Json parse(std::string_view text) {
    if (!isValidUtf8(text)) throw DecodeError("invalid UTF-8");
    if (!withinDepth(text)) throw DecodeError("nested too deeply");
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        throw DecodeError(e.what());
    }
}

Json parse(std::span<const std::uint8_t> bytes) {
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string dump(const Json& value) {
    try {
        return value.dump();
    } catch (const nlohmann::json::exception& e) {
        throw DecodeError(e.what());
    }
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
