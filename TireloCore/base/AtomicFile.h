#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace tirelo::AtomicFile {

// Creates `folder` and any missing parent, each new one with mode 0700 and its entry synced.
// True when `folder` is a folder afterwards (an existing one is fine).
bool createFolders(const std::filesystem::path& folder);

enum class Outcome { written, exists };

// Writes `bytes` to `path` so that the file is either absent or complete and on disk: a 0600
// temporary file in the same folder, written, synced, renamed into place, then the folder
// synced. With `replace` false an existing file at `path` is never touched and the outcome is
// `exists`. Throws std::system_error on any failure, leaving no temporary file behind.
Outcome write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, bool replace);

}  // namespace tirelo::AtomicFile
