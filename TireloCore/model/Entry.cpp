/*
 * Converts entries between their in-memory form, the stored payload and JSON text, and gives the
 * texts to show, search, print and wipe. Reading a document tries one streaming pass first; when
 * that pass refuses or throws, its partial result is wiped and the document is read again through
 * a JSON tree, whose answer or exception is final. In a listing, the streaming pass only checks
 * the versions and keeps them as text; EntryVersions parses that text later, under a lock, and
 * read_ tells which of the two forms it holds.
 */
#include "TireloCore/model/Entry.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "TireloCore/base/JsonReader.h"
#include "TireloCore/text/Text.h"

namespace tirelo {
namespace {

const std::string emDash = "\xE2\x80\x94";

template <typename Fields>
bool sameFields(const Fields& a, const Fields& b) {
    // The four-iterator std::equal also compares lengths, so a missing field differs from one
    // present with an empty text. Entries are paired in iteration order, so both sides must list
    // the same fields in the same order.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.first == y.first && text::canonicallyEqual(x.second, y.second);
    });
}

json::Json fieldsJson(const StoredFields& fields) {
    json::Json object = json::Json::object();
    for (const auto& [key, value] : fields) object[key] = value;
    return object;
}

// Keeps names that match no EntryField, unlike the readers that fill EntryFields.
StoredFields fieldsFromJson(const json::Json& value) {
    StoredFields fields;
    for (const auto& [key, text] : json::object(value).items()) fields[key] = json::string(text);
    return fields;
}

// The raw values of the fields present, in plain text order.
template <typename Fields>
std::string sortedNames(const Fields& fields) {
    std::vector<std::string> names;
    for (const auto& entry : fields) {
        if constexpr (std::is_same_v<Fields, EntryFields>)
            names.emplace_back(entry.first.rawValue());
        else
            names.push_back(entry.first);
    }
    std::sort(names.begin(), names.end());
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", \"" : "\"") + names[i] + "\"";
    return out + "]";
}

std::string optionalText(const std::optional<Uuid>& id) { return id ? id->uuidString() : "nil"; }
std::string optionalText(const std::optional<Date>& date) { return date ? date->description() : "nil"; }

}  // namespace

std::string& EntryFields::at(EntryField field) {
    // has() guards the access below, since the slot of an absent field holds nothing to point
    // into; the field is not added as operator[] would do.
    if (!has(field)) throw std::out_of_range("EntryFields::at");
    return slots_[at_(field)]->second;
}

const std::string& EntryFields::at(EntryField field) const {
    if (!has(field)) throw std::out_of_range("EntryFields::at");
    return slots_[at_(field)]->second;
}

StoredFields toStoredFields(const EntryFields& fields) {
    StoredFields stored;
    for (const auto& [field, value] : fields) stored.emplace(field.rawValue(), value);
    return stored;
}

// Names that match no EntryField are dropped, so a trip through EntryFields and back to
// StoredFields loses them.
EntryFields fromStoredFields(const StoredFields& fields) {
    EntryFields out;
    for (const auto& [key, value] : fields)
        if (auto field = EntryField::fromRawValue(key)) out.emplace(*field, value);
    return out;
}

bool fieldsEqual(const EntryFields& a, const EntryFields& b) { return sameFields(a, b); }
bool fieldsEqual(const StoredFields& a, const StoredFields& b) { return sameFields(a, b); }

json::Json StoredEntryVersion::toJson() const {
    return json::Json{{"fields", fieldsJson(fields)}, {"changedAt", json::fromDate(changedAt)}};
}

StoredEntryVersion StoredEntryVersion::fromJson(const json::Json& value) {
    return {fieldsFromJson(json::required(value, "fields")), json::date(json::required(value, "changedAt"))};
}

// A secret field gives the mask even when it is absent or empty, so the display does not tell
// whether it was filled.
std::string EntryVersion::displayValue(EntryField field) const {
    if (field.isSecret()) return std::string(Entry::passwordMask);
    auto it = fields.find(field);
    return it == fields.end() ? std::string() : it->second;
}

// familyID and deletedAt are left out when unset rather than written as null; fields and versions
// are written even when empty, since the readers require both.
json::Json EntryPayload::toJson() const {
    json::Json object = json::Json::object();
    object["fields"] = fieldsJson(fields);
    if (familyID) object["familyID"] = json::fromUuid(*familyID);
    json::Json list = json::Json::array();
    for (const auto& version : versions) list.push_back(version.toJson());
    object["versions"] = std::move(list);
    if (deletedAt) object["deletedAt"] = json::fromDate(*deletedAt);
    return object;
}

