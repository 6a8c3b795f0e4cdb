#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/Date.h"
#include "TireloCore/base/Json.h"
#include "TireloCore/base/Uuid.h"
#include "TireloCore/model/EntryField.h"

namespace tirelo {

// Field values keyed by field (in memory) and by the field's raw value (as stored).
using EntryFields = std::map<EntryField, std::string>;
using StoredFields = std::map<std::string, std::string>;

// Storage keys for each field present.
StoredFields toStoredFields(const EntryFields& fields);
// The stored keys that name a field; any other key is dropped with its value.
EntryFields fromStoredFields(const StoredFields& fields);

// Same keys and canonically equivalent texts.
bool fieldsEqual(const EntryFields& a, const EntryFields& b);
bool fieldsEqual(const StoredFields& a, const StoredFields& b);

// An earlier state of an entry as it is sealed in the payload.
struct StoredEntryVersion {
    StoredFields fields;
    Date changedAt;

    json::Json toJson() const;
    // json::DecodeError unless both members are present with their types.
    static StoredEntryVersion fromJson(const json::Json& value);

    friend bool operator==(const StoredEntryVersion& a, const StoredEntryVersion& b) {
        return fieldsEqual(a.fields, b.fields) && a.changedAt == b.changedAt;
    }
};

// An earlier state of an entry.
struct EntryVersion {
    EntryFields fields;
    Date changedAt;

    EntryVersion(EntryFields fields, Date changedAt) : fields(std::move(fields)), changedAt(changedAt) {}
    explicit EntryVersion(const StoredEntryVersion& stored)
        : fields(fromStoredFields(stored.fields)), changedAt(stored.changedAt) {}

    StoredEntryVersion stored() const { return {toStoredFields(fields), changedAt}; }
    // The mask for the secret field, present or not; otherwise the text or "".
    std::string displayValue(EntryField field) const;

    friend bool operator==(const EntryVersion& a, const EntryVersion& b) {
        return fieldsEqual(a.fields, b.fields) && a.changedAt == b.changedAt;
    }
};

// The plaintext sealed into an entry's stored record.
struct EntryPayload {
    StoredFields fields;
    std::optional<Uuid> familyID;
    std::vector<StoredEntryVersion> versions;
    std::optional<Date> deletedAt;

    // "familyID" and "deletedAt" only when set; "fields" and "versions" always.
    json::Json toJson() const;
    // json::DecodeError when "fields" or "versions" is missing or any member has a wrong type;
    // a null "familyID" or "deletedAt" means none.
    static EntryPayload fromJson(const json::Json& value);

    friend bool operator==(const EntryPayload& a, const EntryPayload& b) {
        return fieldsEqual(a.fields, b.fields) && a.familyID == b.familyID && a.versions == b.versions &&
               a.deletedAt == b.deletedAt;
    }
};

// One decrypted entry.
class Entry {
public:
    // Stands for a password wherever one is shown or described.
    static constexpr std::string_view passwordMask = secretMask;

    Entry(Uuid id, EntryFields fields, std::optional<Uuid> familyID, std::vector<EntryVersion> versions,
          std::optional<Date> deletedAt, Date createdAt, Date updatedAt, Date orderedAt, bool isDamaged);

    // Fixed at construction.
    const Uuid& id() const { return id_; }

    EntryFields fields;
    std::optional<Uuid> familyID;
    std::vector<EntryVersion> versions;
    std::optional<Date> deletedAt;
    Date createdAt;
    Date updatedAt;
    Date orderedAt;
    bool isDamaged;

    // The payload fields, versions, family and deletion date in their stored form.
    EntryPayload payload() const;

    // The text, or "" when the field is absent.
    std::string value(EntryField field) const;
    // The mask for the secret field, present or not; otherwise value().
    std::string displayValue(EntryField field) const;
    // True when the field's text is not blank.
    bool has(EntryField field) const;
    // The fields for which has() is true, in display order.
    std::vector<EntryField> filledFields() const;
    // The first non-blank of subject, login, url, as stored (untrimmed); "—" when none.
    std::string title() const;
    // Subject, url, login and comment joined by single spaces, absent ones as "".
    std::string searchText() const;
    // List order: earlier `orderedAt` first, ties by the identifier's uppercase text.
    static bool precedes(const Entry& a, const Entry& b);

    // Identity for the lists: identifier and update date only, no other field.
    friend bool operator==(const Entry& a, const Entry& b) {
        return a.id_ == b.id_ && a.updatedAt == b.updatedAt;
    }

private:
    Uuid id_;
};

// Overwrite every text before the value is freed (or emptied); the structure stays.
void wipeFields(EntryFields& fields);
void wipeFields(StoredFields& fields);
void wipeTexts(EntryPayload& payload);
void wipeTexts(Entry& entry);

// Descriptions name fields and counts, never a value. PrintTo shows the structured view, the
// password always as the mask.
std::ostream& operator<<(std::ostream& out, const Entry& entry);
std::ostream& operator<<(std::ostream& out, const EntryVersion& version);
std::ostream& operator<<(std::ostream& out, const StoredEntryVersion& version);
std::ostream& operator<<(std::ostream& out, const EntryPayload& payload);
void PrintTo(const EntryFields& fields, std::ostream* out);  // the password as the mask
void PrintTo(const Entry& entry, std::ostream* out);
void PrintTo(const EntryVersion& version, std::ostream* out);
void PrintTo(const StoredEntryVersion& version, std::ostream* out);
void PrintTo(const EntryPayload& payload, std::ostream* out);

}  // namespace tirelo
