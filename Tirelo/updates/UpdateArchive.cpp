/*
 * Reads a gzipped tar in memory, checks it whole, then writes its members under a folder.
 * `UnpackedArchive::lire` inflates the data and lists the members, each with its position in the
 * tar bytes kept beside the list, so no content is copied at that stage. `extraireArchive` writes
 * from that list and checks no path itself: it relies on `lire` having refused absolute and
 * climbing ones. `runsOnThisMachine` stands apart and compares a program's ELF header with that of
 * the running process.
 */
#include "Tirelo/updates/UpdateArchive.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace tirelo {

namespace {

constexpr qsizetype block = 512;

std::optional<QByteArray> gunzip(const QByteArray& data, qint64 limit) {
    z_stream stream{};
    // 15 is the largest window and 16 more makes zlib accept a gzip wrapper only.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    char buffer[65536];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) break;
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - stream.avail_out));
        // Tested after each buffer of 65536 bytes, so a small input that expands enormously is
        // stopped at most one buffer past the limit.
        if (out.size() > limit) {
            status = Z_MEM_ERROR;
            break;
        }
        // The input is used up and the output buffer has room left, so no end of stream can
        // follow: the data was cut short. A full buffer may still have output pending, so the loop
        // goes on.
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) status = Z_BUF_ERROR;
    }
    // Bytes left after the end of the stream, a second gzip member included, also make the input
    // invalid.
    const bool complete = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!complete) return std::nullopt;
    return out;
}

// Reads a tar number: leading spaces, octal digits, then only spaces or zero bytes. "0000644"
// gives 6 * 64 + 4 * 8 + 4 = 420. A field without digits is an error, not zero.
std::optional<qint64> octal(const char* field, int size) {
    qint64 value = 0;
    int i = 0;
    while (i < size && field[i] == ' ') ++i;
    bool digits = false;
    for (; i < size && field[i] >= '0' && field[i] <= '7'; ++i) {
        // Tested before multiplying: at most 2^50 * 8 + 7 results, which fits a `qint64`.
        if (value > (qint64{1} << 50)) return std::nullopt;
        value = value * 8 + (field[i] - '0');
        digits = true;
    }
    for (; i < size; ++i)
        if (field[i] != ' ' && field[i] != '\0') return std::nullopt;
    if (!digits) return std::nullopt;
    return value;
}

// A tar text field that fills its whole width has no closing zero byte, hence the bounded length.
QString text(const char* field, int size) {
    return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, static_cast<size_t>(size))));
}