EntryPayload EntryPayload::fromJson(const json::Json& value) {
    EntryPayload payload;
    payload.fields = fieldsFromJson(json::required(value, "fields"));
    if (const json::Json* family = json::optional(value, "familyID")) payload.familyID = json::uuid(*family);
    for (const auto& version : json::array(json::required(value, "versions")))
        payload.versions.push_back(StoredEntryVersion::fromJson(version));
    if (const json::Json* deleted = json::optional(value, "deletedAt"))
        payload.deletedAt = json::date(*deleted);
    return payload;
}

// Each parameter hides the member of the same name, so code added to the body would see the
// moved-from parameter, not the member.
Entry::Entry(Uuid id, EntryFields fields, std::optional<Uuid> familyID, EntryVersions versions,
             std::optional<Date> deletedAt, Date createdAt, Date updatedAt, Date orderedAt, bool isDamaged)
    : fields(std::move(fields)),
      familyID(familyID),
      versions(std::move(versions)),
      deletedAt(deletedAt),
      createdAt(createdAt),
      updatedAt(updatedAt),
      orderedAt(orderedAt),
      isDamaged(isDamaged),
      id_(id) {}

// Copies the field texts, so wiping the entry does not reach them; wipeTexts() has an overload for
// the payload.
EntryPayload Entry::payload() const {
    EntryPayload payload{toStoredFields(fields), familyID, {}, deletedAt};
    payload.versions.reserve(versions.size());
    for (const auto& version : versions) payload.versions.push_back(version.stored());
    return payload;
}

