#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TireloCore/backup/ResetError.h"
#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/FolderWalk.h"
#include "TireloCore/base/Json.h"
#include "TireloCore/base/KdfParams.h"
#include "TireloCore/base/RandomSource.h"
#include "TireloCore/base/SymmetricKey.h"
#include "TireloCore/crypto/ContentCipher.h"
#include "TireloCore/crypto/VaultHeader.h"
#include "TireloCore/legacy/Line.h"
#include "TireloCore/model/Attachment.h"
#include "TireloCore/model/Entry.h"
#include "TireloCore/model/Family.h"
#include "TireloCore/store/VaultStore.h"
#include "TireloCore/vault/EntryCache.h"

namespace tirelo {

// The open vault: its store, the header it last read or wrote, and the data key while unlocked
// (no key means locked). It caches no record: every content operation reads the store afresh.
// Content operations on a locked vault throw TireloError::vaultLocked before any store call.
//
// Operations on entries, families, attachments, the recovery code and format-6 lines are
// declared below and defined in their own files (VaultEntries.cpp, ...). They reach the vault's
// state through the private helpers at the end only.
class Vault {
public:
    static constexpr std::int64_t legacyVersion = 6;

    // Opens the vault kept in `store`, locked. Reads only the header: TireloError::corruptedData
    // when there is none, TireloError::unsupportedVaultVersion for a version other than 6 or 7;
    // the store's errors pass unchanged. `kdfParams` and `random` serve the envelopes this vault
    // makes later (a changed password, a recovery code) and the sealing of records.
    explicit Vault(std::shared_ptr<VaultStore> store, KdfParams kdfParams = KdfParams::production(),
                   RandomSource& random = RandomSource::system());

    // A new vault of the current format under `password`, unlocked. Replaces any header the store
    // holds: the caller checks first that there is none. Nothing is written when the key or its
    // envelope cannot be made; the store's error on saving passes unchanged.
    static Vault create(std::shared_ptr<VaultStore> store, std::string_view password,
                        KdfParams kdfParams = KdfParams::production(),
                        RandomSource& random = RandomSource::system());

    // A moved-from vault is locked and has no store; both unlocks refuse it (vaultLocked).
    Vault(Vault&& other) noexcept;
    Vault& operator=(Vault&& other) noexcept;
    Vault(const Vault&) = delete;
    Vault& operator=(const Vault&) = delete;
    ~Vault() = default;  // the key wipes itself

    bool isUnlocked() const { return dataKey_.has_value(); }
    bool needsMigration() const { return header_.version == legacyVersion; }
    const VaultHeader& header() const { return header_; }
    // A copy of the data key, for the key cache; nothing while locked.
    std::optional<SymmetricKey> dataKey() const { return dataKey_; }

    // Opens the password envelope: TireloError::wrongPassword, TireloError::derivationFailed.
    // A failure leaves the vault as it was. No store call.
    void unlock(std::string_view password);
    // Takes a key kept elsewhere once it opens the witness of a stored line. Reads the lines once:
    // TireloError::vaultLocked when there is none, TireloError::corruptedData when no witness
    // opens under the key. No key derivation.
    void unlock(const SymmetricKey& key);
    void lock() { dataKey_.reset(); }
    // Whether `password` opens the password envelope; TireloError::derivationFailed passes.
    // Changes nothing, a locked vault stays locked.
    bool verify(std::string_view password) const;
    // Wraps the data key under `newPassword`; the recovery envelope and the lock state stay.
    // A failure (wrongPassword for `current`, derivation, store) leaves the header as it was.
    void changePassword(std::string_view current, std::string_view newPassword);

