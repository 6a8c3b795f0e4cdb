#include "TireloCore/backup/BackupArchive.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <span>
#include <string>

#include "TireloCore/backup/BackupError.h"
#include "TireloCore/base/Base64.h"
#include "TireloCore/base/JsonReader.h"
#include "TireloCore/base/Utf8.h"

namespace tirelo {

template <typename Record>
void sortByIdentifier(std::vector<Record>& records) {
    // Uuid orders like its uppercase text.
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.id < b.id; });
}

template void sortByIdentifier(std::vector<StoredLine>&);
template void sortByIdentifier(std::vector<StoredFamily>&);
template void sortByIdentifier(std::vector<StoredAttachment>&);

namespace json {
namespace {

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Extra characters that escaping `c` adds.
constexpr std::size_t escapeCost(unsigned char c) {
    if (c == '"' || c == '\\' || c == '/' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
        return 1;
    return c < 0x20 ? 5 : 0;
}

// Two tight passes (measure, then write in place): the strings are mostly Base64 of
// attachment contents, megabytes long, so each pass calls `checkpoint` between slices.
void appendString(Bytes& out, std::string_view text, const BackupArchive::Checkpoint* checkpoint) {
    static constexpr char hex[] = "0123456789abcdef";
    const bool checks = checkpoint && *checkpoint;
    // Without a checkpoint, one slice: the passes stay as tight as they can be.
    const std::size_t slice = checks ? std::size_t{1} << 20 : std::max<std::size_t>(text.size(), 1);
    std::size_t extra = 0;
    bool ascii = true;
    for (std::size_t from = 0; from < text.size(); from += slice) {
        if (checks && from > 0) (*checkpoint)();
        const std::size_t end = std::min(text.size(), from + slice);
        for (std::size_t i = from; i < end; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            extra += escapeCost(c);
            ascii &= c < 0x80;
        }
    }
    if (!ascii && !isValidUtf8(text)) throw DecodeError("invalid UTF-8");
    const std::size_t start = out.size();
    out.resize(start + text.size() + extra + 2);
    std::uint8_t* to = out.data() + start;
    *to++ = '"';
    for (std::size_t from = 0; from < text.size(); from += slice) {
        if (checks && from > 0) (*checkpoint)();
        const std::size_t end = std::min(text.size(), from + slice);
        for (std::size_t i = from; i < end; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (escapeCost(c) == 0) {
                *to++ = c;
                continue;
            }
            *to++ = '\\';
            switch (c) {
                case '\b': *to++ = 'b'; break;
                case '\f': *to++ = 'f'; break;
                case '\n': *to++ = 'n'; break;
                case '\r': *to++ = 'r'; break;
                case '\t': *to++ = 't'; break;
                case '"':
                case '\\':
                case '/': *to++ = c; break;
                default:
                    *to++ = 'u';
                    *to++ = '0';
                    *to++ = '0';
                    *to++ = static_cast<std::uint8_t>(hex[c >> 4]);
                    *to++ = static_cast<std::uint8_t>(hex[c & 0xF]);
            }
        }
    }
    *to = '"';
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

void appendSorted(Bytes& out, const Json& value, const BackupArchive::Checkpoint* checkpoint) {
    switch (value.type()) {
        case Json::value_t::object: {
            // nlohmann keeps members in a std::map: already in code-point order.
            out.push_back('{');
            bool first = true;
            for (const auto& [name, member] : value.items()) {
                if (!first) out.push_back(',');
                first = false;
                appendString(out, name, nullptr);
                out.push_back(':');
                appendSorted(out, member, checkpoint);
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
                appendSorted(out, element, checkpoint);
            }
            out.push_back(']');
            break;
        }
        case Json::value_t::string: appendString(out, value.get_ref<const std::string&>(), checkpoint); break;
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

// Collects the document and hands it to the sink in pieces of about `piece` bytes, or keeps it
// whole when there is no sink.
// Past the size limit it throws before handing anything more on: a document the restore would
// refuse is never completed.
class Writer {
public:
    static constexpr std::size_t piece = std::size_t{1} << 20;

    Writer(Bytes& buffer, const BackupArchive::Sink* sink,
           const BackupArchive::Checkpoint* checkpoint = nullptr)
        : buffer_(buffer), sink_(sink), checkpoint_(checkpoint), limit_(BackupArchive::sizeLimit()) {}

    Bytes& buffer() { return buffer_; }
    void checkpoint() const {
        if (checkpoint_ && *checkpoint_) (*checkpoint_)();
    }
    void put(char c) { buffer_.push_back(static_cast<std::uint8_t>(c)); }
    void name(std::string_view member) {
        json::appendSorted(buffer_, Json(member));
        put(':');
    }
    void value(const Json& v) {
        json::appendSorted(buffer_, v, checkpoint_);
        checkSize();
        if (sink_ && buffer_.size() >= piece) flush();
    }
    void flush() {
        checkSize();
        if (!sink_ || buffer_.empty()) return;
        // With a checkpoint, a piece at a time, so that a stop asked meanwhile is seen between two.
        const std::span<const std::uint8_t> all(buffer_);
        const bool checks = checkpoint_ && *checkpoint_;
        const std::size_t step = checks ? piece : all.size();
        for (std::size_t from = 0; from < all.size(); from += step) {
            if (from > 0 && checks) (*checkpoint_)();
            (*sink_)(all.subspan(from, std::min(step, all.size() - from)));
        }
        handed_ += buffer_.size();
        buffer_.clear();
    }

private:
    void checkSize() const {
        if (buffer_.size() > limit_ || handed_ > limit_ - buffer_.size()) throw BackupError::archiveTooLarge;
    }

    Bytes& buffer_;
    const BackupArchive::Sink* sink_;
    const BackupArchive::Checkpoint* checkpoint_;
    std::size_t limit_;
    std::size_t handed_ = 0;
};

template <typename Record>
void writeList(Writer& out, const std::vector<Record>& records) {
    out.put('[');
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) out.put(',');
        // One record's JSON at a time: a large attachment is never held twice over.
        out.value(records[i].toJson());
    }
    out.put(']');
}

// The record's JSON form, its content's Base64 made a slice at a time with a checkpoint between
// two, so that a stop never waits for the whole of a large content; the content is freed.
Json recordBetweenCheckpoints(StoredAttachment& attachment, const Writer& out) {
    const Bytes content = std::move(attachment.contentCiphertext);
    attachment.contentCiphertext = Bytes();
    Json record = attachment.toJson();
    // Whole groups of three bytes: the slices' Base64 joined is the whole content's.
    constexpr std::size_t slice = 3 * (std::size_t{1} << 18);
    const std::span<const std::uint8_t> bytes(content);
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t from = 0; from < bytes.size(); from += slice) {
        if (from > 0) out.checkpoint();
        text += base64::encode(bytes.subspan(from, std::min(slice, bytes.size() - from)));
    }
    record["contentCiphertext"] = std::move(text);
    return record;
}

// Members in sorted order: attachments, families, format, header, lines, version. With
// `release`, each attachment's content is freed once written.
void writeDocument(Writer& out, const BackupArchive& archive, std::vector<StoredAttachment>* release,
                   const BackupArchive::NextAttachment* next = nullptr) {
    out.put('{');
    if (archive.attachments) {
        out.name("attachments");
        out.put('[');
        for (std::size_t i = 0; i < archive.attachments->size(); ++i) {
            if (i > 0) out.put(',');
            out.value((*archive.attachments)[i].toJson());
            if (release) Bytes().swap((*release)[i].contentCiphertext);
        }
        out.put(']');
        out.put(',');
    } else if (next) {
        out.name("attachments");
        out.put('[');
        StoredAttachment attachment;
        for (bool first = true; (*next)(attachment); first = false) {
            if (!first) out.put(',');
            out.checkpoint();
            out.value(recordBetweenCheckpoints(attachment, out));
        }
        out.put(']');
        out.put(',');
    }
    out.name("families");
    writeList(out, archive.families);
    out.put(',');
    out.name("format");
    out.value(Json(archive.format));
    out.put(',');
    out.name("header");
    out.value(archive.header.toJson());
    out.put(',');
    out.name("lines");
    writeList(out, archive.lines);
    out.put(',');
    out.name("version");
    out.value(Json(archive.version));
    out.put('}');
    out.flush();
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

// The Base64 text of a content left in the document's text, checked as base64::decode checks it
// (and decoded into `out` when given) a piece at a time, so that the text is never copied out
// whole. Pieces hold whole groups of four characters, and the last group, the only one that may
// end in '=', is always decoded last.
bool decodeInText(std::string_view text, const json::InText& where, Bytes* out) {
    if (where.offset == 0 || where.offset > text.size() || where.length + 1 > text.size() - where.offset ||
        text[where.offset - 1] != '"') {
        throw json::DecodeError("not a string of this text");
    }
    json::Reader reader = json::Reader::ofCheckedText(text.substr(where.offset - 1, where.length + 2));
    if (out) {
        out->clear();
        out->reserve(where.length / 4 * 3);
    }
    std::string pending;
    bool valid = true;
    const auto decodeGroups = [&](std::string_view groups, bool last) {
        if (!last && groups.find('=') != std::string_view::npos) return false;
        const std::optional<Bytes> decoded = base64::decode(groups);
        if (!decoded) return false;
        if (out) out->insert(out->end(), decoded->begin(), decoded->end());
        return true;
    };
    reader.readStringInPieces([&](std::string_view piece) {
        if (!valid) return;
        pending.append(piece);
        if (pending.size() < 2 * json::Reader::pieceSize) return;
        const std::size_t groups = (pending.size() - 4) / 4 * 4;
        valid = decodeGroups(std::string_view(pending).substr(0, groups), false);
        pending.erase(0, groups);
    });
    reader.finish();
    return valid && decodeGroups(pending, true);
}

// One attachment of a document whose contents were left in its text: read with an empty
// content, its content's Base64 checked where it lies (`place`).
StoredAttachment attachmentInText(Json& element, std::string_view text, json::InText& place) {
    bool placed = false;
    if (element.is_object()) {
        if (auto it = element.find("contentCiphertext"); it != element.end()) {
            if (auto found = json::inText(*it)) {
                place = *found;
                placed = true;
                *it = "";
            }
        }
    }
    StoredAttachment record = StoredAttachment::fromJson(element);
    if (placed) {
        // Checked now, decoded again when saved: never all contents at once.
        if (!decodeInText(text, place, nullptr)) throw json::DecodeError("invalid Base64");
    } else {
        // A content that is not a string was refused above; an in-text one always is.
        place = json::InText{};
    }
    return record;
}

std::vector<StoredAttachment> readAttachmentsInText(Json& list, std::string_view text,
                                                    std::vector<json::InText>& where) {
    json::array(list);
    std::vector<StoredAttachment> records;
    records.reserve(list.size());
    where.clear();
    where.reserve(list.size());
    for (auto& element : list) {
        json::InText place;
        records.push_back(attachmentInText(element, text, place));
        where.push_back(place);
        element = nullptr;
    }
    return records;
}

BackupArchive read(Json& value, bool release, std::string_view text = {}, bool inText = false) {
    json::object(value);
    BackupArchive archive;
    archive.format = json::string(json::required(value, "format"));
    archive.version = json::integer(json::required(value, "version"));
    archive.header = VaultHeader::fromJson(json::required(value, "header"));
    archive.lines = readList<StoredLine>(member(value, "lines"), release);
    archive.families = readList<StoredFamily>(member(value, "families"), release);
    if (auto it = value.find("attachments"); it != value.end() && !it->is_null()) {
        archive.attachments = inText ? readAttachmentsInText(*it, text, archive.contentsInText)
                                     : readList<StoredAttachment>(*it, release);
    }
    return archive;
}

// What the decoders read of a value: the members a shape names, each read as its own shape says;
// any other member is checked and counted by the reader, never built. A container where a plain
// value is read, or an array where an object is, stands as an empty one of its kind: a decoder
// refuses it as it refuses the whole one. The names are those the records' and the header's
// decoders ask for.
struct Shape {
    std::vector<std::pair<std::string_view, const Shape*>> members;  // none: a plain value
    bool leftInText = false;                                         // a string left in the text

    const Shape* member(std::string_view name) const {
        for (const auto& [known, shape] : members)
            if (known == name) return shape;
        return nullptr;
    }
};

const Shape plainValue{};
const Shape contentInText{{}, true};
const Shape envelopeShape{{{"salt", &plainValue},
                           {"opsLimit", &plainValue},
                           {"memLimit", &plainValue},
                           {"wrappedKey", &plainValue}}};
const Shape headerShape{{{"version", &plainValue},
                         {"envelope", &envelopeShape},
                         {"recoveryEnvelope", &envelopeShape},
                         {"recoveryCodeCreatedAt", &plainValue}}};
const Shape lineShape{{{"id", &plainValue},
                       {"witnessCiphertext", &plainValue},
                       {"payloadCiphertext", &plainValue},
                       {"createdAt", &plainValue},
                       {"updatedAt", &plainValue},
                       {"orderedAt", &plainValue}}};
const Shape familyShape{{{"id", &plainValue}, {"nameCiphertext", &plainValue}}};
const Shape attachmentShape{{{"id", &plainValue},
                             {"headerCiphertext", &plainValue},
                             {"contentCiphertext", &contentInText},
                             {"createdAt", &plainValue}}};

Json readShaped(json::Reader& reader, const Shape& shape) {
    switch (reader.next()) {
        case json::Reader::Kind::object: {
            if (shape.members.empty()) break;
            reader.enterObject();
            Json value(Json::value_t::object);
            auto& members = value.get_ref<Json::object_t&>();
            std::string name;
            while (reader.nextMember(name)) {
                if (const Shape* kept = shape.member(name))
                    members[std::move(name)] = readShaped(reader, *kept);  // the last of twins wins
                else
                    reader.skip();
            }
            return value;
        }
        case json::Reader::Kind::array: reader.skip(); return Json::array();
        case json::Reader::Kind::string:
            if (shape.leftInText) return json::inTextValue(reader.readStringInText());
            return reader.readTree();
        default: return reader.readTree();
    }
    reader.skip();
    return Json::object();
}

// The elements of the array starting at `offset`, counted without reading them, up to the
// records of `smallest` bytes its text could hold, so that a list of tiny values is never made
// room for beyond that; none when the counting finds the text malformed (its reading fails then).
std::size_t elementCount(std::string_view text, std::size_t offset, std::size_t smallest) {
    const std::size_t room = (text.size() - offset) / smallest;
    try {
        json::Reader counter = json::Reader::ofReadValue(text.substr(offset));
        counter.enterArray();
        std::size_t count = 0;
        while (count < room && counter.nextElement()) {
            counter.skip();
            ++count;
        }
        return count;
    } catch (const json::DecodeError&) {
        return 0;
    }
}

// A list of records read one element at a time, each decoded as soon as it is read: one that
// fails makes the whole list unreadable, and the rest is then only checked. The list is made
// its final size before the first record, so that it never grows by copies; a check that keeps
// only the identifiers holds no record at all.
template <typename Record>
struct RecordList {
    bool keepRecords = true;
    bool present = false;
    bool readable = false;
    std::vector<Record> records;
    std::vector<Uuid> identifiers;
    std::vector<json::InText> contents;  // attachments kept whole only

    // As before any reading, but for what it keeps; a later list of one name replaces an earlier.
    void reset() {
        const bool keep = keepRecords;
        *this = RecordList();
        keepRecords = keep;
    }

    void add(Record&& record, const json::InText* content = nullptr) {
        if (!keepRecords) {
            identifiers.push_back(record.id);
            return;
        }
        records.push_back(std::move(record));
        if (content) contents.push_back(*content);
    }

    // `smallest` is the shortest text that decodes as a record.
    template <class Decode>
    void read(json::Reader& reader, std::string_view text, const Shape& shape, std::string_view smallest,
              const Decode& decode) {
        reset();
        present = true;
        if (reader.next() != json::Reader::Kind::array) {
            reader.skip();
            return;
        }
        const std::size_t count = elementCount(text, reader.offset(), smallest.size());
        if (keepRecords)
            records.reserve(count);
        else
            identifiers.reserve(count);
        readable = true;
        reader.enterArray();
        while (reader.nextElement()) {
            if (!readable) {
                reader.skip();
                continue;
            }
            Json element = readShaped(reader, shape);
            try {
                decode(element, *this);
            } catch (const json::DecodeError&) {
                readable = false;
            } catch (const nlohmann::json::exception&) {
                readable = false;
            }
            if (!readable) {
                std::vector<Record>().swap(records);
                std::vector<Uuid>().swap(identifiers);
                std::vector<json::InText>().swap(contents);
            }
        }
    }

    void refuseUnlessRead() const {
        if (!present) throw json::DecodeError("missing list");
        if (!readable) throw json::DecodeError("unreadable list");
    }
    std::vector<Record> take() && {
        refuseUnlessRead();
        return std::move(records);
    }
    std::vector<Uuid> takeIdentifiers() && {
        refuseUnlessRead();
        return std::move(identifiers);
    }
};

// The shortest texts that decode as each record.
constexpr std::string_view smallestLine =
    R"({"id":"00000000-0000-0000-0000-000000000000","witnessCiphertext":"","payloadCiphertext":"",)"
    R"("createdAt":0,"updatedAt":0,"orderedAt":0})";
constexpr std::string_view smallestFamily =
    R"({"id":"00000000-0000-0000-0000-000000000000","nameCiphertext":""})";
constexpr std::string_view smallestAttachment =
    R"({"id":"00000000-0000-0000-0000-000000000000","headerCiphertext":"","contentCiphertext":"",)"
    R"("createdAt":0})";

// What both readings of a document's text leave: the top-level members and the three lists.
struct ReadDocument {
    BackupArchive::Outline outline;  // its lists left empty
    RecordList<StoredLine> lines;
    RecordList<StoredFamily> families;
    RecordList<StoredAttachment> attachments;
};

ReadDocument readDocument(std::string_view text, const BackupArchive::VersionCheck& check, bool keepRecords) {
    json::Reader reader(text);
    if (reader.next() != json::Reader::Kind::object) {
        reader.skip();
        reader.finish();
        throw json::DecodeError("expected an object");
    }
    std::optional<Json> format, version, header;
    ReadDocument read;
    read.lines.keepRecords = read.families.keepRecords = read.attachments.keepRecords = keepRecords;
    reader.enterObject();
    std::string name;
    while (reader.nextMember(name)) {
        if (name == "format") {
            format = readShaped(reader, plainValue);
        } else if (name == "version") {
            version = readShaped(reader, plainValue);
        } else if (name == "header") {
            header = readShaped(reader, headerShape);
        } else if (name == "lines") {
            read.lines.read(reader, text, lineShape, smallestLine,
                            [](const Json& element, RecordList<StoredLine>& list) {
                                list.add(StoredLine::fromJson(element));
                            });
        } else if (name == "families") {
            read.families.read(reader, text, familyShape, smallestFamily,
                               [](const Json& element, RecordList<StoredFamily>& list) {
                                   list.add(StoredFamily::fromJson(element));
                               });
        } else if (name == "attachments") {
            // Missing or null: the archive leaves the target's attachments alone.
            if (reader.next() == json::Reader::Kind::null) {
                reader.readNull();
                read.attachments.reset();
                continue;
            }
            read.attachments.read(reader, text, attachmentShape, smallestAttachment,
                                  [text](Json& element, RecordList<StoredAttachment>& list) {
                                      json::InText place;
                                      StoredAttachment record = attachmentInText(element, text, place);
                                      list.add(std::move(record), &place);
                                  });
        } else {
            reader.skip();
        }
    }
    reader.finish();
    if (check) check(format ? &*format : nullptr, version ? &*version : nullptr);

    if (!format || !version || !header) throw json::DecodeError("missing member");
    read.outline.format = json::string(*format);
    read.outline.version = json::integer(*version);
    read.outline.header = VaultHeader::fromJson(*header);
    return read;
}

std::size_t sizeEstimate(const BackupArchive& archive) {
    // Base64 grows bytes by 4/3; the rest is names and punctuation.
    std::size_t bytes = 1024;
    for (const auto& line : archive.lines)
        bytes += line.witnessCiphertext.size() + line.payloadCiphertext.size() + 200;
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

const std::vector<std::string_view> BackupArchive::contentPath = {"attachments", "[]", "contentCiphertext"};

BackupArchive BackupArchive::fromJsonLeavingContents(Json&& value, std::string_view text) {
    return read(value, true, text, true);
}

BackupArchive BackupArchive::readLeavingContents(std::string_view text, const VersionCheck& check) {
    ReadDocument read = readDocument(text, check, true);
    BackupArchive archive;
    archive.format = std::move(read.outline.format);
    archive.version = read.outline.version;
    archive.header = std::move(read.outline.header);
    archive.lines = std::move(read.lines).take();
    archive.families = std::move(read.families).take();
    if (read.attachments.present) {
        archive.contentsInText = std::move(read.attachments.contents);
        archive.attachments = std::move(read.attachments).take();
    }
    return archive;
}

BackupArchive::Outline BackupArchive::readOutline(std::string_view text, const VersionCheck& check) {
    ReadDocument read = readDocument(text, check, false);
    Outline outline = std::move(read.outline);
    outline.lines = std::move(read.lines).takeIdentifiers();
    outline.families = std::move(read.families).takeIdentifiers();
    if (read.attachments.present) outline.attachments = std::move(read.attachments).takeIdentifiers();
    return outline;
}

void BackupArchive::loadContent(std::size_t index, std::string_view text) {
    if (!attachments || index >= contentsInText.size() || index >= attachments->size()) return;
    const json::InText& where = contentsInText[index];
    if (where.offset == 0) return;
    Bytes decoded;
    if (!decodeInText(text, where, &decoded)) throw json::DecodeError("invalid Base64");
    (*attachments)[index].contentCiphertext = std::move(decoded);
}

Bytes BackupArchive::encode() const& {
    Bytes out;
    out.reserve(sizeEstimate(*this));
    Writer writer(out, nullptr);
    writeDocument(writer, *this, nullptr);
    return out;
}

Bytes BackupArchive::encode() && {
    Bytes out;
    out.reserve(sizeEstimate(*this));
    Writer writer(out, nullptr);
    writeDocument(writer, *this, attachments ? &*attachments : nullptr);
    return out;
}

void BackupArchive::encode(const Sink& sink) const {
    Bytes buffer;
    buffer.reserve(Writer::piece + Writer::piece / 4);
    Writer writer(buffer, &sink);
    writeDocument(writer, *this, nullptr);
}

void BackupArchive::encode(const Sink& sink, const NextAttachment& next, const Checkpoint& checkpoint) const {
    Bytes buffer;
    buffer.reserve(Writer::piece + Writer::piece / 4);
    Writer writer(buffer, &sink, &checkpoint);
    writeDocument(writer, *this, nullptr, &next);
}

namespace {
std::atomic<std::size_t> currentSizeLimit{BackupArchive::defaultSizeLimit};
}  // namespace

std::size_t BackupArchive::sizeLimit() { return currentSizeLimit.load(); }

BackupArchive::ScopedSizeLimit::ScopedSizeLimit(std::size_t limit)
    : previous_(currentSizeLimit.exchange(limit)) {}

BackupArchive::ScopedSizeLimit::~ScopedSizeLimit() { currentSizeLimit.store(previous_); }

}  // namespace tirelo
