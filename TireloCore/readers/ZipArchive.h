#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "TireloCore/base/Bytes.h"

namespace tirelo {

// Read-only access to the members of a zip archive held whole in memory: what a workbook package
// needs (stored or deflated members, CRC-32 checked) and nothing more. Every offset and length
// is checked before it is read, and no read decodes more than its member's declared size.
class ZipArchive {
public:
    class Failure : public std::exception {
    public:
        enum class Code : std::uint8_t { notAnArchive, unsupported, corrupted, tooLarge };

        explicit Failure(Code code) : code_(code) {}
        Code code() const { return code_; }
        const char* what() const noexcept override;
        friend bool operator==(const Failure& a, const Failure& b) { return a.code_ == b.code_; }

    private:
        Code code_;
    };

    static constexpr std::int64_t maxMembers = 4096;
    static constexpr std::int64_t maxMemberSize = 67'108'864;

    // Throws Failure.
    explicit ZipArchive(std::span<const std::uint8_t> data);

    // The decoded bytes of the member with exactly this name, or none when there is no such
    // member. Throws Failure when the member exists but cannot be delivered, and tooLarge when it
    // declares more than `limit` bytes. Decodes afresh.
    std::optional<Bytes> contents(std::string_view name, std::int64_t limit = maxMemberSize) const;

    // The same member decoded piece by piece into `sink`, so that it is never held whole; a
    // member declaring more than `limit` bytes is refused before any is decoded. Returns the
    // decoded size, or none when there is no such member. The CRC is checked once the last piece
    // has gone out: a sink must wait for the return before trusting what it was given.
    // The size the directory declares for the member, or none when there is no such member.
    std::optional<std::int64_t> declaredSize(std::string_view name) const;

    using Sink = std::function<void(std::span<const std::uint8_t> piece)>;
    std::optional<std::int64_t> read(std::string_view name, const Sink& sink,
                                     std::int64_t limit = maxMemberSize) const;

    // Raw DEFLATE of `data` to exactly `size` bytes, or Failure corrupted.
    static Bytes inflate(std::span<const std::uint8_t> data, std::int64_t size);
    static std::uint32_t crc32(std::span<const std::uint8_t> data);
    // The CRC of what `previous` covered followed by `data`.
    static std::uint32_t crc32(std::uint32_t previous, std::span<const std::uint8_t> data);
    static const std::array<std::uint32_t, 256>& crcTable();

private:
    struct Member {
        std::int64_t flags = 0;
        std::int64_t method = 0;
        std::uint32_t crc = 0;
        std::int64_t compressedSize = 0;
        std::int64_t uncompressedSize = 0;
        std::int64_t localHeaderOffset = 0;
        std::int64_t nameOffset = 0;  // the name's raw bytes in the directory
        std::int64_t nameLength = 0;
    };

    // Inflates to exactly `size` bytes, piece by piece; returns their CRC.
    static std::uint32_t inflateInto(std::span<const std::uint8_t> data, std::int64_t size, const Sink& sink);

    std::uint16_t readUInt16(std::int64_t at) const;
    std::uint32_t readUInt32(std::int64_t at) const;

    WipedVector<std::uint8_t> octets_;  // the file's bytes, stored members in clear
    std::map<std::string, Member, std::less<>> membres_;
};

std::ostream& operator<<(std::ostream& out, const ZipArchive::Failure& failure);

}  // namespace tirelo