    // The recovery code: a second envelope of the data key under a printed code. None of these
    // needs the vault unlocked, and a failure changes nothing.
    bool hasRecoveryCode() const;
    // A new code, in its displayed form, replacing any earlier one; the lock state stays. The
    // header keeps `createdAt` as the code's date (or none).
    // TireloError::wrongPassword, TireloError::derivationFailed, the random source's
    // PasswordGeneratorError, the cipher's and the store's errors.
    std::string enableRecoveryCode(std::string_view password, std::optional<Date> createdAt = std::nullopt);
    // Withdraws the code; with none, only checks the password and writes nothing.
    void disableRecoveryCode(std::string_view password);
    // Opens the vault with the code as typed and wraps the data key under `newPassword`; the
    // code keeps working. TireloError::noRecoveryCode, TireloError::wrongRecoveryCode (a malformed
    // code too), TireloError::derivationFailed, the cipher's and the store's errors.
    void unlockWithRecoveryCode(std::string_view code, std::string_view newPassword);

    // --- Key derivation apart ---------------------------------------------------------------
    // Each key operation above is a derivation (Argon2id, the slow part) followed by a step on the
    // vault. The `derive...` functions read only their arguments (copies of envelopes, the typed
    // secrets): they may run on any thread while the vault stays with its own. Their results are
    // applied by the members below on the vault's thread; applying checks first that the envelope
    // derived from is still this vault's (TireloError::wrongPassword otherwise: nothing proves the
    // password against the envelope now in force), then writes as the one-step operation does.

    // The data key an envelope opened to under a password (or, for a new vault, was sealed in).
    struct OpenedEnvelope {
        VaultEnvelope envelope;
        SymmetricKey key;
    };
    // That key sealed under a new password.
    struct Resealed {
        VaultEnvelope from;
        VaultEnvelope to;
    };
    // A new recovery code (displayed form) and the data key's envelope under it.
    struct NewRecoveryCode {
        VaultEnvelope from;
        SecureBytes code;
        VaultEnvelope envelope;
    };
    // The key the recovery envelope opened to under a code, sealed again under a new password.
    struct RecoveryOpening {
        VaultEnvelope recoveryEnvelope;
        SymmetricKey key;
        VaultEnvelope passwordEnvelope;
    };

    // TireloError::wrongPassword, TireloError::derivationFailed.
    static OpenedEnvelope deriveOpening(const VaultEnvelope& envelope, std::string_view password);
    // A fresh data key and its password envelope.
    static OpenedEnvelope deriveNewVault(std::string_view password, KdfParams kdfParams,
                                         RandomSource& random);
    static Resealed deriveReseal(const OpenedEnvelope& opened, std::string_view newPassword,
                                 KdfParams kdfParams, RandomSource& random);
    // The random source's PasswordGeneratorError, TireloError::derivationFailed.
    static NewRecoveryCode deriveRecoveryCode(const OpenedEnvelope& opened, KdfParams kdfParams,
                                              RandomSource& random);
    // The checks and errors of unlockWithRecoveryCode, in the same order.
    static RecoveryOpening deriveRecoveryOpening(const VaultHeader& header, std::string_view code,
                                                 std::string_view newPassword, KdfParams kdfParams,
                                                 RandomSource& random);

    // The applying steps.
    static Vault create(std::shared_ptr<VaultStore> store, const OpenedEnvelope& made, KdfParams kdfParams,
                        RandomSource& random);
    void unlock(const OpenedEnvelope& opened);
    // Whether the password proven is this vault's (no derivation, no store call).
    bool opens(const OpenedEnvelope& opened) const { return store_ && opened.envelope == header_.envelope; }
    void changePassword(const Resealed& resealed);
    std::string enableRecoveryCode(const NewRecoveryCode& made, std::optional<Date> createdAt = std::nullopt);
    void disableRecoveryCode(const OpenedEnvelope& opened);
    void unlockWithRecoveryCode(const RecoveryOpening& opening);
    // The reset of a closed store whose stored envelope `opened` proves: the header is read again
    // (TireloError::corruptedData without one, wrongPassword when its envelope is another).
    static ResetOutcome reset(VaultStore& store, const OpenedEnvelope& opened,
                              const HeldFolder& safetyCopyDirectory);

