#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "TireloCore/base/FolderWalk.h"

namespace tirelo::AtomicFile {

// Creates `folder` and any missing parent, each new one with mode 0700 and its entry synced.
// True when `folder` is a folder afterwards (an existing one is fine).
bool createFolders(const std::filesystem::path& folder);

enum class Outcome { written, exists };

// A file being written aside, in the folder it will end up in, so that its final name is
// either absent or names the complete content: mode 0600, synced before it is moved into place,
// the folder synced after. Removed unless committed. Failures throw std::system_error.
// Named ".tirelo-XXXXXX"; it holds an exclusive flock(2) on the file from its creation until it is
// moved into place or removed, which tells a live one from one a killed process left.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& folder);
    // In the folder open as `folder` (a descriptor it does not take), whose path is `folderPath`:
    // the file is made, moved and synced relative to that folder, whatever its path names later.
    TemporaryFile(int folder, const std::filesystem::path& folderPath);
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    void append(std::span<const std::uint8_t> bytes);
    // Where the file is being written, for a writer that takes a name rather than bytes.
    const std::string& path() const { return path_; }
    // Moves the file into place as `path`, which must be in the same folder (only its name is
    // used). With `replace`
    // false an existing file is never touched: the outcome is `exists` and this file stays
    // uncommitted, so another name can be tried.
    Outcome commit(const std::filesystem::path& path, bool replace);

private:
    void create();

    folders::Descriptor folder_;
    std::filesystem::path folderPath_;
    std::string name_;
    std::string path_;
    int fd_ = -1;
    // Holds the lock from the moment fd_ closes (which reports late write errors) to the rename.
    int lock_ = -1;
    bool committed_ = false;
};

// Removes from `folder` the temporary files that writers killed while writing left: regular files
// named exactly ".tirelo-XXXXXX" (six letters or digits), owned by the user, whose lock no live
// process holds. Anything else is left. Returns how many were removed.
int removeStaleTemporaries(const std::filesystem::path& folder);
// The same in the folder open as `folder` (a descriptor it does not take).
int removeStaleTemporaries(int folder);

// `bytes` as the whole content of `path`, through a TemporaryFile.
Outcome write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, bool replace);

}  // namespace tirelo::AtomicFile
