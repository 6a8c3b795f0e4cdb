#include "TireloCore/readers/OnePasswordImport.h"

#include <optional>
#include <utility>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/JsonReader.h"
#include "TireloCore/text/Text.h"

namespace tirelo::OnePasswordImport {
namespace {

// A record is pulled from its line's text, keeping only what it gives an entry: every other
// value is checked and counted by the reader as the whole tree would be, never built, so the
// same lines are refused and a line of many values costs no more than its text. Of twin members
// the last one counts, as in the tree.
using Kind = json::Reader::Kind;

// Overwrites a text read from the file, leaving it empty: an empty value counts as none.
void wipe(std::optional<std::string>& text) {
    if (text) tirelo::wipe(*text);
}

bool holds(const std::optional<std::string>& text) { return text && !text->empty(); }

// The member's value when it is a string.
std::optional<std::string> stringValue(json::Reader& reader) {
    if (reader.next() != Kind::string) {
        reader.skip();
        return std::nullopt;
    }
    std::string value;
    reader.readString(value);
    return value;
}

// Runs `element` on each element of an array while every one so far is an object; the rest is
// skipped. False when the value is no array or holds an element that is no object.
template <class Element>
bool eachObject(json::Reader& reader, const Element& element) {
    if (reader.next() != Kind::array) {
        reader.skip();
        return false;
    }
    reader.enterArray();
    bool objects = true;
    while (reader.nextElement()) {
        if (objects && reader.next() == Kind::object) {
            element();
            continue;
        }
        objects = false;
        reader.skip();
    }
    return objects;
}

// The members of an object, each handed to `member` with its name, which reads or skips its
// value. False, the value skipped, when it is no object.
template <class Member>
bool eachMember(json::Reader& reader, const Member& member) {
    if (reader.next() != Kind::object) {
        reader.skip();
        return false;
    }
    reader.enterObject();
    std::string name;
    while (reader.nextMember(name)) member(name);
    return true;
}

// What "secureContents" gives: the first address of "URLs", the first non-empty login and
// password of "fields" (each only when every element of its list is an object), the note.
struct Contents {
    std::optional<std::string> firstUrl;
    std::optional<std::string> login;
    std::optional<std::string> password;
    std::optional<std::string> notes;

    Contents() = default;
    Contents(Contents&&) noexcept = default;
    Contents& operator=(Contents&&) noexcept = default;
    ~Contents() { wipe(); }
    void wipe() {
        OnePasswordImport::wipe(firstUrl);
        OnePasswordImport::wipe(login);
        OnePasswordImport::wipe(password);
        OnePasswordImport::wipe(notes);
    }
};

std::optional<std::string> readFirstUrl(json::Reader& reader) {
    std::optional<std::string> first;
    bool isFirst = true;
    const bool objects = eachObject(reader, [&] {
        if (!isFirst) {
            reader.skip();
            return;
        }
        isFirst = false;
        eachMember(reader, [&](const std::string& name) {
            if (name == "url") {
                wipe(first);
                first = stringValue(reader);
            } else {
                reader.skip();
            }
        });
    });
    if (!objects) wipe(first);
    return first;
}

// The first non-empty value of each designation wins.
void readFields(json::Reader& reader, Contents& contents) {
    struct Found {
        std::optional<std::string> login, password, value, designation;
        ~Found() {
            wipe(login);
            wipe(password);
            wipe(value);
            wipe(designation);
        }
    } found;
    const bool objects = eachObject(reader, [&] {
        wipe(found.value);
        found.designation.reset();  // no secret: a field's kind
        eachMember(reader, [&](const std::string& name) {
            if (name == "value") {
                wipe(found.value);
                found.value = stringValue(reader);
            } else if (name == "designation") {
                found.designation = stringValue(reader);
            } else {
                reader.skip();
            }
        });
        if (!holds(found.value) || !found.designation) return;
        if (*found.designation == "username" && !holds(found.login))
            std::swap(found.login, found.value);
        else if (*found.designation == "password" && !holds(found.password))
            std::swap(found.password, found.value);
    });
    wipe(contents.login);
    wipe(contents.password);
    if (objects) {
        std::swap(contents.login, found.login);
        std::swap(contents.password, found.password);
    }
}

Contents readContents(json::Reader& reader) {
    Contents contents;
    eachMember(reader, [&](const std::string& name) {
        if (name == "URLs") {
            wipe(contents.firstUrl);
            contents.firstUrl = readFirstUrl(reader);
        } else if (name == "fields") {
            readFields(reader, contents);
        } else if (name == "notesPlain") {
            wipe(contents.notes);
            contents.notes = stringValue(reader);
        } else {
            reader.skip();
        }
    });
    return contents;
}

struct Record {
    bool trashed = false;
    std::optional<std::string> typeName;
    std::optional<std::string> title;
    std::optional<std::string> location;
    Contents contents;  // empty unless "secureContents" is an object

