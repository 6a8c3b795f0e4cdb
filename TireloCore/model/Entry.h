#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/Date.h"
#include "TireloCore/base/Json.h"
#include "TireloCore/base/Uuid.h"
#include "TireloCore/model/EntryField.h"

namespace tirelo {

// Field values keyed by field, at most one text per field, iterated in display order like a map
// of them. Each field has its place inside the value: a listing of many entries and their
// versions allocates no node per field.
class EntryFields {
public:
    using key_type = EntryField;
    using value_type = std::pair<const EntryField, std::string>;

private:
    using Slot = std::optional<value_type>;
    static constexpr std::size_t slotCount = EntryField::allCases().size();

public:
    using mapped_type = std::string;
    using size_type = std::size_t;

    template <bool Const>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = EntryFields::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;
        using Slots = std::conditional_t<Const, const Slot*, Slot*>;

        Iterator() = default;
        Iterator(Slots slots, std::size_t index) : slots_(slots), index_(index) { settle(); }
        // A mutable iterator is also a constant one.
        operator Iterator<true>() const { return Iterator<true>(slots_, index_); }

        reference operator*() const { return *slots_[index_]; }
        pointer operator->() const { return &*slots_[index_]; }
        Iterator& operator++() {
            ++index_;
            settle();
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }

    private:
        void settle() {
            while (index_ < slotCount && !slots_[index_]) ++index_;
        }
        Slots slots_ = nullptr;
        std::size_t index_ = slotCount;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    EntryFields() = default;
    EntryFields(std::initializer_list<value_type> values) {
        for (const value_type& value : values) emplace(value.first, value.second);
    }
    EntryFields(const EntryFields& other) { copyFrom(other); }
    EntryFields(EntryFields&& other) noexcept { moveFrom(other); }
    EntryFields& operator=(const EntryFields& other) {
        if (this != &other) {
            clear();
            copyFrom(other);
        }
        return *this;
    }
    EntryFields& operator=(EntryFields&& other) noexcept {
        if (this != &other) {
            clear();
            moveFrom(other);
        }
        return *this;
    }

    iterator begin() { return {slots_, 0}; }
    iterator end() { return {slots_, slotCount}; }
    const_iterator begin() const { return {slots_, 0}; }
    const_iterator end() const { return {slots_, slotCount}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    std::size_t size() const {
        std::size_t n = 0;
        for (const Slot& slot : slots_) n += slot.has_value();
        return n;
    }
    bool empty() const { return size() == 0; }
    void clear() noexcept {
        for (Slot& slot : slots_) slot.reset();
    }

    iterator find(EntryField field) { return has(field) ? iterator(slots_, at_(field)) : end(); }
    const_iterator find(EntryField field) const {
        return has(field) ? const_iterator(slots_, at_(field)) : end();
    }
    bool contains(EntryField field) const { return has(field); }
    std::size_t count(EntryField field) const { return has(field) ? 1 : 0; }
    // std::out_of_range when the field is absent.
    std::string& at(EntryField field);
    const std::string& at(EntryField field) const;
    std::string& operator[](EntryField field) { return emplace(field, std::string()).first->second; }

    // Leaves a present field as it is, as a map does.
    template <class Text>
    std::pair<iterator, bool> emplace(EntryField field, Text&& text) {
        Slot& slot = slots_[at_(field)];
        if (slot) return {iterator(slots_, at_(field)), false};
        slot.emplace(field, std::forward<Text>(text));
        return {iterator(slots_, at_(field)), true};
    }
    std::pair<iterator, bool> insert(const value_type& value) { return emplace(value.first, value.second); }
    std::pair<iterator, bool> insert(value_type&& value) {
        return emplace(value.first, std::move(value.second));
    }
    template <class Text>
    std::pair<iterator, bool> insert_or_assign(EntryField field, Text&& text) {
        auto [it, inserted] = emplace(field, std::forward<Text>(text));
        if (!inserted) it->second = std::forward<Text>(text);
        return {it, inserted};
    }
    std::size_t erase(EntryField field) {
        Slot& slot = slots_[at_(field)];
        if (!slot) return 0;
        slot.reset();
        return 1;
    }
    iterator erase(const_iterator position) {
        const EntryField field = position->first;
        slots_[at_(field)].reset();
        return iterator(slots_, at_(field) + 1);
    }

    // As std::erase_if on a map (found by argument-dependent lookup).
    template <class Predicate>
    friend std::size_t erase_if(EntryFields& fields, Predicate predicate) {
        std::size_t erased = 0;
        for (Slot& slot : fields.slots_) {
            if (slot && predicate(std::as_const(*slot))) {
                slot.reset();
                ++erased;
            }
        }
        return erased;
    }

    friend bool operator==(const EntryFields& a, const EntryFields& b) {
        for (std::size_t i = 0; i < slotCount; ++i) {
            if (a.slots_[i].has_value() != b.slots_[i].has_value()) return false;
            if (a.slots_[i] && a.slots_[i]->second != b.slots_[i]->second) return false;
        }
        return true;
    }

private:
    static std::size_t at_(EntryField field) { return static_cast<std::size_t>(EntryField::Value(field)); }
    bool has(EntryField field) const { return slots_[at_(field)].has_value(); }
    void copyFrom(const EntryFields& other) {
        for (std::size_t i = 0; i < slotCount; ++i)
            if (other.slots_[i]) slots_[i].emplace(other.slots_[i]->first, other.slots_[i]->second);
    }
    // A short text lives inside its string, where the move leaves a copy: that one is overwritten.
    void moveFrom(EntryFields& other) noexcept {
        for (std::size_t i = 0; i < slotCount; ++i) {
            if (!other.slots_[i]) continue;
            std::string& text = other.slots_[i]->second;
            const auto* inside = reinterpret_cast<const char*>(&text);
            const bool local = std::less_equal<const char*>()(inside, text.data()) &&
                               std::less<const char*>()(text.data(), inside + sizeof text);
            slots_[i].emplace(other.slots_[i]->first, std::move(text));
            if (local) wipe(text);
        }
        other.clear();
    }

    Slot slots_[slotCount];
};

// Field values keyed by the field's raw value, as stored.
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

// An entry's earlier states, used as a std::vector<EntryVersion>. A listing needs none of them:
// there they are kept as their JSON text, already checked whole, and read on first use (from any
// thread, as a constant value may be). The text is wiped when it is read or the value goes.
class EntryVersions {
public:
    using List = std::vector<EntryVersion>;
    using value_type = EntryVersion;
    using size_type = std::size_t;
    using reference = EntryVersion&;
    using const_reference = const EntryVersion&;
    using iterator = List::iterator;
    using const_iterator = List::const_iterator;

