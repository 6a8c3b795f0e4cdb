#pragma once

#include <vector>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/Date.h"
#include "TireloCore/base/Json.h"
#include "TireloCore/base/Uuid.h"

namespace tirelo {

// The stored record of one entry (or, in a format-6 vault, of one outline line). Only the
// identifier and the dates are in clear; both byte strings are sealed boxes.
struct StoredLine {
    Uuid id;
    Bytes witnessCiphertext;  // box of the JSON string of `id`'s uppercase text
    Bytes payloadCiphertext;
    Date createdAt;
    Date updatedAt;
    Date orderedAt;

    json::Json toJson() const;
    static StoredLine fromJson(const json::Json& value);

    friend bool operator==(const StoredLine&, const StoredLine&) = default;
};

// The stored record of one family: its identifier and the box of its name.
struct StoredFamily {
    Uuid id;
    Bytes nameCiphertext;

    json::Json toJson() const;
    static StoredFamily fromJson(const json::Json& value);

    friend bool operator==(const StoredFamily&, const StoredFamily&) = default;
};

// The stored record of one attached file. `contentCiphertext` is empty in listings, which never
// carry contents.
struct StoredAttachment {
    Uuid id;
    Bytes headerCiphertext;
    Bytes contentCiphertext;
    Date createdAt;

    json::Json toJson() const;
    static StoredAttachment fromJson(const json::Json& value);

    friend bool operator==(const StoredAttachment&, const StoredAttachment&) = default;
};

// A store keeps one record per identifier, but a damaged one (its table rebuilt by another
// program, a broken index) may give a record twice. Of such copies, `candidate` is the one to take
// over `kept`, read before it, when it was written later: a line by its updatedAt, an attachment
// by its createdAt. A family carries no date, so its copies always tie and the first read stays.
inline bool supersedes(const StoredLine& candidate, const StoredLine& kept) {
    return candidate.updatedAt > kept.updatedAt;
}
inline bool supersedes(const StoredFamily&, const StoredFamily&) { return false; }
inline bool supersedes(const StoredAttachment& candidate, const StoredAttachment& kept) {
    return candidate.createdAt > kept.createdAt;
}
// Leaves each identifier once: its copy that no later one supersedes, the first read on a tie,
// where the first of its copies stood. The others keep their order.
void keepOnePerIdentifier(std::vector<StoredLine>& lines);
void keepOnePerIdentifier(std::vector<StoredFamily>& families);
void keepOnePerIdentifier(std::vector<StoredAttachment>& attachments);

}  // namespace tirelo
