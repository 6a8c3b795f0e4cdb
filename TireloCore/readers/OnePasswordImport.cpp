#include "TireloCore/readers/OnePasswordImport.h"

#include <optional>
#include <utility>

#include "TireloCore/base/Json.h"
#include "TireloCore/text/Text.h"

namespace tirelo::OnePasswordImport {
namespace {

using json::Json;

const Json* member(const Json& object, std::string_view name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

const std::string* stringMember(const Json& object, std::string_view name) {
    const Json* value = member(object, name);
    return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// The member as an array whose every element is an object, or none.
const Json::array_t* objectsMember(const Json& object, std::string_view name) {
    const Json* value = member(object, name);
    if (value == nullptr || !value->is_array()) return nullptr;
    for (const Json& element : *value)
        if (!element.is_object()) return nullptr;
    return &value->get_ref<const Json::array_t&>();
}

std::optional<std::string> url(const Json& record, const Json& contents) {
    if (const std::string* location = stringMember(record, "location"); location && !location->empty()) {
        return *location;
    }
    const Json::array_t* urls = objectsMember(contents, "URLs");
    if (urls == nullptr || urls->empty()) return std::nullopt;
    const std::string* first = stringMember(urls->front(), "url");
    if (first == nullptr || first->empty()) return std::nullopt;
    return *first;
}

EntryFields loginFields(const std::string& title, const Json& record, const Json& contents) {
    EntryFields fields;
    fields[EntryField::subject] = title;
    if (auto address = url(record, contents)) fields[EntryField::url] = std::move(*address);
    const std::string* login = nullptr;
    const std::string* password = nullptr;
    if (const Json::array_t* elements = objectsMember(contents, "fields")) {
        // The first non-empty value of each designation wins.
        for (const Json& element : *elements) {
            const std::string* value = stringMember(element, "value");
            if (value == nullptr || value->empty()) continue;
            const std::string* designation = stringMember(element, "designation");
            if (designation == nullptr) continue;
            if (*designation == "username" && login == nullptr) login = value;
            if (*designation == "password" && password == nullptr) password = value;
        }
    }
    if (login != nullptr) fields[EntryField::login] = *login;
    if (password != nullptr) fields[EntryField::password] = *password;
    if (const std::string* notes = stringMember(contents, "notesPlain")) fields[EntryField::comment] = *notes;
    return fields;
}

EntryFields noteFields(const std::string& title, const Json& contents) {
    EntryFields fields;
    fields[EntryField::subject] = title;
    if (const std::string* notes = stringMember(contents, "notesPlain")) fields[EntryField::comment] = *notes;
    return fields;
}

class Reader {
public:
    void readRecord(const Json& record) {
        if (const Json* trashed = member(record, "trashed");
            trashed != nullptr && trashed->is_boolean() && trashed->get<bool>()) {
            ++result_.trashedCount;
            return;
        }
        const std::string* typeName = stringMember(record, "typeName");
        if (typeName == nullptr) {
            ++result_.malformedLineCount;
            return;
        }
        const std::string* titleText = stringMember(record, "title");
        const std::string title = titleText != nullptr ? *titleText : std::string();
        static const Json emptyObject = Json::object();
        const Json* contents = member(record, "secureContents");
        if (contents == nullptr || !contents->is_object()) contents = &emptyObject;

        EntryFields fields;
        if (*typeName == "webforms.WebForm") {
            fields = loginFields(title, record, *contents);
        } else if (*typeName == "securenotes.SecureNote") {
            fields = noteFields(title, *contents);
        } else {
            tallyIgnored(*typeName);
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
            Json value = json::parse(line);
            if (value.is_object()) {
                readRecord(value);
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
