#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/Json.h"
#include "TireloCore/crypto/VaultHeader.h"
#include "TireloCore/store/StoredRecords.h"

namespace tirelo {

// A whole vault as its store holds it: the header in clear and every record still sealed.
struct BackupArchive {
    // The format word of every document this system writes.
    static constexpr std::string_view formatWord = "tirelo-backup";

    std::string format{formatWord};
    std::int64_t version = 0;  // the header's own version when written
    VaultHeader header;
    std::vector<StoredLine> lines;
    std::vector<StoredFamily> families;
    // Absent is not the same as empty: a document without the list leaves attachments alone.
    std::optional<std::vector<StoredAttachment>> attachments;

    json::Json toJson() const;
    // Unknown members are ignored; "attachments" missing or null reads as absent; anything else
    // missing or mistyped throws json::DecodeError.
    static BackupArchive fromJson(const json::Json& value);
    // The same, releasing each record's JSON as soon as it is read so that a large document is
    // never held twice.
    static BackupArchive fromJson(json::Json&& value);

    // The path of the attachments' contents, for json::parseLeavingInText.
    static const std::vector<std::string_view> contentPath;
    // The same reading of a document parsed with its contents left in `text`: each content's
    // Base64 is checked there, and the records' contents stay empty until `loadContent`.
    static BackupArchive fromJsonLeavingContents(json::Json&& value, std::string_view text);
    // The same reading of the document's text, made as it is read rather than over its tree: the
    // records are decoded one at a time, and what no decoder reads is checked (and counted against
    // the reader's budget) without being built, so that the memory taken follows the records, not
    // the text. The same documents pass and fail. `check` is given the top-level "format" and
    // "version" (null when missing, a container as an empty one of its kind) once the whole text
    // is known to be JSON, before any decoding error; it may throw, and the exception passes.
    // json::DecodeError otherwise.
    using VersionCheck = std::function<void(const json::Json* format, const json::Json* version)>;
    static BackupArchive readLeavingContents(std::string_view text, const VersionCheck& check = {});
    // What a check of a document needs: the same reading as readLeavingContents, each record
    // decoded and checked, but only its identifier kept, so that the memory taken is 16 bytes a
    // record whatever the records hold.
    struct Outline {
        std::string format;
        std::int64_t version = 0;
        VaultHeader header;
        std::vector<Uuid> lines;
        std::vector<Uuid> families;
        std::optional<std::vector<Uuid>> attachments;
    };
    static Outline readOutline(std::string_view text, const VersionCheck& check = {});
    // Where each attachment's content lies in the document's text, for an archive read so.
    std::vector<json::InText> contentsInText;
    // Decodes attachment `index`'s content from the document's text into its record.
    void loadContent(std::size_t index, std::string_view text);

    // The document's bytes: keys sorted at every level, no white space, "/" written "\/".
    Bytes encode() const&;
    // The same, freeing each attachment's content once it is written.
    Bytes encode() &&;
    // The same bytes handed to `sink` in pieces, so that a file can be written without the
    // whole document in memory.
    using Sink = std::function<void(std::span<const std::uint8_t>)>;
    void encode(const Sink& sink) const;
    // The same bytes with the attachments handed in one at a time by `next` (false once there is
    // none left) instead of `attachments`, so that one content at a time is held.
    using NextAttachment = std::function<bool(StoredAttachment&)>;
    // Called every megabyte or so while the document is written, from the writing thread; it may
    // throw to stop the writing, and the exception passes.
    using Checkpoint = std::function<void()>;
    void encode(const Sink& sink, const NextAttachment& next, const Checkpoint& checkpoint = {}) const;

    // The largest document written or read: the restore refuses a larger one, the encoders
    // throw BackupError::archiveTooLarge as soon as they would pass it.
    static constexpr std::size_t defaultSizeLimit = std::size_t{4} << 30;
    static std::size_t sizeLimit();
    // Lowers the limit while it lives, so that tests reach it without writing gigabytes.
    class ScopedSizeLimit {
    public:
        explicit ScopedSizeLimit(std::size_t limit);
        ~ScopedSizeLimit();
        ScopedSizeLimit(const ScopedSizeLimit&) = delete;
        ScopedSizeLimit& operator=(const ScopedSizeLimit&) = delete;

    private:
        std::size_t previous_;
    };

    friend bool operator==(const BackupArchive&, const BackupArchive&) = default;
};

// Puts records in the archive's order: ascending uppercase identifier text (byte order).
template <typename Record>
void sortByIdentifier(std::vector<Record>& records);

namespace json {
// Appends `value` in the archive's text form (see BackupArchive::encode); `checkpoint`, when
// given, is called between megabytes of a long string.
void appendSorted(Bytes& out, const Json& value, const BackupArchive::Checkpoint* checkpoint = nullptr);
}  // namespace json

}  // namespace tirelo
