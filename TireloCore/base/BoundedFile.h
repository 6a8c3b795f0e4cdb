#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "TireloCore/base/Bytes.h"

namespace tirelo::files {

// A file larger than the reader's limit, by its size or by what the read found.
class TooLarge final : public std::runtime_error {
public:
    TooLarge() : std::runtime_error("file too large") {}
};

// An open file descriptor, closed when this goes; a negative one is none.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    int get() const { return fd_; }

private:
    int fd_;
};

// What an open file holds from its current offset, at most `cap` bytes. The buffer is sized from
// the file first (its size and one byte more, within the cap), with room for `spare` bytes more
// so that a caller can seal it where it lies; a file that grows meanwhile moves to larger
// buffers, each one left behind wiped, so no copy of what was read stays behind. std::system_error
// when a read fails, with what was read wiped.
Bytes readAtMost(int fd, std::size_t cap, std::size_t spare = 0);

// The whole of a regular file of at most `limit` bytes. A larger file is refused (TooLarge) on
// its size, before anything is read, into a buffer of that size and one byte more: the read
// stops one byte past the limit, so a file that grows meanwhile cannot take more memory. A FIFO
// or a device is refused before anything is read (opened without blocking, so a FIFO with no
// writer cannot hang the caller); std::system_error for them and for any failure to read.
Bytes readBytes(const std::filesystem::path& path, std::uintmax_t limit);
std::string readText(const std::filesystem::path& path, std::uintmax_t limit);

}  // namespace tirelo::files
