/*
 * Loads file content into memory under a byte cap, overwriting any buffer it gives up on the way.
 * The path readers open and vet a file, then share one read loop with readAtMost, which starts
 * from a descriptor its caller holds. The loop itself treats reaching the cap as a normal end. The
 * path readers therefore ask for one byte more than their limit and take that extra byte as proof
 * of an oversized file.
 */
#include "TireloCore/base/BoundedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace tirelo::files {

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

[[noreturn]] void throwErrno() { throw std::system_error(errno, std::generic_category()); }

// A buffer of `size` bytes with room for `spare` more, so that growing into the room never moves it.
template <class Buffer>
Buffer withRoom(std::size_t size, std::size_t spare) {
    Buffer buffer;
    buffer.reserve(size + spare);
    buffer.resize(size);
    return buffer;
}

template <class Buffer>
Buffer readInto(int fd, std::size_t cap, std::size_t spare) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) throwErrno();
    const auto size = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
    // The extra byte lets an unchanged file reach its end without growing the buffer: 10 bytes
    // with a cap of 101 give a buffer of 11, so a read of 10 leaves room for the one that returns
    // 0.
    Buffer data = withRoom<Buffer>(std::min(size + 1, cap), spare);
    std::size_t filled = 0;
    for (;;) {
        if (filled == data.size()) {  // the file grew since its size was read
            if (data.size() >= cap) break;
            // The added 4096 keeps growth quick from a tiny start: a file reporting size 0 goes
            // from 1 byte to 4098, or to the cap if lower.
            Buffer larger = withRoom<Buffer>(std::min(data.size() * 2 + 4096, cap), spare);
            std::memcpy(larger.data(), data.data(), filled);
            wipe(data);
            data = std::move(larger);
        }
        const ssize_t got = ::read(fd, data.data() + filled, data.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Saved first, since the wipe may change errno.
            const int error = errno;
            wipe(data);
            throw std::system_error(error, std::generic_category());
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    data.resize(filled);  // shrinking keeps the buffer and its room
    return data;
}

template <class Buffer>
Buffer readRegularFile(const std::filesystem::path& path, std::uintmax_t limit) {
    // O_NOCTTY keeps a terminal opened by this path from becoming the process's controlling
    // terminal.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) throwErrno();
    // Checked on the open descriptor, so the type and size belong to the file being read even if
    // the path is renamed over meanwhile.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throwErrno();
    if (!S_ISREG(info.st_mode)) throw std::system_error(std::make_error_code(std::errc::invalid_argument));
    if (static_cast<std::uintmax_t>(info.st_size) > limit) throw TooLarge();
    Buffer data = readInto<Buffer>(fd.get(), static_cast<std::size_t>(limit + 1), 0);
    // With a limit of 100 the cap is 101: 100 bytes pass, a 101st is refused.
    if (data.size() > limit) {
        wipe(data);
        throw TooLarge();
    }
    return data;
}

}  // namespace

Bytes readAtMost(int fd, std::size_t cap, std::size_t spare) { return readInto<Bytes>(fd, cap, spare); }

Bytes readBytes(const std::filesystem::path& path, std::uintmax_t limit) {
    return readRegularFile<Bytes>(path, limit);
}

std::string readText(const std::filesystem::path& path, std::uintmax_t limit) {
    return readRegularFile<std::string>(path, limit);
}

}  // namespace tirelo::files
