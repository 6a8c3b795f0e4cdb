#include "TireloCore/base/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "TireloCore/base/RandomSource.h"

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

// Renames inside `folder` without ever replacing `to`; false with errno EEXIST when `to` exists.
bool renameKeepingExisting(int folder, const char* from, const char* to) {
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: a hard link refuses an existing name just as well.
    if (::linkat(folder, from, folder, to, 0) != 0) return false;
    ::unlinkat(folder, from, 0);
    return true;
}

constexpr std::string_view temporaryPrefix = ".tirelo-";
constexpr int attempts = 100;

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The prefix and six letters or digits, as mkostemp would name it.
std::string temporaryName() {
    static constexpr std::string_view letters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<std::uint8_t, 6> drawn{};
    if (!RandomSource::system().fill(drawn)) fail("draw a temporary name", EIO);
    std::string name(temporaryPrefix);
    for (std::uint8_t byte : drawn) name += letters[byte % letters.size()];
    return name;
}

// The prefix and six letters or digits.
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

TemporaryFile::TemporaryFile(const std::filesystem::path& folder)
    : folder_(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      folderPath_(folder) {
    if (!folder_) fail("open folder");
    create();
}

TemporaryFile::TemporaryFile(int folder, const std::filesystem::path& folderPath)
    : folder_(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), folderPath_(folderPath) {
    if (!folder_) fail("open folder");
    create();
}

void TemporaryFile::create() {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        name_ = temporaryName();
        fd_ =
            ::openat(folder_.get(), name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            if (errno == EEXIST) continue;
            fail("create temporary file");
        }
        path_ = (folderPath_ / name_).string();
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
        if (::fstat(fd_, &opened) == 0 &&
            ::fstatat(folder_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(opened, named))
            return;
        ::close(fd_);
        fd_ = -1;
    }
    name_.clear();
    fail("create temporary file", EAGAIN);
}

TemporaryFile::~TemporaryFile() {
    // Removed while still locked, so that the name is never another writer's by then.
    if (!committed_ && !name_.empty()) ::unlinkat(folder_.get(), name_.c_str(), 0);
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
    const std::string to = path.filename().string();
    if (replace) {
        if (::renameat(folder_.get(), name_.c_str(), folder_.get(), to.c_str()) != 0) fail("rename");
    } else if (!renameKeepingExisting(folder_.get(), name_.c_str(), to.c_str())) {
        if (errno == EEXIST) return Outcome::exists;
        fail("rename");
    }
    committed_ = true;
    ::close(lock_);
    lock_ = -1;
    if (::fsync(folder_.get()) != 0) fail("fsync folder");
    return Outcome::written;
}

int removeStaleTemporaries(const std::filesystem::path& folder) {
    const folders::Descriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return opened ? removeStaleTemporaries(opened.get()) : 0;
}

int removeStaleTemporaries(int folder) {
    // An open file of its own, so that its reading position is no one else's.
    const int dirFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