namespace {

using Kind = json::Reader::Kind;

// Also runs on half-read content, so it must work at whatever point the reading stopped.
void wipeContent(EntryContent& content) {
    wipeFields(content.fields);
    for (EntryVersion& version : content.versions) wipeFields(version.fields);
}

void wipeContent(EntryListing& content) {
    wipeFields(content.fields);
    content.versions.wipe();
}

// The pull reading covers the documents the program writes. On anything else (a duplicate
// member, a value of another type, an error) it answers false or throws, and the document is
// read again through its tree, which gives the verdict: the two readings cannot differ.

// A "fields" object; every member must be a text. A repeated name keeps its last text, as the
// tree does. Without `keep` the texts are only checked and counted, as reading them would.
template <bool keep>
bool pullFields(json::Reader& reader, EntryFields& fields, std::string& name) {
    // next() only looks at the kind of the coming value; the enter, read or skip call after it
    // consumes the value.
    if (reader.next() != Kind::object) return false;
    reader.enterObject();
    while (reader.nextMember(name)) {
        // Checked before the name is looked up, so a member with an unknown name must be a text
        // too.
        if (reader.next() != Kind::string) return false;
        if constexpr (!keep) {
            reader.readStringInText();
            continue;
        }
        const auto field = EntryField::fromRawValue(name);
        if (!field) {
            reader.skip();
            continue;
        }
        std::string& text = fields[*field];
        // A repeated name finds its earlier text here, hence the wipe before it is replaced.
        wipe(text);
        reader.readString(text);
    }
    return true;
}

// Read into a list kept by the thread, then moved into one of the right size: a list grown an
// element at a time would move every version several times.
template <bool keep>
bool pullVersionsInto(json::Reader& reader, std::vector<EntryVersion>& versions, std::size_t& count,
                      std::string& name);

// Fills versions even when the reading answers false, so that the caller's wipeContent() reaches
// the partial texts instead of leaving them in the thread's list. clear() empties scratch but
// keeps its capacity for the next document.
bool pullVersions(json::Reader& reader, std::vector<EntryVersion>& versions, std::string& name) {
    thread_local std::vector<EntryVersion> scratch;
    scratch.clear();
    bool read = false;
    try {
        std::size_t count = 0;
        read = pullVersionsInto<true>(reader, scratch, count, name);
    } catch (...) {
        // The caller has no access to scratch, so after a throw its texts must be wiped here,
        // before the list waits for the thread's next call.
        for (EntryVersion& version : scratch) wipeFields(version.fields);
        scratch.clear();
        throw;
    }
    versions.reserve(scratch.size());
    // Moving fields leaves nothing of their texts behind.
    for (EntryVersion& version : scratch) versions.push_back(std::move(version));
    scratch.clear();
    return read;
}

template <bool keep>
bool pullVersionsInto(json::Reader& reader, std::vector<EntryVersion>& versions, std::size_t& count,
                      std::string& name) {
    if (reader.next() != Kind::array) return false;
    reader.enterArray();
    // Without keep, the dates land in this one throwaway value and the list stays empty; only
    // count and the answer are handed back.
    EntryVersion unkept(EntryFields{}, Date(0));
    while (reader.nextElement()) {
        if (reader.next() != Kind::object) return false;
        reader.enterObject();
        // Added before its fields are read, so a failure halfway leaves the texts in the list,
        // where the callers' wipes find them.
        EntryVersion& version = keep ? versions.emplace_back(EntryFields{}, Date(0)) : unkept;
        ++count;
        bool hasFields = false, hasDate = false;
        while (reader.nextMember(name)) {
            if (name == "fields") {
                if (hasFields) return false;
                hasFields = true;
                // The nested reading reuses name for its own members, so nothing in this branch
                // may look at name after the call.
                if (!pullFields<keep>(reader, version.fields, name)) return false;
            } else if (name == "changedAt") {
                if (hasDate || reader.next() != Kind::number) return false;
                hasDate = true;
                version.changedAt = Date(reader.readNumber().toDouble());
            } else {
                reader.skip();
            }
        }
        // Both members are required; a version that lacks one goes to the tree reading, where
        // json::required() refuses it.
        if (!hasFields || !hasDate) return false;
    }
    return true;
}

// The "versions" array checked as it would be read, and kept as its text.
bool pullVersionsText(json::Reader& reader, std::string_view text, EntryVersions& versions,
                      std::string& name) {
    std::vector<EntryVersion> none;
    std::size_t count = 0;
    // The kind is not needed, as pullVersionsInto() asks again and checks it. The call is there so
    // that offset() stands at the start of the array; the offset taken after the reading is its
    // end.
    reader.next();
    const std::size_t from = reader.offset();
    if (!pullVersionsInto<false>(reader, none, count, name)) return false;
    // Reached only when the whole array passed the check, so the kept text can be parsed later
    // without a fallback to the tree.
    versions = EntryVersions::unread(SecureBytes(text.substr(from, reader.offset() - from)), count);
    return true;
}

template <class Content>
bool pullContent(std::string_view text, Content& content) {
    json::Reader reader(text);
    if (reader.next() != Kind::object) return false;
    reader.enterObject();
    std::string name;
    // Each flag marks a member already met. A second occurrence gives false even if the first was
    // null, and at the end fields and versions must both have been met.
    bool fields = false, family = false, versions = false, deleted = false;
    while (reader.nextMember(name)) {
        if (name == "fields") {
            if (fields) return false;
            fields = true;
            if (!pullFields<true>(reader, content.fields, name)) return false;
        } else if (name == "versions") {
            if (versions) return false;
            versions = true;
            // A listing keeps the array as text, to be parsed on demand; entry content gets its
            // versions parsed now.
            if constexpr (std::is_same_v<Content, EntryListing>) {
                if (!pullVersionsText(reader, text, content.versions, name)) return false;
            } else {
                if (!pullVersions(reader, content.versions, name)) return false;
            }
        } else if (name == "familyID") {
            if (family) return false;
            family = true;
            const Kind kind = reader.next();
            if (kind == Kind::null) {
                reader.readNull();
            } else if (kind == Kind::string) {
                // name is borrowed for the identifier's text, as the member name has already been
                // compared. A text that does not parse gives false and leaves the verdict to the
                // tree.
                reader.readString(name);
                content.familyID = Uuid::parse(name);
                if (!content.familyID) return false;
            } else {
                return false;
            }
        } else if (name == "deletedAt") {
            if (deleted) return false;
            deleted = true;
            const Kind kind = reader.next();
            if (kind == Kind::null) {
                reader.readNull();
            } else if (kind == Kind::number) {
                content.deletedAt = Date(reader.readNumber().toDouble());
            } else {
                return false;
            }
        } else {
            reader.skip();
        }
    }
    reader.finish();
    return fields && versions;
}

// A text of the decoded document, moved into the entry rather than copied; what a short text
// leaves behind in the document is overwritten.
std::string takeText(json::Json& value) {
    if (!value.is_string()) throw json::DecodeError("expected a string");
    std::string& text = value.get_ref<std::string&>();
    std::string taken = std::move(text);
    wipe(text);
    return taken;
}

// The members of a "fields" object that name a field, into `fields`; every member must be a
// text, as in the payload's own reading.
void takeFields(json::Json& object, EntryFields& fields) {
    // Called for its check alone: it throws unless the value is an object.
    json::object(object);
    for (auto& [name, value] : object.items()) {
        // Taken before the name is looked up: an unknown member must be a text too, and its
        // content is wiped below instead of staying behind in the tree.
        std::string text = takeText(value);
        if (const auto field = EntryField::fromRawValue(name)) {
            fields.emplace(*field, std::move(text));
        } else {
            wipe(text);
        }
    }
}

// The object itself is not const, so casting away the const of json::required() is allowed;
// takeText() needs it to move texts out.
json::Json& member(json::Json& object, std::string_view name) {
    return const_cast<json::Json&>(json::required(object, name));
}

// The payload's own reading, through the tree, with every text moved into the content.
void takeContent(std::string_view text, EntryContent& content) {
    json::Json payload = json::parse(text);
    try {
        takeFields(member(payload, "fields"), content.fields);
        if (const json::Json* family = json::optional(payload, "familyID"))
            content.familyID = json::uuid(*family);
        json::Json& storedVersions = member(payload, "versions");
        json::array(storedVersions);
        // Reserved in full, so that growing the list does not move versions already read.
        content.versions.reserve(storedVersions.size());
        for (json::Json& version : storedVersions) {
            // Placed in content before its fields are taken, so that readThroughTree() can wipe a
            // half-read version if a later member throws.
            EntryVersion& read = content.versions.emplace_back(EntryFields{}, Date(0));
            takeFields(member(version, "fields"), read.fields);
            read.changedAt = json::date(json::required(version, "changedAt"));
        }
        if (const json::Json* deleted = json::optional(payload, "deletedAt"))
            content.deletedAt = json::date(*deleted);
        // Covers the strings that were not taken, such as members this reading does not know; the
        // handler does the same before it rethrows.
        json::wipeStrings(payload);
    } catch (...) {
        json::wipeStrings(payload);
        throw;
    }
}

}  // namespace