    // Sealing under the data key; each throws TireloError::vaultLocked while locked.
    Bytes seal(const json::Json& value) const;
    // The string a box holds (a witness): TireloError::corruptedData when it does not open.
    std::string openString(std::span<const std::uint8_t> box) const;
    template <class T>
    T unseal(std::span<const std::uint8_t> box) const {
        return ContentCipher::openAs<T>(box, requireKey());
    }

    // --- Families --------------------------------------------------------------------------
    // Every family, damaged ones (empty name) included, in the localised order of their names;
    // names that compare the same keep the store's order. A record the store gives more than once
    // is listed once, as keepOnePerIdentifier keeps it.
    std::vector<Family> families() const;
    // TireloError::familyNameEmpty (checked before the store is read), familyNameTaken.
    Family createFamily(std::string_view name);
    // TireloError::familyNameEmpty, familyNotFound, familyNameTaken, in that order. Writes nothing
    // when the trimmed name is canonically the family's own.
    void renameFamily(const Uuid& id, std::string_view name);

    // --- Reset -------------------------------------------------------------------------------
    // Destroys everything the vault's store holds behind a safety copy written to
    // `safetyCopyDirectory` first (backup/Reset.h). TireloError::vaultLocked while locked
    // (nothing is read); the header is read from the store afresh (corruptedData when there is
    // none). The vault is locked only when the reset succeeded.
    ResetOutcome reset(const HeldFolder& safetyCopyDirectory);
    // The same for a store whose vault is not open: `password` must open its password envelope
    // (TireloError::wrongPassword, derivationFailed). No Vault is made.
    static ResetOutcome reset(VaultStore& store, std::string_view password,
                              const HeldFolder& safetyCopyDirectory);

    // --- Entries ---------------------------------------------------------------------------
    // Every operation reads the store afresh and writes at most one record, as its last step.
    // Records that do not open are listed as damaged entries; operations that would rewrite
    // one throw TireloError::corruptedData. A record the store gives more than once is listed
    // once, as keepOnePerIdentifier keeps it.

    // The live entries (damaged ones included) in list order (Entry::precedes).
    std::vector<Entry> entries() const;
    // The same, decoding only the records new or changed since the last listing through
    // `cache`; `previous` is the list that listing returned (or what its holder kept of it): the
    // unchanged entries are moved out of it, the others left as they were. `previous` is
    // untouched when this throws. When the store's change stamp has not moved since that
    // listing and `previous` is still its list, the store is not read at all.
    std::vector<Entry> entries(EntryCache& cache, std::vector<Entry>& previous) const;
    // True when that listing would give `previous` back as it is without reading the store: the
    // vault is open, nothing was written since the last listing through `cache`, and `previous`
    // is still its list.
    bool listingUnchanged(const EntryCache& cache, const std::vector<Entry>& previous) const;
    // The last listing through `cache`, whose list is `list`, brought up to date after writes to
    // the records of `changed` alone, made by this program since `listingUnchanged` last held for
    // them: only those records are read and decoded, and `list` changes in place, one step per
    // entry that moved, was added, left or changed, each told to `step` once `list` shows it.
    // False, with nothing changed, when the listing is not that one or another program wrote to
    // the store meanwhile: a whole listing is needed. Nothing changes when this throws.
    bool relisted(EntryCache& cache, std::vector<Entry>& list, const std::vector<Uuid>& changed,
                  const std::function<void(const ListingStep&)>& step) const;
    // The entries in the trash, latest deletion first, ties by identifier text.
    std::vector<Entry> trashedEntries() const;
    // The entry, live, trashed or damaged; TireloError::entryNotFound.
    Entry entry(const Uuid& id) const;
    // Checks the family, then that a field has text, then the key. Without `orderedAt`, the
    // entry is ordered at `now`.
    Entry createEntry(const EntryFields& fields, const std::optional<Uuid>& familyID, Date now,
                      std::optional<Date> orderedAt = std::nullopt);
    // Merges: a trimmed text replaces, a blank one removes, unmentioned fields stay. Writes
    // nothing when the result is canonically the current fields; the previous fields join the
    // history otherwise.
    void updateEntry(const Uuid& id, const EntryFields& fields, Date at);
    // No family takes the entry out of any. The family is checked before the entry is read.
    void moveEntry(const Uuid& id, const std::optional<Uuid>& toFamily, Date at);
    // A damaged record is deleted outright; a trashed entry keeps its first deletion date.
    void trashEntry(const Uuid& id, Date at);
    void restoreEntry(const Uuid& id, Date at);
    // Takes exactly the version's fields (as an update); TireloError::entryNotFound out of range.
    void restoreVersion(const Uuid& entryID, std::int64_t versionIndex, Date at);
    void reorderEntry(const Uuid& id, Date orderedAt, Date at);
    // The one writer of entry records; keeps the stored record's createdAt.
    void saveEntry(const Entry& entry);

