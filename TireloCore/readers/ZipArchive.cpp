/*
 * Opens a zip archive held in memory and decodes its members on demand. The constructor copies the
 * bytes into octets_, finds the end record and walks the central directory, filling membres_ with
 * one Member per decoded name. read() and contents() then look a name up there, check the local
 * header against the directory and pass the decoded bytes on, the CRC being compared only once the
 * last byte is out. An unknown name gives nullopt, while a malformed, unsupported or oversized
 * archive throws Failure with a code. Memory that held decoded bytes, zlib's included, goes
 * through wiping helpers.
 */
#include "TireloCore/readers/ZipArchive.h"

#include <unicode/utf8.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <set>

namespace tirelo {

namespace {

using Code = ZipArchive::Failure::Code;

// These sizes cover only the fixed part of each record; the name, extra field and comment follow
// it with lengths of their own. A comment's length is a 16-bit field, hence its maximum.
constexpr std::int64_t endRecordSize = 22;
constexpr std::int64_t maxCommentSize = 65'535;
constexpr std::int64_t directoryHeaderSize = 46;
constexpr std::int64_t localHeaderSize = 30;

[[noreturn]] void fail(Code code) { throw ZipArchive::Failure(code); }

// zlib's own state (its window holds the last 32 KiB decoded) is overwritten before it is freed.
// zfree is not told the size: it is kept in front of the block.
constexpr std::size_t sizeRoom = alignof(std::max_align_t);

// The size goes in front of the block, and the caller gets the address sizeRoom further on, which
// keeps the strictest alignment malloc gives. A null result makes zlib return an error status,
// which the inflating methods turn into corrupted.
voidpf wipingAlloc(voidpf, uInt items, uInt size) {
    const std::size_t bytes = static_cast<std::size_t>(items) * size;
    char* block = static_cast<char*>(std::malloc(bytes + sizeRoom));
    if (!block) return Z_NULL;
    std::memcpy(block, &bytes, sizeof bytes);
    return block + sizeRoom;
}

// Steps back to the address malloc returned, the only one free accepts. The size is copied out
// first because the wipe covers it too.
void wipingFree(voidpf, voidpf address) {
    if (!address) return;
    char* block = static_cast<char*>(address) - sizeRoom;
    std::size_t bytes = 0;
    std::memcpy(&bytes, block, sizeof bytes);
    wipe(block, bytes + sizeRoom);
    std::free(block);
}

// Must run before inflateInit2, which allocates through these hooks; with a null zalloc zlib would
// install its own allocator and the state would be freed unwiped.
void wipesItsState(z_stream& stream) {
    stream.zalloc = wipingAlloc;
    stream.zfree = wipingFree;
    stream.opaque = Z_NULL;
}

// Names are decoded as UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string utf8Name(std::span<const std::uint8_t> bytes) {
    std::string name;
    name.reserve(bytes.size());
    const auto* s = bytes.data();
    const auto length = static_cast<std::int32_t>(bytes.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c;
        // U8_NEXT moves i past the sequence it read and sets c negative when that is ill-formed. A
        // valid sequence is copied as its original bytes, from start up to i.
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            name += "\xEF\xBF\xBD";
        } else {
            name.append(reinterpret_cast<const char*>(s + start), static_cast<std::size_t>(i - start));
        }
    }
    return name;
}

}  // namespace

const char* ZipArchive::Failure::what() const noexcept {
    switch (code_) {
        case Code::notAnArchive: return "notAnArchive";
        case Code::unsupported: return "unsupported";
        case Code::corrupted: return "corrupted";
        case Code::tooLarge: return "tooLarge";
    }
    return "ZipArchive.Failure";
}

std::ostream& operator<<(std::ostream& out, const ZipArchive::Failure& failure) {
    return out << "ZipArchive.Failure." << failure.what();
}

