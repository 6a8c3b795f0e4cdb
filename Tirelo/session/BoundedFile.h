#pragma once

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

// The whole of a regular file of at most `limit` bytes. A larger file is refused (TooLarge) on
// its size, before anything is read, into a buffer of that size and one byte more: the read
// stops one byte past the limit, so a file that grows meanwhile cannot take more memory. A FIFO
// or a device is refused before anything is read (opened without blocking, so a FIFO with no
// writer cannot hang the caller); std::system_error for them and for any failure to read.
Bytes readBytes(const std::filesystem::path& path, std::uintmax_t limit);
std::string readText(const std::filesystem::path& path, std::uintmax_t limit);

}  // namespace tirelo::files