    Record() = default;
    Record(Record&&) noexcept = default;
    Record& operator=(Record&&) = delete;
    ~Record() {
        wipe(title);
        wipe(location);
    }
};

// The record of a line holding one JSON object, or nothing for any other JSON value.
// json::DecodeError when the line is no JSON.
std::optional<Record> pullRecord(std::string_view line) {
    json::Reader reader(line);
    Record record;
    const bool object = eachMember(reader, [&](const std::string& name) {
        if (name == "trashed") {
            if (reader.next() == Kind::boolean) {
                record.trashed = reader.readBoolean();
            } else {
                record.trashed = false;
                reader.skip();
            }
        } else if (name == "typeName") {
            record.typeName = stringValue(reader);
        } else if (name == "title") {
            wipe(record.title);
            record.title = stringValue(reader);
        } else if (name == "location") {
            wipe(record.location);
            record.location = stringValue(reader);
        } else if (name == "secureContents") {
            record.contents.wipe();
            record.contents = readContents(reader);
        } else {
            reader.skip();
        }
    });
    reader.finish();
    if (!object) return std::nullopt;
    return std::optional<Record>(std::move(record));
}

// The record's texts are moved into the fields, never copied.
std::optional<std::string>& url(Record& record) {
    if (record.location && !record.location->empty()) return record.location;
    return record.contents.firstUrl;
}

void moveInto(EntryFields& fields, EntryField field, std::optional<std::string>& text) {
    if (text && !text->empty()) fields[field] = std::move(*text);
}

EntryFields loginFields(std::string title, Record& record) {
    EntryFields fields;
    fields[EntryField::subject] = std::move(title);
    moveInto(fields, EntryField::url, url(record));
    moveInto(fields, EntryField::login, record.contents.login);
    moveInto(fields, EntryField::password, record.contents.password);
    moveInto(fields, EntryField::comment, record.contents.notes);
    return fields;
}

EntryFields noteFields(std::string title, Record& record) {
    EntryFields fields;
    fields[EntryField::subject] = std::move(title);
    moveInto(fields, EntryField::comment, record.contents.notes);
    return fields;
}

class Reader {
public:
    void readRecord(Record& record) {
        if (record.trashed) {
            ++result_.trashedCount;
            return;
        }
        if (!record.typeName) {
            ++result_.malformedLineCount;
            return;
        }
        const std::string& typeName = *record.typeName;
        std::string title = record.title ? std::move(*record.title) : std::string();

        EntryFields fields;
        if (typeName == "webforms.WebForm") {
            fields = loginFields(std::move(title), record);
        } else if (typeName == "securenotes.SecureNote") {
            fields = noteFields(std::move(title), record);
        } else {
            tallyIgnored(typeName);
            tirelo::wipe(title);
            return;
        }
        erase_if(fields, [](const auto& field) { return field.second.empty(); });
        if (fields.empty()) {
            ++result_.malformedLineCount;
        } else {
            result_.entries.push_back(std::move(fields));
        }
    }

    void readLine(std::string_view line) {
        line = text::trimmedView(line);
        if (line.empty() || line == recordSeparator) return;
        try {
            if (std::optional<Record> record = pullRecord(line)) {
                readRecord(*record);
                return;
            }
        } catch (const json::DecodeError&) {
        }
        ++result_.malformedLineCount;
    }

    Result take() && { return std::move(result_); }

private:
    // Type names count together when they are canonically equivalent; the first spelling seen
    // names the count.
    void tallyIgnored(const std::string& typeName) {
        auto [it, inserted] = spellings_.try_emplace(text::nfc(typeName), typeName);
        ++result_.ignoredTypeCounts[it->second];
    }

    Result result_;
    std::map<std::string, std::string> spellings_;
};

// U+0085, U+2028 and U+2029 end a line; returns the break's length in bytes at `i`, 0 when there
// is none.
std::size_t wideLineBreakAt(std::string_view text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;
    if (byte == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
        const auto last = static_cast<unsigned char>(text[i + 2]);
        if (last == 0xA8 || last == 0xA9) return 3;
    }
    return 0;
}

}  // namespace

Result parse(std::string_view text) {
    // U+000A to U+000D always end a line: JSON never holds them raw, even inside a string. JSON
    // does allow U+0085, U+2028 and U+2029 raw inside a string, so those end a line only outside
    // one, and a note holding them stays in its record.
    Reader reader;
    std::size_t start = 0;
    bool inString = false, escaped = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        std::size_t length = 0;
        if (c >= 0x0A && c <= 0x0D) {
            length = 1;
        } else if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else {
            length = wideLineBreakAt(text, i);
        }
        if (length == 0) {
            ++i;
            continue;
        }
        if (i > start) reader.readLine(text.substr(start, i - start));
        i += length;
        start = i;
        inString = escaped = false;
    }
    if (start < text.size()) reader.readLine(text.substr(start));
    return std::move(reader).take();
}

std::ostream& operator<<(std::ostream& out, const Result& result) {
    out << "OnePasswordImport.Result(entries: " << std::to_string(result.entries.size())
        << ", ignoredTypes: {";
    bool first = true;
    for (const auto& [name, count] : result.ignoredTypeCounts) {
        out << (first ? "" : ", ") << name << ": " << std::to_string(count);
        first = false;
    }
    return out << "}, trashed: " << std::to_string(result.trashedCount)
               << ", malformed: " << std::to_string(result.malformedLineCount) << ")";
}

void PrintTo(const Result& result, std::ostream* out) { *out << result; }

}  // namespace tirelo::OnePasswordImport