    // Each value trimmed; values left empty are dropped.
    static EntryFields normalizedFields(const EntryFields& fields);
    // The fields keyed by their raw values, as the payload holds them.
    static StoredFields rawFields(const EntryFields& fields) { return toStoredFields(fields); }

    // --- Format-6 outline lines (VaultLines.cpp) ---------------------------------------------
    // Every record of the store as a line, in rank order; a record that does not open as a line
    // is a damaged description line.
    std::vector<Line> loadLines() const;
    // Never fails on the record's content (TireloError::vaultLocked while locked). The witness
    // only has to open as a string.
    Line decodeLine(const StoredLine& record) const;
    std::vector<Line> visibleLines() const;
    // Latest deletion first.
    std::vector<Line> trashedLines() const;
    // Damaged or not; TireloError::lineNotFound.
    Line line(const Uuid& id) const;
    // Writes the line's record, keeping the stored creation date; a damaged line is refused.
    void saveLine(const Line& line);
    Line insertLine(LineKind kind, std::string value, std::optional<Uuid> familyID, Date now,
                    std::optional<Date> orderedAt, std::int64_t depth);
    void reorderLine(const Uuid& id, Date orderedAt, Date at);
    void setGroupDepth(const Uuid& id, std::int64_t depth, Date at);
    // The replaced kind and value join the history.
    void editLine(const Uuid& id, LineKind kind, std::string value, Date at);
    void restoreLineVersion(const Uuid& id, std::int64_t versionIndex, Date at);
    void trashLine(const Uuid& id, Date at);
    // Removes the record whatever it holds; an absent line is no error.
    void purgeLine(const Uuid& id);
    // The visible lines in rank order for a blank query; otherwise the matching part of the
    // outline, in outline order.
    std::vector<Line> page(std::string_view query) const;

    // --- Conversion of a format-6 vault to entries (VaultMigration.cpp) ----------------------
    // What a conversion dropped, and where the store as it was before is kept.
    struct MigrationOutcome {
        std::int64_t damagedLines = 0;  // records that opened neither as a line nor as an entry
        std::int64_t trashedLines = 0;  // lines in the trash
        std::optional<std::filesystem::path> safetyCopy;
        std::int64_t leftOut() const { return damagedLines + trashedLines; }
    };
    // Turns the outline into entries (the walk is legacy/LineConversion.h), deletes every old
    // line record and raises the header to the current format. Does nothing on a vault already
    // in the current format; never deletes a record that reads as an entry, so a run after a
    // failed one loses nothing.
    MigrationOutcome migrateToEntries(Date at);
    // The same behind a copy of the store as it was, written to `safetyCopyDirectory` before
    // anything changes (SafetyCopy::writeStoreCopy; none for a store without a file form): the
    // deleted records include the lines that cannot be read. When the copy cannot be made,
    // BackupError::safetyCopyNotWritten and nothing is converted.
    MigrationOutcome migrateToEntries(Date at, const HeldFolder& safetyCopyDirectory);