// The header's sum counts its own 8-byte checksum field as spaces, since the value was not yet
// known when it was computed. Bytes are added unsigned, or a non-ASCII name would give another
// sum.
bool checksumMatches(const char* header) {
    const auto stored = octal(header + 148, 8);
    if (!stored) return false;
    qint64 sum = 0;
    for (int i = 0; i < block; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
    return sum == *stored;
}

// The path's parts without "." ones, or nothing when it is absolute or climbs. Archives made
// with "tar -C folder ." name their members "./bin/...".
std::optional<QStringList> safeParts(const QString& path) {
    if (path.startsWith(QLatin1Char('/'))) return std::nullopt;
    QStringList parts;
    for (const QString& part : path.split(QLatin1Char('/'))) {
        // "./bin//outil" gives "bin" and "outil", and "./" gives an empty list. "a/../b" is
        // refused although it would stay inside.
        if (part.isEmpty() || part == QLatin1String(".")) continue;
        if (part == QLatin1String("..") || part.contains(QChar(0))) return std::nullopt;
        parts.append(part);
    }
    return parts;
}

bool writeNew(int folder, const QString& path, const char* data, qint64 size, int mode) {
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL and O_NOFOLLOW: never through a link, never over a file already unpacked.
    const int fd =
        ::openat(folder, native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    qint64 written = 0;
    while (written < size) {
        // A write may take fewer bytes than asked; the loop resumes after those already written.
        const ssize_t n = ::write(fd, data + written, static_cast<size_t>(size - written));
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        written += n;
    }
    // Whatever the umask: the mode the archive gives, never writable by others.
    const bool moded = ::fchmod(fd, static_cast<mode_t>(mode & 0755)) == 0;
    // Written back from now on, so that the flush at the end finds little left to do.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    // `close` stands first so that the descriptor is released even when the mode could not be set;
    // its own failure counts too, as a late write error may show there.
    return ::close(fd) == 0 && moded;
}

using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);

// The running program's own ELF header.
std::optional<Header> ownHeader() {
    // This link opens the executable of the running process, wherever it lies.
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    Header header{};
    const bool read = ::pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
    ::close(fd);
    if (!read || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return std::nullopt;
    return header;
}

// Whether `size` bytes from `offset` lie within `total`.
bool within(std::uint64_t offset, std::uint64_t size, std::uint64_t total) {
    // Subtracting instead of adding keeps huge values from wrapping round. With offset 90, size 20
    // and total 100, 20 exceeds the 10 left, so the answer is no.
    return offset <= total && size <= total - offset;
}

}  // namespace

bool runsOnThisMachine(QByteArrayView program) {
    // Read at the first call and kept; if that read fails, every later call answers false.
    static const std::optional<Header> own = ownHeader();
    if (!own || static_cast<std::size_t>(program.size()) < sizeof(Header)) return false;
    Header header{};
    // Copied out rather than cast, because the bytes need not be aligned for the structure.
    std::memcpy(&header, program.data(), sizeof header);
    const auto total = static_cast<std::uint64_t>(program.size());
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != own->e_ident[EI_CLASS] ||
        header.e_ident[EI_DATA] != own->e_ident[EI_DATA] || header.e_ident[EI_VERSION] != EV_CURRENT ||
        header.e_machine != own->e_machine || header.e_version != EV_CURRENT ||
        (header.e_type != ET_EXEC && header.e_type != ET_DYN) ||
        header.e_phentsize != sizeof(ProgramHeader) || header.e_phnum == 0 ||
        !within(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(ProgramHeader), total))
        return false;
    // A copy cut short still has its header; what the loader maps must be there whole.
    bool loads = false;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        ProgramHeader segment{};
        std::memcpy(&segment, program.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        // Only loaded segments and the interpreter's path are checked; other entries do not affect
        // the answer.
        if (segment.p_type != PT_LOAD && segment.p_type != PT_INTERP) continue;
        if (!within(segment.p_offset, segment.p_filesz, total)) return false;
        loads = loads || segment.p_type == PT_LOAD;
    }
    // A header table without a single loaded segment describes nothing to run.
    return loads;
}

std::optional<UnpackedArchive> UnpackedArchive::lire(const QByteArray& archive, qint64 tailleMax) {
    auto tar = gunzip(archive, tailleMax);
    if (!tar) return std::nullopt;
    UnpackedArchive result;
    QSet<QString> seen;
    qsizetype offset = 0;
    bool ended = false;
    while (offset + block <= tar->size()) {
        const char* header = tar->constData() + offset;
        // The first block of zeros ends the list; what follows it is not read.
        if (std::all_of(header, header + block, [](char c) { return c == 0; })) {
            ended = true;
            break;
        }
        // Only the five letters are compared, so the POSIX and GNU forms, which differ in the
        // bytes after them, both pass.
        if (!checksumMatches(header) || std::memcmp(header + 257, "ustar", 5) != 0) return std::nullopt;
        const auto size = octal(header + 124, 12);
        const auto mode = octal(header + 100, 8);
        if (!size || !mode) return std::nullopt;
        QString name = text(header, 100);
        const QString prefix = text(header + 345, 155);
        // Longer paths are split over two fields: prefix "a/b" and name "c" give "a/b/c".
        if (!prefix.isEmpty()) name = prefix + QLatin1Char('/') + name;
        const auto parts = safeParts(name);
        if (!parts) return std::nullopt;
        const QString relative = parts->join(QLatin1Char('/'));
        const char type = header[156];
        offset += block;
        if (type == '5') {
            if (*size != 0) return std::nullopt;
            // The entry for the top folder itself, "./", has no parts; it is accepted but not
            // listed.
            if (!parts->isEmpty())
                result.membres.append({relative, true, static_cast<int>(*mode & 07777), 0, 0});
        } else if ((type == '0' || type == '\0') && !parts->isEmpty()) {
            // The content must lie wholly within the tar, and a file path may occur only once.
            if (*size > tar->size() - offset || seen.contains(relative)) return std::nullopt;
            seen.insert(relative);
            result.membres.append({relative, false, static_cast<int>(*mode & 07777), offset, *size});
            // Content is padded to whole blocks: 513 bytes take (513 + 511) / 512 * 512 = 1024,
            // and 0 bytes take none.
            offset += (*size + block - 1) / block * block;
        } else {
            // Links, devices and extension headers make the whole archive invalid instead of being
            // skipped.
            return std::nullopt;
        }
    }
    // Running out of blocks before the closing zeros means the tar was cut short.
    if (!ended) return std::nullopt;
    // The members hold offsets, not pointers, so they stay valid when the bytes move.
    result.tar = std::move(*tar);
    return result;
}