// Little-endian whatever the machine: bytes 50 4B read as 0x4B50. Comparing with size - 2 rather
// than adding to the offset cannot overflow, and it refuses each offset when fewer than two bytes
// exist.
std::uint16_t ZipArchive::readUInt16(std::int64_t at) const {
    const auto size = static_cast<std::int64_t>(octets_.size());
    if (at < 0 || at > size - 2) fail(Code::corrupted);
    const auto* p = octets_.data() + at;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Same bounds rule for four bytes: 50 4B 01 02 reads as 0x02014B50. Each byte is widened to
// unsigned first, since shifting a promoted int by 24 could reach its sign bit.
std::uint32_t ZipArchive::readUInt32(std::int64_t at) const {
    const auto size = static_cast<std::int64_t>(octets_.size());
    if (at < 0 || at > size - 4) fail(Code::corrupted);
    const auto* p = octets_.data() + at;
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads the directory only and decodes no member. The bytes are copied, so the caller's span need
// not outlive the constructor.
ZipArchive::ZipArchive(std::span<const std::uint8_t> data) : octets_(data.begin(), data.end()) {
    const auto length = static_cast<std::int64_t>(octets_.size());
    if (length < endRecordSize) fail(Code::notAnArchive);

    std::int64_t record = -1;
    // The end record is followed only by its comment, so it starts at most 22 + 65,535 bytes
    // before the end. In a 100-byte file that bound is negative and the search stops at offset 0,
    // having started at 78.
    const std::int64_t last = std::max<std::int64_t>(0, length - endRecordSize - maxCommentSize);
    for (std::int64_t at = length - endRecordSize; at >= last; --at) {
        const auto* p = octets_.data() + at;
        if (p[0] == 0x50 && p[1] == 0x4B && p[2] == 0x05 && p[3] == 0x06) {
            record = at;
            break;
        }
    }
    if (record < 0) fail(Code::notAnArchive);

    const std::int64_t count = readUInt16(record + 10);
    const std::uint32_t directory = readUInt32(record + 16);
    // All ones in either field is the zip64 mark for a value stored elsewhere, a form this reader
    // does not handle.
    if (count == 0xFFFF || directory == 0xFFFFFFFFu) fail(Code::unsupported);
    if (count > maxMembers) fail(Code::tooLarge);

    // Two names sharing one local header would let a small file decode its largest member under
    // many names.
    std::set<std::int64_t> localHeaders;
    std::int64_t at = directory;
    for (std::int64_t i = 0; i < count; ++i) {
        // The read is bounds-checked, so a count larger than the entries present, or lengths
        // leading past the end, stop here as corrupted.
        if (readUInt32(at) != 0x02014B50u) fail(Code::corrupted);
        const std::uint32_t compressed = readUInt32(at + 20);
        const std::uint32_t uncompressed = readUInt32(at + 24);
        if (compressed == 0xFFFFFFFFu || uncompressed == 0xFFFFFFFFu) fail(Code::unsupported);
        const std::int64_t n = readUInt16(at + 28);
        const std::int64_t e = readUInt16(at + 30);
        const std::int64_t k = readUInt16(at + 32);
        const std::int64_t nameStart = at + directoryHeaderSize;
        if (nameStart + n > length) fail(Code::corrupted);

        Member member;
        member.flags = readUInt16(at + 8);
        member.method = readUInt16(at + 10);
        member.crc = readUInt32(at + 16);
        member.compressedSize = compressed;
        member.uncompressedSize = uncompressed;
        member.localHeaderOffset = readUInt32(at + 42);
        // The raw name is kept by position so that read() can compare it byte for byte with the
        // local header's, which the decoded key would not allow once a sequence has been replaced.
        member.nameOffset = nameStart;
        member.nameLength = n;
        if (!localHeaders.insert(member.localHeaderOffset).second) fail(Code::corrupted);
        // When two entries decode to the same name, the later one replaces the earlier.
        membres_.insert_or_assign(utf8Name({octets_.data() + nameStart, static_cast<std::size_t>(n)}),
                                  member);
        // The next header follows the name, extra field and comment: with an 8-byte name and
        // neither of the others, it is 46 + 8 = 54 bytes further on.
        at = nameStart + n + e + k;
    }
}

// Gathers the pieces read() hands over into one buffer; nullopt means the name is not in the
// archive.
std::optional<Bytes> ZipArchive::contents(std::string_view name, std::int64_t limit) const {
    const auto declared = declaredSize(name);
    if (!declared) return std::nullopt;
    Bytes result;
    // Room for the declared size at once (pages are only taken as they are written), so that the
    // buffer never grows by copies; a larger declared size is refused by read() before any piece.
    if (*declared <= std::min(maxMemberSize, limit)) result.reserve(static_cast<std::size_t>(*declared));
    try {
        read(
            name,
            [&](std::span<const std::uint8_t> piece) {
                result.insert(result.end(), piece.begin(), piece.end());
            },
            limit);
    } catch (...) {
        // Pieces arrive before the final size and CRC checks, so a failure can leave decoded bytes
        // here; they are wiped before the exception goes on.
        wipe(result);
        throw;
    }
    return result;
}

// The size the directory states, known without decoding; only read() holds it against the data.
std::optional<std::int64_t> ZipArchive::declaredSize(std::string_view name) const {
    const auto found = membres_.find(name);
    if (found == membres_.end()) return std::nullopt;
    return found->second.uncompressedSize;
}

// The sink receives bytes before the CRC is compared, so a caller must discard what it took if
// this throws. On success the returned size is exactly the number of bytes delivered.
std::optional<std::int64_t> ZipArchive::read(std::string_view name, const Sink& sink,
                                             std::int64_t limit) const {
    const auto found = membres_.find(name);
    if (found == membres_.end()) return std::nullopt;
    const Member& member = found->second;

    // Bit 0 marks an encrypted member.
    if (member.flags & 1) fail(Code::unsupported);
    if (member.uncompressedSize > std::min(maxMemberSize, limit)) fail(Code::tooLarge);
    if (readUInt32(member.localHeaderOffset) != 0x04034B50u) fail(Code::corrupted);
    const std::int64_t localNameLength = readUInt16(member.localHeaderOffset + 26);
    const std::int64_t localName = member.localHeaderOffset + localHeaderSize;
    // The local header has its own extra field, whose length may differ from the directory's, so
    // the data's start comes from the local lengths. With the header at 0, an 8-byte name and no
    // extra field, data begins at 38.
    const std::int64_t begin = localName + localNameLength + readUInt16(member.localHeaderOffset + 28);
    const std::int64_t end = begin + member.compressedSize;
    // This also bounds the name comparison below, since the local name ends no later than the data
    // begins.
    if (end < begin || end > static_cast<std::int64_t>(octets_.size())) fail(Code::corrupted);
    // The local header must name the member the directory names.
    if (localNameLength != member.nameLength ||
        !std::equal(octets_.begin() + localName, octets_.begin() + localName + localNameLength,
                    octets_.begin() + member.nameOffset))
        fail(Code::corrupted);
    const std::span<const std::uint8_t> data(octets_.data() + begin, static_cast<std::size_t>(end - begin));

    std::uint32_t crc = 0;
    // Method 8 is deflate and 0 is stored, where both sizes must agree because the bytes are
    // passed on as they are.
    if (member.method == 8) {
        crc = inflateInto(data, member.uncompressedSize, sink);
    } else if (member.method == 0) {
        if (member.compressedSize != member.uncompressedSize) fail(Code::corrupted);
        if (!data.empty()) sink(data);
        crc = crc32(data);
    } else {
        fail(Code::unsupported);
    }
    if (crc != member.crc) fail(Code::corrupted);
    return member.uncompressedSize;
}

std::uint32_t ZipArchive::inflateInto(std::span<const std::uint8_t> data, std::int64_t size,
                                      const Sink& sink) {
    // An empty member yields 0, the CRC of no bytes, without calling the sink.
    if (size <= 0) return 0;
    if (data.empty() || data.size() > UINT_MAX) fail(Code::corrupted);

    struct Stream {
        z_stream z{};
        // Releases zlib's state on every way out, including an exception thrown by the sink.
        ~Stream() { inflateEnd(&z); }
    } stream;
    wipesItsState(stream.z);
    // Negative window bits select raw deflate, without the zlib header and checksum, as zip
    // members are stored.
    if (inflateInit2(&stream.z, -MAX_WBITS) != Z_OK) fail(Code::corrupted);
    stream.z.next_in = const_cast<Bytef*>(data.data());
    stream.z.avail_in = static_cast<uInt>(data.size());
    // Pieces of a fixed size: at most one more byte than declared is ever decoded, so that data
    // decoding longer than declared shows.
    constexpr std::int64_t pieceSize = 1 << 16;
    WipedVector<std::uint8_t> piece(static_cast<std::size_t>(pieceSize));
    std::int64_t written = 0;
    std::uint32_t crc = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        // Never zero, as written is at most size here. For a size of 65,536 the first round has
        // room for 65,536 bytes and a second for 1, which must stay unused while zlib reports the
        // stream's end.
        const std::int64_t room = std::min(pieceSize, size + 1 - written);
        stream.z.next_out = piece.data();
        stream.z.avail_out = static_cast<uInt>(room);
        status = ::inflate(&stream.z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) fail(Code::corrupted);
        const std::int64_t produced = room - stream.z.avail_out;
        written += produced;
        // Checked before the sink is called, so it never receives more than the declared size.
        if (written > size) fail(Code::corrupted);
        const std::span<const std::uint8_t> out(piece.data(), static_cast<std::size_t>(produced));
        // An input that ends before the stream does makes no progress: zlib says Z_BUF_ERROR.
        if (!out.empty()) {
            crc = crc32(crc, out);
            sink(out);
        }
    }
    // Catches a stream that ends properly but short of the declared size.
    if (written != size) fail(Code::corrupted);
    return crc;
}

// Decodes in a single call into one buffer and compares no CRC, which is left to the caller.
Bytes ZipArchive::inflate(std::span<const std::uint8_t> data, std::int64_t size) {
    if (size <= 0) return {};
    if (data.empty()) fail(Code::corrupted);
    // zlib counts in 32 bits; a member's sizes come from 32-bit fields, so only a direct call can
    // ask for more.
    if (size >= static_cast<std::int64_t>(UINT_MAX) || data.size() > UINT_MAX) fail(Code::corrupted);

    // One byte more than declared, so that data decoding longer than declared shows.
    Bytes out(static_cast<std::size_t>(size) + 1);
    z_stream stream{};
    wipesItsState(stream);
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) fail(Code::corrupted);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    // Z_FINISH expects all input and enough output at once, so only Z_STREAM_END means a complete
    // stream; data that is too long fills the extra byte and fails the size test.
    const int status = ::inflate(&stream, Z_FINISH);
    const uLong written = stream.total_out;
    inflateEnd(&stream);
    if (status != Z_STREAM_END || written != static_cast<uLong>(size)) {
        wipe(out);
        fail(Code::corrupted);
    }
    out.resize(static_cast<std::size_t>(size));
    return out;
}

