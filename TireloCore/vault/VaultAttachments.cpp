/*
 * Keeps files attached to entries as two separately sealed boxes: a small header with the entry,
 * name, size and date, and the content itself. Listing opens the headers alone; content is
 * decrypted only when one attachment is asked for. The link to an entry lives inside the sealed
 * header, so finding one entry's attachments means opening every header and filtering.
 */
#include <algorithm>

#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/store/StoredRecords.h"
#include "TireloCore/vault/Vault.h"

namespace tirelo {

std::vector<Attachment> Vault::attachments() const {
    const SymmetricKey& key = requireKey();
    std::vector<StoredAttachment> records = store().loadAttachments();
    // One attachment per identifier, whatever the store gives.
    keepOnePerIdentifier(records);
    std::vector<Attachment> list;
    list.reserve(records.size());
    for (const StoredAttachment& record : records) {
        try {
            auto header = ContentCipher::openAs<AttachmentHeader>(record.headerCiphertext, key);
            list.push_back({record.id, header.entryID, std::move(header.filename), header.byteCount,
                            header.addedAt, false});
        } catch (const TireloError&) {
            // A header that fails to open still gets a row, dated by the store's own record, so
            // one bad record does not end the listing.
            list.push_back({record.id, Uuid::zero(), std::string(), 0, record.createdAt, true});
        }
    }
    // Stable: dates that do not compare (never written by this vault) must not break the sort.
    std::stable_sort(list.begin(), list.end(), [](const Attachment& a, const Attachment& b) {
        if (a.addedAt != b.addedAt) return a.addedAt < b.addedAt;
        return a.id < b.id;
    });
    return list;
}

std::vector<Attachment> Vault::attachments(const Uuid& forEntry) const {
    std::vector<Attachment> all = attachments();
    // A damaged header cannot tell which entry it belongs to, so such attachments appear only in
    // the full listing.
    std::erase_if(all, [&](const Attachment& a) { return a.isDamaged || a.entryID != forEntry; });
    return all;
}

Attachment Vault::addAttachment(const Uuid& to, std::string_view filename, std::span<const std::uint8_t> data,
                                Date at) {
    const SymmetricKey& key = requireKey();
    // entry() itself throws on an unknown identifier. A damaged entry comes back without deletedAt
    // and so passes this test.
    if (entry(to).deletedAt) throw TireloError::entryNotFound;  // live ones only, damaged ones included
    AttachmentHeader header{to, keptFileName(filename), static_cast<std::int64_t>(data.size()), at};
    const Uuid id = Uuid::random();
    Bytes sealedHeader = seal(header.toJson());
    store().saveAttachment(
        StoredAttachment{id, std::move(sealedHeader), ContentCipher::sealData(data, key, random()), at});
    return Attachment{id, to, std::move(header.filename), header.byteCount, at, false};
}

Attachment Vault::addAttachmentInPlace(const Uuid& to, std::string_view filename, Bytes&& data, Date at) {
    const SymmetricKey& key = requireKey();
    if (entry(to).deletedAt) throw TireloError::entryNotFound;
    // The size must be read here: sealInPlace below takes the buffer over.
    AttachmentHeader header{to, keptFileName(filename), static_cast<std::int64_t>(data.size()), at};
    const Uuid id = Uuid::random();
    Bytes sealedHeader = seal(header.toJson());
    Bytes box = ContentCipher::sealInPlace(std::move(data), key, random());
    store().saveAttachment(StoredAttachment{id, std::move(sealedHeader), std::move(box), at});
    return Attachment{id, to, std::move(header.filename), header.byteCount, at, false};
}

SecureBytes Vault::attachmentContent(const Uuid& id) const {
    const SymmetricKey& key = requireKey();
    std::optional<Bytes> box = store().loadAttachmentContent(id);
    if (!box) throw TireloError::attachmentNotFound;
    // Opened where it was loaded: a large file is held once, not twice.
    return ContentCipher::openInPlace(std::move(*box), key);
}

void Vault::deleteAttachment(const Uuid& id) {
    requireKey();
    store().deleteAttachment(id);
}

void Vault::deleteAttachments(const Uuid& ofEntry) {
    // The listing is a finished copy, so deleting while walking it is sound. purgeEntry wraps this
    // loop in one commit; called alone, it opens none.
    for (const Attachment& attachment : attachments(ofEntry)) store().deleteAttachment(attachment.id);
}

}  // namespace tirelo
