#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "TireloCore/backup/BackupArchive.h"
#include "TireloCore/backup/BackupError.h"
#include "TireloCore/backup/CopyOmissions.h"
#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/FolderWalk.h"
#include "TireloCore/store/VaultStore.h"

namespace tirelo::Backup {

// Larger documents are refused unread: far beyond any vault, and the restore holds several
// copies of an archive in memory. The export and the safety copies refuse to write them
// (BackupError::archiveTooLarge, nothing left written), so every copy made can be restored.
// Tests lower it with BackupArchive::ScopedSizeLimit.
inline constexpr std::size_t maxArchiveSize = BackupArchive::defaultSizeLimit;

// Told `done` of `total` records as a long export or restore goes on, from the thread doing it.
// It may throw to stop the work, which then leaves everything as it was (the exception passes).
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// The whole store as one archive document; nothing is decrypted and the store is not changed.
// A record the store gives more than once is written once, as keepOnePerIdentifier keeps it.
// TireloError::corruptedData when the store has no header; BackupError::archiveTooLarge; store
// errors pass unchanged.
Bytes exportFrom(VaultStore& store);
// The same bytes written to `file` through a temporary file moved into place (an existing file
// is replaced), the records read and written one attachment content at a time, and only a
// document that verify() accepts: TireloError::corruptedData, before anything is written, for a
// header it would refuse (another format's, a key derivation it does not accept). On any failure
// `file` is left as it was; file errors throw std::system_error. `checkpoint` is called every
// megabyte or so inside a large content, so that a stop does not wait for its end.
void exportTo(VaultStore& store, const std::filesystem::path& file, const Progress& progress = {},
              const BackupArchive::Checkpoint& checkpoint = {});

// Every attachment with its sealed content, sorted by identifier text; an attachment whose
// content the store no longer has is left out, its identifier added to `withoutContent`.
std::vector<StoredAttachment> collectAttachments(VaultStore& store,
                                                 std::vector<Uuid>* withoutContent = nullptr);

// Replaces everything `target` holds with the archive's records. The archive is checked whole
// first; when the target holds a vault, a safety copy of it is written to
// `safetyCopyDirectory` before any change and its path is returned. The copy, read back from the
// disk, passes verify() or nothing is changed (BackupError::safetyCopyUnrestorable); what of the
// vault it could not carry goes to `omitted` (see writeSafetyCopy). The replacement is one
// commit of the target: when it fails, the target holds what it held before; stopped by
// `progress`, the safety copy is removed too.
// Nothing when the target held no header (no copy is made then).
std::optional<std::filesystem::path> restore(std::span<const std::uint8_t> archive, VaultStore& target,
                                             bool storeDeclaredComplete,
                                             const HeldFolder& safetyCopyDirectory,
                                             const Progress& progress = {}, CopyOmissions* omitted = nullptr);

// The same restore of an archive read whole from `file`, which is freed once checked: each
// attachment's content is then read again from the file just before the target takes it, one at
// a time, and must be the text that was checked (TireloError::corruptedData otherwise, with the
// target as it was). The largest archives are never held beside the safety copy's work.
std::optional<std::filesystem::path> restoreFromFile(Bytes&& archive, const std::filesystem::path& file,
                                                     VaultStore& target, bool storeDeclaredComplete,
                                                     const HeldFolder& safetyCopyDirectory,
                                                     const Progress& progress = {},
                                                     CopyOmissions* omitted = nullptr);

// The checks restore makes of an archive before it looks at its target, alone: the archive's
// header when they pass. TireloError::unsupportedVaultVersion or TireloError::corruptedData
// otherwise; no store is involved.
VaultHeader verify(std::span<const std::uint8_t> archive);

// Encodes `archive` with its attachments, writes it as a safety copy named after `prefix` and
// returns its path. The attachments are moved in and back out so that they are not copied.
// Only a copy that restores is kept: the document is read back from the disk and must pass
// verify() (for a header of another format, with that format's version). A recovery envelope the
// check refuses is left out of the copy, as `omitted` tells; a password envelope it refuses, or any
// other refusal, is BackupError::safetyCopyUnrestorable with no copy left.
std::filesystem::path writeSafetyCopy(const VaultHeader& header, const std::vector<StoredLine>& lines,
                                      const std::vector<StoredFamily>& families,
                                      std::vector<StoredAttachment>& attachments, const HeldFolder& folder,
                                      std::string_view prefix, CopyOmissions& omitted);

}  // namespace tirelo::Backup
