#include "TireloCore/backup/BackupArchive.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "TireloCore/base/Utf8.h"

namespace tirelo {

template <typename Record>
void sortByIdentifier(std::vector<Record>& records) {
    // Uuid orders like its uppercase text.
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.id < b.id; });
}

template void sortByIdentifier(std::vector<StoredLine>&);
template void sortByIdentifier(std::vector<StoredFamily>&);
template void sortByIdentifier(std::vector<StoredAttachment>&);

namespace json {
namespace {

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void appendString(Bytes& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    if (!isValidUtf8(text)) throw DecodeError("invalid UTF-8");
    out.push_back('"');
    for (char c : text) {
        switch (c) {
            case '"': append(out, "\\\""); break;
            case '\\': append(out, "\\\\"); break;
            case '/': append(out, "\\/"); break;
            case '\b': append(out, "\\b"); break;
            case '\f': append(out, "\\f"); break;
            case '\n': append(out, "\\n"); break;
            case '\r': append(out, "\\r"); break;
            case '\t': append(out, "\\t"); break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    append(out, "\\u00");
                    out.push_back(static_cast<std::uint8_t>(hex[(c >> 4) & 0xF]));
                    out.push_back(static_cast<std::uint8_t>(hex[c & 0xF]));
                } else {
                    out.push_back(static_cast<std::uint8_t>(c));
                }
        }
    }
    out.push_back('"');
}

// Integral values below 2^53 are written without a fraction ("0", "788918400"); others in the
// shortest form that reads back to the same double.
void appendDouble(Bytes& out, double value) {
    if (!std::isfinite(value)) throw DecodeError("number out of range");
    char buffer[64];
    std::to_chars_result result;
    if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
        result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
    } else if (std::fabs(value) >= 1e-4 && std::fabs(value) < 9007199254740992.0) {
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    } else {
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    }
    append(out, std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

}  // namespace

void appendSorted(Bytes& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            // nlohmann keeps members in a std::map: already in code-point order.
            out.push_back('{');
            bool first = true;
            for (const auto& [name, member] : value.items()) {
                if (!first) out.push_back(',');
                first = false;
                appendString(out, name);
                out.push_back(':');
                appendSorted(out, member);
            }
            out.push_back('}');
            break;
        }
        case Json::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& element : value) {
                if (!first) out.push_back(',');
                first = false;
                appendSorted(out, element);
            }
            out.push_back(']');
            break;
        }
        case Json::value_t::string: appendString(out, value.get_ref<const std::string&>()); break;
        case Json::value_t::boolean: append(out, value.get<bool>() ? "true" : "false"); break;
        case Json::value_t::number_integer: append(out, std::to_string(value.get<std::int64_t>())); break;
        case Json::value_t::number_unsigned: append(out, std::to_string(value.get<std::uint64_t>())); break;
        case Json::value_t::number_float: appendDouble(out, value.get<double>()); break;
        case Json::value_t::null:
        case Json::value_t::discarded: append(out, "null"); break;
        case Json::value_t::binary: throw DecodeError("binary value");
    }
}

}  // namespace json

namespace {

using json::Json;

template <typename Record>
void appendList(Bytes& out, const std::vector<Record>& records) {
    out.push_back('[');
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) out.push_back(',');
        // One record's JSON at a time: a large attachment is never held twice over.
        json::appendSorted(out, records[i].toJson());
    }
    out.push_back(']');
}

template <typename Record>
std::vector<Record> readList(Json& list, bool release) {
    json::array(list);
    std::vector<Record> records;
    records.reserve(list.size());
    for (auto& element : list) {
        records.push_back(Record::fromJson(element));
        if (release) element = nullptr;
    }
    return records;
}

Json& member(Json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end()) throw json::DecodeError(std::string("missing member ") + name);
    return *it;
}

BackupArchive read(Json& value, bool release) {
    json::object(value);
    BackupArchive archive;
    archive.format = json::string(json::required(value, "format"));
    archive.version = json::integer(json::required(value, "version"));
    archive.header = VaultHeader::fromJson(json::required(value, "header"));
    archive.lines = readList<StoredLine>(member(value, "lines"), release);
    archive.families = readList<StoredFamily>(member(value, "families"), release);
    if (auto it = value.find("attachments"); it != value.end() && !it->is_null()) {
        archive.attachments = readList<StoredAttachment>(*it, release);
    }
    return archive;
}

std::size_t sizeEstimate(const BackupArchive& archive) {
    // Base64 grows bytes by 4/3; the rest is names and punctuation.
    std::size_t bytes = 1024;
    for (const auto& line : archive.lines) bytes += line.witnessCiphertext.size() + line.payloadCiphertext.size() + 200;
    for (const auto& family : archive.families) bytes += family.nameCiphertext.size() + 80;
    if (archive.attachments) {
        for (const auto& a : *archive.attachments)
            bytes += a.headerCiphertext.size() + a.contentCiphertext.size() + 150;
    }
    // Escaped solidi add about one character in 64.
    return bytes / 3 * 4 + bytes / 16;
}

}  // namespace

Json BackupArchive::toJson() const {
    auto list = [](const auto& records) {
        Json array = Json::array();
        for (const auto& record : records) array.push_back(record.toJson());
        return array;
    };
    Json value{{"format", format},
               {"version", version},
               {"header", header.toJson()},
               {"lines", list(lines)},
               {"families", list(families)}};
    if (attachments) value["attachments"] = list(*attachments);
    return value;
}

BackupArchive BackupArchive::fromJson(const Json& value) {
    Json copy = value;
    return read(copy, false);
}

BackupArchive BackupArchive::fromJson(Json&& value) { return read(value, true); }

Bytes BackupArchive::encode() const {
    Bytes out;
    out.reserve(sizeEstimate(*this));
    auto name = [&out](std::string_view member) {
        json::appendSorted(out, Json(member));
        out.push_back(':');
    };
    // Members in sorted order: attachments, families, format, header, lines, version.
    out.push_back('{');
    if (attachments) {
        name("attachments");
        appendList(out, *attachments);
        out.push_back(',');
    }
    name("families");
    appendList(out, families);
    out.push_back(',');
    name("format");
    json::appendSorted(out, Json(format));
    out.push_back(',');
    name("header");
    json::appendSorted(out, header.toJson());
    out.push_back(',');
    name("lines");
    appendList(out, lines);
    out.push_back(',');
    name("version");
    json::appendSorted(out, Json(version));
    out.push_back('}');
    return out;
}

}  // namespace tirelo
