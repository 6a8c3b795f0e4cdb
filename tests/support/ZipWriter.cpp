/*
 * Turns a list of members into a zip archive in memory. add() only records a member; build()
 * encodes them all, writing each local header with its payload, then the central directory, then
 * the end record. The first pass keeps each header's offset and payload for the directory pass. An
 * overridden size, checksum or offset changes only the number written, while the bytes around it
 * stay where they are.
 */
#include "tests/support/ZipWriter.h"

#include <zlib.h>

#include <stdexcept>

namespace tirelo::test {

namespace {

void put16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Low half first, and low byte first within it: 0x04034B50 is written as 50 4B 03 04.
void put32(Bytes& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void append(Bytes& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

ZipMember& ZipWriter::add(std::string name, std::string_view contents, std::uint16_t method) {
    return add(std::move(name), bytesOf(contents), method);
}

ZipMember& ZipWriter::add(std::string name, Bytes contents, std::uint16_t method) {
    ZipMember member;
    member.name = std::move(name);
    member.data = std::move(contents);
    member.method = method;
    members.push_back(std::move(member));
    // The reference points into a vector, so a later add() may invalidate it; set a member's
    // overrides before adding the next.
    return members.back();
}

Bytes ZipWriter::deflate(std::span<const std::uint8_t> data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // The bound is large enough for a single Z_FINISH call to complete; the buffer is then cut to
    // the bytes produced.
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = ::deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Tested after deflateEnd, so that the stream's memory is released before a throw.
    if (status != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

Bytes ZipWriter::build() const {
    Bytes out = leading;
    std::vector<std::uint32_t> offsets;
    std::vector<Bytes> payloads;
    for (const auto& m : members) {
        // A given payload is written as it is, even with method 8; checksum and uncompressed size
        // still come from `data`.
        Bytes payload = m.payload ? *m.payload : (m.method == 8 ? deflate(m.data) : m.data);
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        const std::uint32_t crc = m.crc.value_or(::crc32(0, m.data.data(), static_cast<uInt>(m.data.size())));
        put32(out, m.localSignature);
        put16(out, 20);
        put16(out, m.flags);
        put16(out, m.method);
        put32(out, 0);  // time and date
        put32(out, crc);
        put32(out, m.compressedSize.value_or(static_cast<std::uint32_t>(payload.size())));
        put32(out, m.uncompressedSize.value_or(static_cast<std::uint32_t>(m.data.size())));
        // value_or returns a temporary, which this reference keeps alive.
        const std::string& localName = m.localName.value_or(m.name);
        put16(out, static_cast<std::uint32_t>(localName.size()));
        put16(out, static_cast<std::uint32_t>(m.localExtra.size()));
        append(out, bytesOf(localName));
        append(out, m.localExtra);
        append(out, payload);
        payloads.push_back(std::move(payload));
    }

    const auto directory = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto& m = members[i];
        const std::uint32_t crc = m.crc.value_or(::crc32(0, m.data.data(), static_cast<uInt>(m.data.size())));
        put32(out, m.directorySignature);
        put16(out, 20);
        put16(out, 20);
        put16(out, m.flags);
        put16(out, m.method);
        put32(out, 0);
        put32(out, crc);
        put32(out, m.compressedSize.value_or(static_cast<std::uint32_t>(payloads[i].size())));
        put32(out, m.uncompressedSize.value_or(static_cast<std::uint32_t>(m.data.size())));
        // Only the length field changes: the full name is still written below, so a reader that
        // trusts a wrong length finds the following fields shifted.
        put16(out, m.directoryNameLength.value_or(static_cast<std::uint16_t>(m.name.size())));
        put16(out, static_cast<std::uint32_t>(m.directoryExtra.size()));
        put16(out, static_cast<std::uint32_t>(m.directoryComment.size()));
        put16(out, 0);  // disk
        put16(out, 0);  // internal attributes
        put32(out, 0);  // external attributes
        // With localHeaderOf set to 0 on the second member, both entries point at the first
        // header. An explicit offset wins, but the index must be below the number of members even
        // then, since it is looked up first.
        put32(out, m.localHeaderOffset.value_or(offsets[m.localHeaderOf.value_or(i)]));
        append(out, bytesOf(m.name));
        append(out, m.directoryExtra);
        append(out, m.directoryComment);
    }
    const auto directorySize = static_cast<std::uint32_t>(out.size() - directory);

    const std::uint16_t count = entryCount.value_or(static_cast<std::uint16_t>(members.size()));
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, directorySize);
    put32(out, directoryOffset.value_or(directory));
    put16(out, static_cast<std::uint32_t>(comment.size()));
    append(out, comment);
    append(out, trailing);
    return out;
}

}  // namespace tirelo::test
