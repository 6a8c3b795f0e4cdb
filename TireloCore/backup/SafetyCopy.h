#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "TireloCore/base/FolderWalk.h"
#include "TireloCore/store/VaultStore.h"

namespace tirelo::SafetyCopy {

inline constexpr std::string_view beforeRestore = "tirelo-avant-restauration";
inline constexpr std::string_view beforeReset = "tirelo-avant-remise-a-zero";
inline constexpr std::string_view beforeConversion = "tirelo-avant-conversion";

// "<prefix>-yyyy-MM-dd-HHmmss.tirelo" in local time; from the second attempt on, "-2", "-3", ...
// come before ".tirelo". A copy of another form ends in its own `ending`.
std::string fileName(std::string_view prefix, std::time_t at, int attempt = 1,
                     std::string_view ending = ".tirelo");

// The program's data folder, which holds the vault and the safety copies: "Tirelo" in
// $XDG_DATA_HOME when that is an absolute path, else in the home folder's ".local/share" (a relative
// value is ignored, as the XDG base directory rules ask). The home folder is $HOME when absolute,
// else the user's entry in the password database; without one, "/tmp/Tirelo".
std::filesystem::path dataFolder();
std::filesystem::path dataFolder(const char* xdgDataHome, const char* home);

// Gives the document's bytes, in order, to the function it is handed.
using Producer = std::function<void(const std::function<void(std::span<const std::uint8_t>)>&)>;

// Writes the document into `folder` (created with its parents when missing) under the first
// free name, never replacing a file, and returns its path (under `folder.path()`) once file and
// folder are on disk. The folder takes the vault's folder checks first (HeldFolder::reach):
// refused, nothing is made anywhere. Once written, that path must still lead to the copy: when
// the folder was swapped meanwhile, the copy is removed and refused. First removes what copies interrupted by
// a kill left there (AtomicFile::removeStaleTemporaries). BackupError::safetyCopyNotWritten on any refusal or
// failure of the file system; the producer's own errors pass unchanged. The name's time is `at`,
// or the time once the document is written.
// `check`, when given, reads the whole document as written to the disk before the copy takes its
// name; what it throws passes, with no copy left.
using Check = std::function<void(std::span<const std::uint8_t> written)>;
std::filesystem::path write(const HeldFolder& folder, std::string_view prefix, const Producer& produce,
                            std::optional<std::time_t> at = std::nullopt, const Check& check = {});
std::filesystem::path write(const HeldFolder& folder, std::string_view prefix,
                            std::span<const std::uint8_t> document,
                            std::optional<std::time_t> at = std::nullopt);

// A copy of the store itself in its own file form (VaultStore::writeCopy), written the same way:
// in `folder`, under the first free name with the ending the store gives, never replacing a
// file, complete or absent. Nothing, with no file left, when the store has no file form.
// BackupError::safetyCopyNotWritten when the copy cannot be made, the store's failures included.
std::optional<std::filesystem::path> writeStoreCopy(VaultStore& store, const HeldFolder& folder,
                                                    std::string_view prefix,
                                                    std::optional<std::time_t> at = std::nullopt);

// Removes the copy named `copy` from `folder`, if the folder is still the one held; nothing is
// reported.
void remove(const HeldFolder& folder, const std::filesystem::path& copy);

}  // namespace tirelo::SafetyCopy