    // --- Attachments -----------------------------------------------------------------------
    // Every attachment, damaged ones included, by date added, ties by identifier text. A header
    // that does not open gives a damaged attachment, never an error. A record the store gives
    // more than once is listed once, as keepOnePerIdentifier keeps it.
    std::vector<Attachment> attachments() const;
    // The readable attachments of that entry, in the same order (damaged ones belong to none).
    std::vector<Attachment> attachments(const Uuid& forEntry) const;
    // Attaches a copy of `data` to a live entry (TireloError::entryNotFound otherwise, an entry in
    // the trash too), kept under keptFileName(filename). Nothing is stored on any failure.
    Attachment addAttachment(const Uuid& to, std::string_view filename, std::span<const std::uint8_t> data,
                             Date at);
    // The same from a content the caller gives up: it is sealed where it lies (with room for the
    // cipher's overhead in its capacity, no second buffer is made). Left untouched on a refusal
    // before sealing, wiped on a failure after.
    Attachment addAttachmentInPlace(const Uuid& to, std::string_view filename, Bytes&& data, Date at);
    // The file's bytes; the header is not read. TireloError::attachmentNotFound,
    // TireloError::corruptedData when the content does not open.
    SecureBytes attachmentContent(const Uuid& id) const;
    // An unknown identifier is not an error.
    void deleteAttachment(const Uuid& id);
    // Deletes the entry's readable attachments in list order, stopping at the first failure
    // (the deletions made stay made).
    void deleteAttachments(const Uuid& ofEntry);

    // --- Cascades (each one commit of the store: a failure leaves everything as it was) ----
    // Takes every live entry out of the family (as moveEntry does, one entry at a time), then
    // deletes the family record: TireloError::familyNotFound comes from the store, after the
    // entries have been taken out (and so undoes that). Entries in the trash keep the family's
    // identifier.
    void deleteFamily(const Uuid& id, Date at);
    // The same, given the last listing through `cache` and its list `listed`: while that listing
    // is the store's content (listingUnchanged, and no other program wrote since), the family's
    // live entries are the listed ones that name it, and the store is not read whole.
    void deleteFamily(const Uuid& id, Date at, const EntryCache& cache, const std::vector<Entry>& listed);
    // The same without ever reading the store whole, for a caller that must not wait that long:
    // false, with nothing written, when that listing is not the store's content.
    bool deleteListedFamily(const Uuid& id, Date at, const EntryCache& cache,
                            const std::vector<Entry>& listed);
    // Deletes the entry's readable attachments, then its record, without decoding it (a damaged
    // record is purged too): TireloError::lineNotFound from the store.
    void purgeEntry(const Uuid& id);

private:
    // False, with nothing written, when the listing does not hold and `mayWalk` is false.
    bool releaseAndDeleteFamily(const Uuid& id, Date at, const EntryCache* cache,
                                const std::vector<Entry>* listed, bool mayWalk = true);
    // Every entry of the store, decoded, in list order.
    std::vector<Entry> loadEntries() const;
    // Never fails: a record that does not open, or whose witness names another identifier,
    // gives the damaged entry.
    static Entry decodeEntry(const StoredLine& line, const SymmetricKey& key);
    // Each line decoded, in the given order; large sets are shared among the cores.
    static std::vector<Entry> decodeLines(const std::vector<const StoredLine*>& lines,
                                          const SymmetricKey& key);
    // TireloError::familyNotFound when a family is given and none has it (damaged ones count).
    void requireFamily(const std::optional<Uuid>& familyID) const;

    Vault(std::shared_ptr<VaultStore> store, VaultHeader header, std::optional<SymmetricKey> dataKey,
          KdfParams kdfParams, RandomSource& random);

    // The data key; TireloError::vaultLocked while locked. Content operations call it before
    // their first store call.
    const SymmetricKey& requireKey() const;
    void setDataKey(const SymmetricKey& key) { dataKey_ = key; }
    VaultStore& store() const { return *store_; }
    // Saves the new header, then takes it as this vault's copy: a failed save changes nothing.
    void saveHeader(VaultHeader newHeader);
    KdfParams kdfParams() const { return kdfParams_; }
    RandomSource& random() const { return *random_; }

    std::shared_ptr<VaultStore> store_;
    VaultHeader header_;
    std::optional<SymmetricKey> dataKey_;
    KdfParams kdfParams_;
    RandomSource* random_;
};

}  // namespace tirelo
