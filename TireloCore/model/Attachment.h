#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "TireloCore/base/Date.h"
#include "TireloCore/base/Json.h"
#include "TireloCore/base/Uuid.h"

namespace tirelo {

// The sealed description of an attached file. Equal when all four fields are equal (names
// compared canonically). Printed without its file name.
struct AttachmentHeader {
    Uuid entryID;
    std::string filename;
    std::int64_t byteCount = 0;
    Date addedAt;

    // The four members, always present; the identifier in its uppercase text.
    json::Json toJson() const;
    // json::DecodeError unless all four members are present with their types; others are ignored.
    static AttachmentHeader fromJson(const json::Json& value);

    friend bool operator==(const AttachmentHeader& a, const AttachmentHeader& b);
};

// "AttachmentHeader(entryID: <id>, octets: <n>)".
std::ostream& operator<<(std::ostream& out, const AttachmentHeader& header);
// The structured view: entryID, byteCount and addedAt only.
void PrintTo(const AttachmentHeader& header, std::ostream* out);

// An attached file as the application sees it; the content travels separately. A record whose
// header does not open is damaged: zero entry, empty name, size 0, dated by its record.
struct Attachment {
    Uuid id;
    Uuid entryID;
    std::string filename;
    std::int64_t byteCount = 0;
    Date addedAt;
    bool isDamaged = false;

    // The size for display, as formatFileSize gives it.
    std::string formattedSize() const;

    friend bool operator==(const Attachment& a, const Attachment& b);
};

// Identifiers, size and damage; never the file name.
std::ostream& operator<<(std::ostream& out, const Attachment& attachment);

// A file size in French, decimal units (1 Ko = 1000 octets): "Zéro Ko", "1 octet", "999 octets",
// "2 Ko" (kilo-octets without decimals), "1,5 Mo" (one decimal), "1,23 Go" (two decimals from Go
// up); trailing zeros are dropped and a value that rounds to 1000 moves to the next unit.
// A no-break space separates the number from its unit.
std::string formatFileSize(std::int64_t byteCount);

// The name an attached file is kept under: the last component of `name` read as a
// slash-separated path (trailing slashes do not count, a lone slash stays "/"), or "fichier"
// when that is empty.
std::string keptFileName(std::string_view name);

}  // namespace tirelo
