#pragma once

#include <filesystem>
#include <string_view>

#include "TireloCore/backup/ResetError.h"
#include "TireloCore/base/FolderWalk.h"
#include "TireloCore/crypto/VaultHeader.h"
#include "TireloCore/store/VaultStore.h"

namespace tirelo::Reset {

// Writes a safety copy of the whole store, then deletes its lines, families and attachments,
// checks that none is left and deletes the header last. Before the copy is on disk the store is
// untouched (store errors pass, BackupError::safetyCopyNotWritten, and safetyCopyUnrestorable for
// a copy that would not restore); what the copy could not carry is in the outcome's `omitted`,
// and those records are deleted with the rest. After the copy, every failure is
// ResetError::interrupted with the copy's path and what is left, which is everything: the
// deletions are one commit of the store.
ResetOutcome resetStore(VaultStore& store, const VaultHeader& header, const HeldFolder& safetyCopyDirectory);

// The reset of a vault that is not open: the password must open the header's envelope.
// TireloError::corruptedData without a header; the envelope's errors pass unchanged.
ResetOutcome resetClosedStore(VaultStore& store, std::string_view password,
                              const HeldFolder& safetyCopyDirectory);

}  // namespace tirelo::Reset