// Paths are stored without "." parts, so ask for "bin/outil", not "./bin/outil". The pointer lasts
// only while the archive lives and its list is unchanged.
const ArchiveMember* UnpackedArchive::membre(const QString& chemin) const {
    for (const ArchiveMember& m : membres)
        if (m.chemin == chemin) return &m;
    return nullptr;
}

QByteArray UnpackedArchive::contenu(const ArchiveMember& membre) const {
    return tar.mid(membre.debut, static_cast<qsizetype>(membre.taille));
}

// Stops at the first failure and leaves what it has already written in `destination`.
bool extraireArchive(const UnpackedArchive& archive, const QString& destination) {
    const QDir root(destination);
    const int folder =
        ::open(QFile::encodeName(destination).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return false;
    bool ok = true;
    for (const ArchiveMember& m : archive.membres) {
        const qsizetype slash = m.chemin.lastIndexOf(QLatin1Char('/'));
        if (m.dossier) {
            ok = root.mkpath(m.chemin);
        } else {
            // The parent folder is made first, since an archive may name a file before its folder
            // or never name the folder.
            ok = (slash < 0 || root.mkpath(m.chemin.left(slash))) &&
                 writeNew(folder, m.chemin, archive.tar.constData() + m.debut, m.taille, m.mode);
        }
        if (!ok) break;
    }
    // The whole copy is on disk before anyone uses it: each file, then each folder, deepest last
    // written. Flushed after all were written rather than one by one as they come.
    const auto flush = [folder](const QString& path, int flags) {
        const int fd =
            ::openat(folder, QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | flags);
        if (fd < 0) return false;
        const bool synced = ::fsync(fd) == 0;
        return ::close(fd) == 0 && synced;
    };
    // "." is the destination itself, whose new entries need flushing too.
    QSet<QString> folders{QStringLiteral(".")};
    for (qsizetype i = 0; ok && i < archive.membres.size(); ++i) {
        const ArchiveMember& m = archive.membres[i];
        ok = m.dossier || flush(m.chemin, 0);
        // Flushing a file does not secure its name in the folder above, so each ancestor is
        // collected: "a/b/c" adds "a/b", then "a". The set drops repeats.
        for (QString parent = m.dossier ? m.chemin : m.chemin.section(QLatin1Char('/'), 0, -2);
             !parent.isEmpty(); parent = parent.section(QLatin1Char('/'), 0, -2))
            folders.insert(parent);
    }
    for (auto it = folders.cbegin(); ok && it != folders.cend(); ++it) ok = flush(*it, O_DIRECTORY);
    ::close(folder);
    return ok;
}

bool extraireArchive(const QByteArray& archive, const QString& destination, qint64 tailleMax) {
    // The archive is read and checked to its end before the first write, so a malformed one leaves
    // `destination` untouched.
    const auto read = UnpackedArchive::lire(archive, tailleMax);
    return read && extraireArchive(*read, destination);
}

}  // namespace tirelo