    EntryVersions() = default;
    EntryVersions(List versions) : list_(std::move(versions)) {}
    EntryVersions(std::initializer_list<EntryVersion> versions) : list_(versions) {}
    EntryVersions(const EntryVersions& other);
    EntryVersions(EntryVersions&& other) noexcept;
    EntryVersions& operator=(const EntryVersions& other);
    EntryVersions& operator=(EntryVersions&& other) noexcept;
    ~EntryVersions() = default;

    // `count` versions still to be read from `text`, a "versions" array that the pull reading of
    // its whole payload accepted.
    static EntryVersions unread(SecureBytes text, std::size_t count);
    // False until the kept text has been read.
    bool isRead() const { return read_.load(std::memory_order_acquire); }

    const List& list() const {
        if (!isRead()) readText();
        return list_;
    }
    List& list() {
        if (!isRead()) readText();
        pending_.reset();
        return list_;
    }
    operator const List&() const { return list(); }

    std::size_t size() const { return isRead() ? list_.size() : count_; }
    bool empty() const { return size() == 0; }
    const EntryVersion& operator[](std::size_t i) const { return list()[i]; }
    EntryVersion& operator[](std::size_t i) { return list()[i]; }
    const EntryVersion& front() const { return list().front(); }
    EntryVersion& front() { return list().front(); }
    const EntryVersion& back() const { return list().back(); }
    EntryVersion& back() { return list().back(); }
    const_iterator begin() const { return list().begin(); }
    const_iterator end() const { return list().end(); }
    iterator begin() { return list().begin(); }
    iterator end() { return list().end(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    void reserve(std::size_t n) { list().reserve(n); }
    void push_back(const EntryVersion& version) { list().push_back(version); }
    void push_back(EntryVersion&& version) { list().push_back(std::move(version)); }
    template <class... Args>
    EntryVersion& emplace_back(Args&&... args) {
        return list().emplace_back(std::forward<Args>(args)...);
    }
    void clear() {
        wipeText();
        list_.clear();
    }

    // Overwrites the kept text and every text read, without reading the kept one.
    void wipe();

    friend bool operator==(const EntryVersions& a, const EntryVersions& b) { return a.list() == b.list(); }
    friend bool operator==(const EntryVersions& a, const List& b) { return a.list() == b; }

private:
    struct Pending {
        std::mutex lock;
        SecureBytes text;
    };
    void readText() const;
    void wipeText();

    mutable List list_;
    mutable std::unique_ptr<Pending> pending_;
    std::size_t count_ = 0;
    mutable std::atomic<bool> read_{true};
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

// A payload's content in an entry's own types: fields by field, other names dropped.
struct EntryContent {
    EntryFields fields;
    std::optional<Uuid> familyID;
    std::vector<EntryVersion> versions;
    std::optional<Date> deletedAt;
};
// A payload's JSON text read straight into its entry's types, with no document tree between:
// what EntryPayload::fromJson(json::parse(text)) reads, refusing the same texts with
// json::DecodeError. The texts of a refused reading are wiped.
EntryContent readEntryContent(std::string_view text);

// The same reading, with the same verdicts, the versions kept unread as their checked text.
struct EntryListing {
    EntryFields fields;
    std::optional<Uuid> familyID;
    EntryVersions versions;
    std::optional<Date> deletedAt;
};
EntryListing readEntryListing(std::string_view text);

// One decrypted entry.
class Entry {
public:
    // Stands for a password wherever one is shown or described.
    static constexpr std::string_view passwordMask = secretMask;

    Entry(Uuid id, EntryFields fields, std::optional<Uuid> familyID, EntryVersions versions,
          std::optional<Date> deletedAt, Date createdAt, Date updatedAt, Date orderedAt, bool isDamaged);

    // Fixed at construction.
    const Uuid& id() const { return id_; }

    EntryFields fields;
    std::optional<Uuid> familyID;
    EntryVersions versions;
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