// What the tree reading gives: the verdict on a document the pull reading did not take.
static EntryContent readThroughTree(std::string_view text) {
    // Declared outside the try so that the handler can wipe what takeContent() had filled before
    // it threw.
    EntryContent content;
    try {
        takeContent(text, content);
    } catch (...) {
        wipeContent(content);
        throw;
    }
    return content;
}

EntryContent readEntryContent(std::string_view text) {
    EntryContent content;
    try {
        if (pullContent(text, content)) return content;
    } catch (const std::exception&) {
    }
    // The partial result is wiped and left aside; readThroughTree() starts from an empty content,
    // so the two readings do not mix.
    wipeContent(content);
    return readThroughTree(text);
}

EntryListing readEntryListing(std::string_view text) {
    EntryListing listing;
    try {
        if (pullContent(text, listing)) return listing;
    } catch (const std::exception&) {
    }
    wipeContent(listing);
    // This path has parsed the versions already, so the listing receives them as a list and not as
    // kept text.
    EntryContent content = readThroughTree(text);
    return {std::move(content.fields), content.familyID, std::move(content.versions), content.deletedAt};
}

// isRead() is a quick look without the lock. If it says unread, the flag is asked again under the
// lock, because another thread's readText() may have finished in between and cleared the text. A
// source still unread is copied as text, without parsing, and the copy gets a Pending with a lock
// of its own.
EntryVersions::EntryVersions(const EntryVersions& other) {
    if (!other.isRead()) {
        std::lock_guard guard(other.pending_->lock);
        if (!other.read_.load(std::memory_order_relaxed)) {
            pending_ = std::make_unique<Pending>();
            pending_->text = other.pending_->text;
            count_ = other.count_;
            read_.store(false, std::memory_order_relaxed);
            return;
        }
    }
    // Reached only for a source that has been read, whose list readText() no longer changes.
    list_ = other.list_;
}

// An atomic flag cannot be moved, so its value is stored by hand, before the source's own is
// changed. The source ends as an empty, read list: with pending_ gone, an unread flag would send
// readText() to a null pointer. Nothing is locked, so no other thread may use either object during
// the move.
EntryVersions::EntryVersions(EntryVersions&& other) noexcept
    : list_(std::move(other.list_)), pending_(std::move(other.pending_)), count_(other.count_) {
    read_.store(other.isRead(), std::memory_order_relaxed);
    other.list_.clear();
    other.count_ = 0;
    other.read_.store(true, std::memory_order_relaxed);
}

