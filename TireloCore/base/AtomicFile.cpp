#include "TireloCore/base/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

constexpr std::string_view temporaryPrefix = ".tirelo-";
constexpr int attempts = 100;

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name mkostemp gives: the prefix and six letters or digits.
bool isTemporaryName(std::string_view name) {
    if (name.size() != temporaryPrefix.size() + 6 ||
        name.substr(0, temporaryPrefix.size()) != temporaryPrefix)
        return false;
    for (char c : name.substr(temporaryPrefix.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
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
    const std::string pattern = (folder / (std::string(temporaryPrefix) + "XXXXXX")).string();
    for (int attempt = 0; attempt < attempts; ++attempt) {
        path_ = pattern;
        // mkostemp creates the file with mode 0600 and O_EXCL.
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0) fail("create temporary file");
        // Between its creation and the lock, a clean-up may have taken the file for a stale one:
        // only a file still under its name once locked is ours. Where the file system has no
        // locks, the clean-up cannot lock it either and leaves it alone.
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK && errno != EINVAL && errno != ENOTSUP) {
            ::close(fd_);
            fd_ = -1;
            continue;
        }
        struct stat opened {
        }, named{};
        if (::fstat(fd_, &opened) == 0 && ::lstat(path_.c_str(), &named) == 0 && sameFile(opened, named))
            return;
        ::close(fd_);
        fd_ = -1;
    }
    fail("create temporary file", EAGAIN);
}

TemporaryFile::~TemporaryFile() {
    // Removed while still locked, so that the name is never another writer's by then.
    if (!committed_) ::unlink(path_.c_str());
    if (fd_ >= 0) ::close(fd_);
    if (lock_ >= 0) ::close(lock_);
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
        // The lock belongs to the open file, so a second descriptor keeps it through the close.
        if (lock_ < 0) lock_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        if (lock_ < 0) fail("dup");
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
    ::close(lock_);
    lock_ = -1;
    if (!syncFolder(folder_)) fail("fsync folder");
    return Outcome::written;
}

int removeStaleTemporaries(const std::filesystem::path& folder) {
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return 0;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (!isTemporaryName(name)) continue;
        struct stat found {};
        if (::fstatat(dirFd, name, &found, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(found.st_mode) ||
            found.st_uid != ::geteuid())
            continue;
        // Read and write, as locks over NFS need; never through a link, never waiting on the file.
        const int fd = ::openat(dirFd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {
        }, named{};
        // Its writer holds the lock while it lives; the name must still be this file once locked.
        if (::fstat(fd, &opened) == 0 && sameFile(opened, found) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, opened) &&
            ::unlinkat(dirFd, name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

Outcome write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, bool replace) {
    TemporaryFile file(path.parent_path());
    file.append(bytes);
    return file.commit(path, replace);
}

}  // namespace tirelo::AtomicFile