const std::array<std::uint32_t, 256>& ZipArchive::crcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            // One step per bit, lowest first, with the reflected CRC-32 polynomial. For n = 128,
            // seven shifts bring the bit down to 1 and the eighth step gives 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

std::uint32_t ZipArchive::crc32(std::span<const std::uint8_t> data) { return crc32(0, data); }

// Pass 0 to start, then each result as previous for the next piece: the outcome equals one pass
// over the joined bytes, which inflateInto relies on. The XOR on entry undoes the one applied on
// return.
std::uint32_t ZipArchive::crc32(std::uint32_t previous, std::span<const std::uint8_t> data) {
    // Eight bytes a step through tables derived from the byte table: the same CRC, several times
    // faster on the large parts of a workbook.
    static const auto wide = [] {
        std::array<std::array<std::uint32_t, 256>, 8> t{};
        t[0] = crcTable();
        // t[k][n] is the effect of byte n followed by k zero bytes. Hence the first of eight bytes
        // goes through table 7 and the last through table 0.
        for (std::size_t k = 1; k < 8; ++k)
            for (std::size_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
        return t;
    }();
    std::uint32_t c = previous ^ 0xFFFFFFFFu;
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    for (; left >= 8; left -= 8, p += 8) {
        const std::uint32_t low =
            c ^ (static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                 (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
        c = wide[7][low & 0xFF] ^ wide[6][(low >> 8) & 0xFF] ^ wide[5][(low >> 16) & 0xFF] ^
            wide[4][low >> 24] ^ wide[3][p[4]] ^ wide[2][p[5]] ^ wide[1][p[6]] ^ wide[0][p[7]];
    }
    // The up to seven bytes left over go one at a time through the plain byte table.
    for (; left > 0; --left, ++p) c = wide[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

}  // namespace tirelo