EntryVersions& EntryVersions::operator=(const EntryVersions& other) {
    // Copies first, then moves the copy in: if copying throws, the target keeps its value.
    if (this != &other) *this = EntryVersions(other);
    return *this;
}

EntryVersions& EntryVersions::operator=(EntryVersions&& other) noexcept {
    if (this != &other) {
        // The old kept text goes before pending_ is replaced. Without the self check above, this
        // would destroy the very text to be moved.
        wipeText();
        list_ = std::move(other.list_);
        pending_ = std::move(other.pending_);
        count_ = other.count_;
        read_.store(other.isRead(), std::memory_order_relaxed);
        other.list_.clear();
        other.count_ = 0;
        other.read_.store(true, std::memory_order_relaxed);
    }
    return *this;
}

// Expects an array text already checked in full, with its true number of elements: readText() does
// not compare its own count with this one.
EntryVersions EntryVersions::unread(SecureBytes text, std::size_t count) {
    EntryVersions versions;
    versions.pending_ = std::make_unique<Pending>();
    versions.pending_->text = std::move(text);
    versions.count_ = count;
    versions.read_.store(false, std::memory_order_relaxed);
    return versions;
}

// Turns the kept text into list_ once. pending_ must be set, as it holds the lock. When several
// threads arrive together, one parses; the others wait, find read_ true and return.
void EntryVersions::readText() const {
    std::lock_guard guard(pending_->lock);
    if (read_.load(std::memory_order_relaxed)) return;
    // Built aside, so that after a failure the text, list_ and read_ are as before and a later
    // call can try again.
    List read;
    try {
        json::Reader reader = json::Reader::ofReadValue(pending_->text.view());
        std::string name;
        std::size_t count = 0;
        // Checked whole when kept: only a failed allocation stops it now.
        if (!pullVersionsInto<true>(reader, read, count, name)) throw json::DecodeError("versions");
    } catch (...) {
        for (EntryVersion& version : read) wipeFields(version.fields);
        throw;
    }
    list_ = std::move(read);
    // Only the text goes; pending_ itself must stay, since guard still holds its lock and other
    // threads may be waiting on it.
    pending_->text.clear();
    pending_->text = SecureBytes();  // its buffer goes now, not with the entry
    // Stored last and with release, so that a thread whose acquire load sees true also sees the
    // finished list_.
    read_.store(true, std::memory_order_release);
}

// With pending_ gone, read_ must be true, or readText() would reach for a lock that no longer
// exists. list_ is not touched here; the move assignment replaces it next.
void EntryVersions::wipeText() {
    if (pending_) pending_->text.clear();
    pending_.reset();
    count_ = 0;
    read_.store(true, std::memory_order_relaxed);
}

// read_ turns true so that nobody parses the overwritten bytes; a value wiped while unread then
// has an empty list. The elements of list_ stay, with their texts wiped. The free function needs
// its tirelo:: prefix, since this member of the same name hides it.
void EntryVersions::wipe() {
    // The kept text is overwritten where it lies, its blocks left for the value's end: threads that
    // share out the wipe of a long list free nothing meanwhile.
    if (pending_) tirelo::wipe(pending_->text.data(), pending_->text.size());
    count_ = 0;
    read_.store(true, std::memory_order_relaxed);
    for (EntryVersion& version : list_) wipeFields(version.fields);
}

std::string Entry::value(EntryField field) const {
    auto it = fields.find(field);
    return it == fields.end() ? std::string() : it->second;
}

std::string Entry::displayValue(EntryField field) const {
    return field.isSecret() ? std::string(passwordMask) : value(field);
}

// A text of blanks counts as not filled, so title() and filledFields() pass over it, though
// value() still returns it.
bool Entry::has(EntryField field) const {
    auto it = fields.find(field);
    return it != fields.end() && !text::isBlank(it->second);
}

std::vector<EntryField> Entry::filledFields() const {
    std::vector<EntryField> filled;
    for (EntryField field : EntryField::allCases())
        if (has(field)) filled.push_back(field);
    return filled;
}

// The first filled field wins, in the order subject, login, url. has() comes before at(), which
// throws for an absent field.
std::string Entry::title() const {
    for (EntryField field : {EntryField::subject, EntryField::login, EntryField::url})
        if (has(field)) return fields.at(field);
    return emDash;
}

