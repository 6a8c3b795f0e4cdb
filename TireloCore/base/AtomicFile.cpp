#include "TireloCore/base/AtomicFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace tirelo::AtomicFile {
namespace {

[[noreturn]] void fail(const char* what, int error = errno) {
    throw std::system_error(error, std::generic_category(), what);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closing reports late write errors on some file systems, so it is checked.
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool syncFolder(const std::filesystem::path& folder) {
    Descriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    return ::fsync(fd.get()) == 0 && fd.close();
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

Outcome write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, bool replace) {
    const std::filesystem::path folder = path.parent_path();
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    // mkostemp creates the file with mode 0600 and O_EXCL.
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) fail("create temporary file");

    auto discard = [&](const char* what) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail(what, error);
    };

    const std::uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd.get(), at, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            discard("write");
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) discard("fsync");
    if (!fd.close()) discard("close");

    if (replace) {
        if (::rename(temporary.c_str(), path.c_str()) != 0) discard("rename");
    } else if (!renameKeepingExisting(temporary.c_str(), path.c_str())) {
        if (errno == EEXIST) {
            ::unlink(temporary.c_str());
            return Outcome::exists;
        }
        discard("rename");
    }
    if (!syncFolder(folder)) fail("fsync folder");
    return Outcome::written;
}

}  // namespace tirelo::AtomicFile
