#include "TireloCore/base/AtomicFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tirelo::AtomicFile {
namespace {

[[noreturn]] void fail(const char* what, int error = errno) {
    throw std::system_error(error, std::generic_category(), what);
}

bool syncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

bool isFolder(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Renames without ever replacing `to`; false with errno EEXIST when `to` exists.
bool renameKeepingExisting(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: a hard link refuses an existing name just as well.
    if (::link(from, to) != 0) return false;
    ::unlink(from);
    return true;
}

}  // namespace

bool createFolders(const std::filesystem::path& folder) {
    if (folder.empty()) return false;
    std::filesystem::path prefix;
    for (const auto& part : folder.lexically_normal()) {
        if (part.empty()) continue;
        std::filesystem::path parent = prefix;
        prefix /= part;
        if (::mkdir(prefix.c_str(), 0700) == 0) {
            if (!syncFolder(parent)) return false;
        } else if (errno != EEXIST || !isFolder(prefix)) {
            return false;
        }
    }
    return isFolder(folder);
}

TemporaryFile::TemporaryFile(const std::filesystem::path& folder) : folder_(folder) {
    path_ = (folder / ".tirelo-XXXXXX").string();
    // mkostemp creates the file with mode 0600 and O_EXCL.
    fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
    if (fd_ < 0) fail("create temporary file");
}

TemporaryFile::~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(path_.c_str());
}

void TemporaryFile::append(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) fail("write", EBADF);
    const std::uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, at, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write");
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
}

Outcome TemporaryFile::commit(const std::filesystem::path& path, bool replace) {
    if (committed_) fail("commit", EINVAL);
    if (fd_ >= 0) {
        if (::fsync(fd_) != 0) fail("fsync");
        // Closing reports late write errors on some file systems, so it is checked.
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) fail("close");
    }
    if (replace) {
        if (::rename(path_.c_str(), path.c_str()) != 0) fail("rename");
    } else if (!renameKeepingExisting(path_.c_str(), path.c_str())) {
        if (errno == EEXIST) return Outcome::exists;
        fail("rename");
    }
    committed_ = true;
    if (!syncFolder(folder_)) fail("fsync folder");
    return Outcome::written;
}

Outcome write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, bool replace) {
    TemporaryFile file(path.parent_path());
    file.append(bytes);
    return file.commit(path, replace);
}

}  // namespace tirelo::AtomicFile