std::string Entry::searchText() const {
    // Decrypted texts: made in one buffer of the right size, with no copy freed on the way.
    const EntryField parts[] = {EntryField::subject, EntryField::url, EntryField::login, EntryField::comment};
    // Three spaces join the four parts, written even around an absent one. With subject "Mail",
    // login "ana" and nothing else, the size is 3 + 4 + 3 = 10. Both loops must agree, or the text
    // would outgrow its buffer and leave a copy in freed memory.
    std::size_t size = std::size(parts) - 1;
    for (const EntryField field : parts) {
        if (const auto it = fields.find(field); it != fields.end()) size += it->second.size();
    }
    std::string text;
    text.reserve(size);
    for (const EntryField field : parts) {
        if (field != parts[0]) text += ' ';
        if (const auto it = fields.find(field); it != fields.end()) text += it->second;
    }
    return text;
}

// Gives the strict order that std::sort needs; entries with the same date fall back to their
// identifiers, so their order does not depend on where they started.
bool Entry::precedes(const Entry& a, const Entry& b) {
    if (a.orderedAt != b.orderedAt) return a.orderedAt < b.orderedAt;
    return a.id_ < b.id_;  // the order of the uppercase text form
}

// Gives the number of fields, neither names nor texts, and a dash when there is no family.
std::ostream& operator<<(std::ostream& out, const Entry& entry) {
    return out << "Entry(id: " << entry.id().uuidString() << ", champs: " << entry.fields.size()
               << ", famille: " << (entry.familyID ? entry.familyID->uuidString() : emDash) << ")";
}

std::ostream& operator<<(std::ostream& out, const EntryVersion& version) {
    return out << "EntryVersion(changedAt: " << version.changedAt.description()
               << ", champs: " << version.fields.size() << ")";
}

std::ostream& operator<<(std::ostream& out, const StoredEntryVersion& version) {
    return out << "StoredEntryVersion(changedAt: " << version.changedAt.description()
               << ", champs: " << version.fields.size() << ")";
}

std::ostream& operator<<(std::ostream& out, const EntryPayload& payload) {
    return out << "EntryPayload(champs: " << payload.fields.size()
               << ", versions: " << payload.versions.size() << ")";
}

// Unlike the printers below, this one shows field values, so each text must pass through
// maskedIfSecret() before it reaches the stream.
void PrintTo(const EntryFields& fields, std::ostream* out) {
    *out << "{";
    for (auto it = fields.begin(); it != fields.end(); ++it)
        *out << (it == fields.begin() ? "" : ", ") << it->first.rawValue() << ": \""
             << EntryField::maskedIfSecret(it->first, it->second) << "\"";
    *out << "}";
}

// The mask is printed as a constant, whether or not the entry has a password, so the output does
// not depend on the stored one.
void PrintTo(const Entry& entry, std::ostream* out) {
    *out << "Entry(id: " << entry.id().uuidString() << ", champs: " << sortedNames(entry.fields)
         << ", motDePasse: \"" << Entry::passwordMask << "\", familyID: " << optionalText(entry.familyID)
         << ", versions: " << entry.versions.size() << ", isDamaged: " << (entry.isDamaged ? "true" : "false")
         << ")";
}

void PrintTo(const EntryVersion& version, std::ostream* out) {
    *out << "EntryVersion(changedAt: " << version.changedAt.description()
         << ", champs: " << sortedNames(version.fields) << ", motDePasse: \"" << Entry::passwordMask << "\")";
}

void PrintTo(const StoredEntryVersion& version, std::ostream* out) {
    *out << "StoredEntryVersion(changedAt: " << version.changedAt.description() << ")";
}

void PrintTo(const EntryPayload& payload, std::ostream* out) {
    *out << "EntryPayload(champs: " << sortedNames(payload.fields)
         << ", versions: " << payload.versions.size() << ", deletedAt: " << optionalText(payload.deletedAt)
         << ")";
}

// Overwrites the texts but leaves the fields in place, so the set can still be counted and walked.
void wipeFields(EntryFields& fields) {
    for (auto& [field, text] : fields) wipe(text);
}

void wipeFields(StoredFields& fields) {
    for (auto& [name, text] : fields) wipe(text);
}

// Earlier versions hold texts of their own, so wiping the current fields alone would leave those
// in memory.
void wipeTexts(EntryPayload& payload) {
    wipeFields(payload.fields);
    for (StoredEntryVersion& version : payload.versions) wipeFields(version.fields);
}

// versions.wipe() also covers versions not parsed yet, by overwriting their kept text instead of
// decoding it first.
void wipeTexts(Entry& entry) {
    wipeFields(entry.fields);
    entry.versions.wipe();
}

}  // namespace tirelo
