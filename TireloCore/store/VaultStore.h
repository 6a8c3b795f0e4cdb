#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/Uuid.h"
#include "TireloCore/crypto/VaultHeader.h"
#include "TireloCore/store/StoredRecords.h"

namespace tirelo {

// Where a vault's header and sealed records live. A store never sees a key or a plaintext.
// One store is shared by the vault, the session and the backup code, so it is held by
// std::shared_ptr and never copied.
//
// Every operation is complete when it returns, and one that throws changes nothing. Several
// operations are made one commit by running them inside inOneCommit().
// Loads return records in no defined order: callers sort. A store's own failures (its storage,
// its decoding) propagate unchanged; a stored header that cannot be decoded is
// TireloError::corruptedData.
// What a store's content was at one moment: two equal stamps taken from one store mean that
// nothing was written to it between them, by this program or another.
struct ChangeStamp {
    std::int64_t others = 0;  // moves with the writes of other connections to the same storage
    std::uint64_t own = 0;    // moves with this store's own writes

    friend bool operator==(const ChangeStamp&, const ChangeStamp&) = default;
};

class VaultStore {
public:
    VaultStore() = default;
    VaultStore(const VaultStore&) = delete;
    VaultStore& operator=(const VaultStore&) = delete;
    virtual ~VaultStore() = default;

    // Runs `work`, and what it writes to this store is committed together when it returns; when
    // it throws, or the process dies first, none of it is: the exception propagates and every
    // record and the header are as they were. A scope opened inside `work` joins this one (its
    // writes stand or fall with the outer scope's). The store's other callers wait until the
    // scope ends, so `work` must not wait on another thread that uses the store.
    virtual void inOneCommit(const std::function<void()>& work) = 0;

    // The stamp of the content now, so that a reader can tell that a listing it made is still
    // the content; nothing when the store cannot tell (every listing then reads again).
    virtual std::optional<ChangeStamp> changeStamp() { return std::nullopt; }

    // A copy of everything the store holds now, as one state, in the store's own file form (a
    // store of the same kind opens it): written into `file`, an empty file that the caller made
    // and then syncs and names; gives the ending of that name (".sqlite"). Nothing, with nothing
    // written, when the store has no file form (its content lives in this process only). Not
    // inside a scope.
    virtual std::optional<std::string> writeCopy(const std::filesystem::path& file) {
        (void)file;
        return std::nullopt;
    }

    // Nothing when no vault was created in this store or its header was deleted.
    virtual std::optional<VaultHeader> loadHeader() = 0;
    // Replaces the header: a store holds at most one.
    virtual void saveHeader(const VaultHeader& header) = 0;
    // No error when there is no header.
    virtual void deleteHeader() = 0;

    // One record per identifier, as for lines (loadLines).
    virtual std::vector<StoredFamily> loadFamilies() = 0;
    // The record with that id, as loadFamilies() would give it; nothing when there is none. One
    // lookup, for the checks made once per saved entry.
    virtual std::optional<StoredFamily> loadFamily(const Uuid& id) = 0;
    // Inserts, or replaces the record with the same id.
    virtual void saveFamily(const StoredFamily& family) = 0;
    // TireloError::familyNotFound when there is no such record; nothing changes then.
    virtual void deleteFamily(const Uuid& id) = 0;

    // One record per identifier; a damaged storage may still give one twice, which readers that
    // index them reduce with keepOnePerIdentifier.
    virtual std::vector<StoredLine> loadLines() = 0;
    // The record with that id, as loadLines() would give it; nothing when there is none. One
    // lookup, for the operations that need a single record.
    virtual std::optional<StoredLine> loadLine(const Uuid& id) = 0;
    // Inserts, or replaces the record with the same id (sealed fields, updatedAt, orderedAt;
    // whether createdAt is replaced is up to the store, so callers pass the stored one).
    virtual void saveLine(const StoredLine& line) = 0;
    // TireloError::lineNotFound when there is no such record; nothing changes then.
    virtual void deleteLine(const Uuid& id) = 0;

    // Every attachment record with an empty contentCiphertext: listings never read contents. One
    // record per identifier, as for lines.
    virtual std::vector<StoredAttachment> loadAttachments() = 0;
    // The stored contentCiphertext; nothing (never an error) when there is no such attachment.
    virtual std::optional<Bytes> loadAttachmentContent(const Uuid& id) = 0;
    // Inserts the record with its content, or replaces the record with the same id.
    virtual void saveAttachment(const StoredAttachment& attachment) = 0;
    // Does nothing, and reports nothing, when there is no such attachment.
    virtual void deleteAttachment(const Uuid& id) = 0;
};

}  // namespace tirelo
