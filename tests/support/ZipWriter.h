#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TireloCore/base/Bytes.h"

namespace tirelo::test {

// A zip archive written field by field, so that a test can make any odd case: every number the
// reader looks at can be overridden, and bytes can be put before or after the end record.
struct ZipMember {
    std::string name;
    Bytes data;                // the member's contents before encoding
    std::uint16_t method = 8;  // 8 deflates; any other method stores `data` as it is
    std::uint16_t flags = 0;
    std::optional<Bytes> payload;  // member data as written, in place of the encoded contents
    std::optional<std::uint32_t> crc, compressedSize, uncompressedSize, localHeaderOffset;
    std::optional<std::uint16_t> directoryNameLength;
    std::optional<std::string> localName;      // the local header's name, in place of `name`
    std::optional<std::size_t> localHeaderOf;  // the directory entry points at this member's header
    std::uint32_t localSignature = 0x04034B50;
    std::uint32_t directorySignature = 0x02014B50;
    Bytes localExtra, directoryExtra, directoryComment;
};

class ZipWriter {
public:
    ZipMember& add(std::string name, std::string_view contents, std::uint16_t method = 8);
    ZipMember& add(std::string name, Bytes contents, std::uint16_t method = 8);

    std::vector<ZipMember> members;
    std::optional<std::uint16_t> entryCount;
    std::optional<std::uint32_t> directoryOffset;
    Bytes comment;   // the end record's comment (its length field follows it)
    Bytes leading;   // bytes before the first local header (offsets are shifted accordingly)
    Bytes trailing;  // bytes after the end record's comment, not counted in it

    Bytes build() const;

    // Raw DEFLATE (no zlib header) at the best compression.
    static Bytes deflate(std::span<const std::uint8_t> data);
};

}  // namespace tirelo::test
