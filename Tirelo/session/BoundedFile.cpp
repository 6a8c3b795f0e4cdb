/*
 * Reads a whole regular file into memory under a size limit; the two public readers differ only in
 * the buffer they fill. The size from fstat sets the first allocation, but the bytes really read
 * decide the result.
 */
#include "Tirelo/session/BoundedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

namespace tirelo::files {
namespace {

[[noreturn]] void throwErrno() { throw std::system_error(errno, std::generic_category()); }

template <class Buffer>
Buffer readRegularFile(const std::filesystem::path& path, std::uintmax_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) throwErrno();
    const std::unique_ptr<const int, void (*)(const int*)> closer(&fd, [](const int* f) { ::close(*f); });
    struct stat info {};
    // Asked of the open descriptor, not the path, so the file checked is the file read.
    if (::fstat(fd, &info) != 0) throwErrno();
    if (!S_ISREG(info.st_mode)) throw std::system_error(std::make_error_code(std::errc::invalid_argument));
    const auto size = static_cast<std::uintmax_t>(info.st_size);
    if (size > limit) throw TooLarge();

    Buffer data;
    const std::uintmax_t cap = limit + 1;
    // The spare byte lets read meet the end without growing: size 10 under limit 100 gives 11
    // bytes, and growth then stops at 101.
    data.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(size + 1, cap)));
    std::size_t filled = 0;
    for (;;) {
        if (filled == data.size()) {  // the file grew since its size was read
            if (data.size() >= cap) break;
            data.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(data.size() * 2 + 4096, cap)));
        }
        const ssize_t got = ::read(fd, data.data() + filled, data.size() - filled);
        if (got < 0) {
            // Interrupted before any byte came: the same read is simply repeated.
            if (errno == EINTR) continue;
            throwErrno();
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > limit) throw TooLarge();
    // Drops the unused tail, also when the file shrank meanwhile.
    data.resize(filled);
    return data;
}

}  // namespace

Bytes readBytes(const std::filesystem::path& path, std::uintmax_t limit) {
    return readRegularFile<Bytes>(path, limit);
}

std::string readText(const std::filesystem::path& path, std::uintmax_t limit) {
    return readRegularFile<std::string>(path, limit);
}

}  // namespace tirelo::files
