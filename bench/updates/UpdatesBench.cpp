// Installing an update of 20,000 files over a self-contained copy of 20,000 files: the work the
// updater's worker does (unpacking, checking the copy against its manifest, the exchange, deleting
// the old copy), and the check of the installation the window's thread makes before it offers
// to install in place. Reading manifests with deep paths: a 200 kB one whose one path has 100,000
// parts (refused) and a 16 MB one of paths at the bound (accepted), time and peak memory.
#include <benchmark/benchmark.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>
#include <zlib.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Tirelo/updates/InstallManifest.h"
#include "Tirelo/updates/UpdateArchive.h"
#include "Tirelo/updates/UpdateInstall.h"
#include "bench/common/PeakMemory.h"
#include "bench/common/Smoke.h"

namespace tirelo {
namespace {

namespace Install = UpdateInstall;
const int fileCount = bench::upTo(20000, bench::smokeFiles);

void addMember(std::string& tar, const std::string& name, const std::string& content, int mode) {
    char header[512] = {};
    std::snprintf(header, 100, "%s", name.c_str());
    std::snprintf(header + 100, 8, "%07o", mode);
    std::snprintf(header + 108, 8, "%07o", 0);
    std::snprintf(header + 116, 8, "%07o", 0);
    std::snprintf(header + 124, 12, "%011lo", static_cast<unsigned long>(content.size()));
    std::snprintf(header + 136, 12, "%011lo", 0ul);
    std::memset(header + 148, ' ', 8);
    header[156] = '0';
    std::memcpy(header + 257, "ustar", 6);
    std::memcpy(header + 263, "00", 2);
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    std::snprintf(header + 148, 8, "%06o", sum);
    tar.append(header, 512);
    tar += content;
    tar.append((512 - content.size() % 512) % 512, '\0');
}

// `size` bytes that the updater takes for a program of this machine: the running program's ELF
// header, one segment loaded from the whole file.
std::string programOf(std::size_t size) {
    ElfW(Ehdr) header{};
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
        throw std::runtime_error("own header");
    ::close(fd);
    header.e_type = ET_DYN;
    header.e_phoff = sizeof header;
    header.e_phnum = 1;
    header.e_shoff = 0;
    header.e_shnum = 0;
    header.e_shstrndx = 0;
    ElfW(Phdr) segment{};
    segment.p_type = PT_LOAD;
    segment.p_filesz = size;
    segment.p_memsz = size;
    std::string program(reinterpret_cast<const char*>(&header), sizeof header);
    program.append(reinterpret_cast<const char*>(&segment), sizeof segment);
    program.resize(size, 'p');
    return program;
}

// A program and 20,000 files of 200 bytes in folders of 200, with its manifest, gzip-compressed.
QByteArray archiveOf(const std::string& build) {
    std::string tar;
    std::string manifest = "tirelo-manifeste 1\nversion 1." + build + "\nbuild " + build + "\n";
    const std::string program = programOf(100000);
    addMember(tar, "bin/tirelo", program, 0755);
    manifest += "fichier 755 " + std::to_string(program.size()) + " bin/tirelo\n";
    const std::string content(200, 'x');
    for (int i = 0; i < fileCount; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "share/d%03d/fichier%05d.txt", i / 200, i);
        addMember(tar, name, content, 0644);
        manifest += "fichier 644 200 " + std::string(name) + "\n";
    }
    addMember(tar, Install::marqueurAutonome, manifest, 0644);
    tar.append(1024, '\0');
    uLongf size = compressBound(static_cast<uLong>(tar.size())) + 64;
    QByteArray out(static_cast<qsizetype>(size), '\0');
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = reinterpret_cast<Bytef*>(tar.data());
    stream.avail_in = static_cast<uInt>(tar.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

struct Installed {
    QTemporaryDir temp;
    QString folder = temp.path() + "/Tirelo";
    Installed() {
        QDir().mkpath(folder);
        if (!extraireArchive(archiveOf("5"), folder, qint64{1} << 30)) throw std::runtime_error("install");
    }
};

void BM_Replace20000FilesOver20000(benchmark::State& state) {
    Installed installed;
    int build = 6;
    for (auto _ : state) {
        bench::pause(state);
        const QByteArray bytes = archiveOf(std::to_string(build++));
        bench::resume(state);
        const auto archive = UnpackedArchive::lire(bytes, qint64{1} << 30);
        const auto manifest =
            InstallManifest::lire(archive->contenu(*archive->membre(Install::marqueurAutonome)));
        const auto installation = Install::dossierAutonome(installed.folder + "/bin", {});
        if (!manifest || !installation) {
            bench::fail(state, "not self-contained");
            break;
        }
        const auto result = Install::remplacerLeDossier(*archive, *manifest, *installation, "tirelo");
        if (result.issue != Install::Replacement::remplace) {
            bench::fail(state, "not replaced");
            break;
        }
    }
}
BENCHMARK(BM_Replace20000FilesOver20000)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(3));

void BM_CheckAnInstallationOf20000Files(benchmark::State& state) {
    Installed installed;
    for (auto _ : state) benchmark::DoNotOptimize(Install::dossierAutonome(installed.folder + "/bin", {}));
}
BENCHMARK(BM_CheckAnInstallationOf20000Files)->Unit(benchmark::kMillisecond);

// The time of reading one manifest, then the peak resident memory (over the text) of one reading
// in a fresh process.
void readManifest(benchmark::State& state, const QByteArray& text, bool accepted) {
    for (auto _ : state) {
        const auto manifest = InstallManifest::lire(text);
        if (manifest.has_value() != accepted) {
            bench::fail(state, "unexpected outcome");
            return;
        }
        benchmark::DoNotOptimize(manifest);
    }
    const std::int64_t peak = bench::inChild([&]() -> std::int64_t {
        const std::int64_t before = bench::residentBytes();
        if (!bench::resetPeak()) return -1;
        benchmark::DoNotOptimize(InstallManifest::lire(text));
        return bench::peakResidentBytes() - before;
    });
    bench::reportPeak(state, peak, static_cast<std::size_t>(text.size()), "manifest");
}

const QByteArray manifestHead = "tirelo-manifeste 1\nversion 1.0\nbuild 5\nfichier 755 1 bin/tirelo\n";

// 200 kB: one path of 100,000 parts.
void BM_RefuseAManifestWithAPathOf100000Parts(benchmark::State& state) {
    QByteArray path = "a";
    for (int i = 1; i < 100000; ++i) path += "/a";
    readManifest(state, manifestHead + "fichier 644 1 " + path + "\n", false);
}
BENCHMARK(BM_RefuseAManifestWithAPathOf100000Parts)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(bench::iterations(20));

// 16 MB: 4,000 paths of 64 parts and 4,095 bytes, each in folders of its own.
void BM_ReadAManifestOf4000PathsAtTheBound(benchmark::State& state) {
    QByteArray text = manifestHead;
    for (int i = 0, count = bench::upTo(4000, 60); i < count; ++i) {
        QByteArray path = QByteArray::number(i).rightJustified(63, 'p');
        for (int part = 1; part < 64; ++part) path += '/' + QByteArray(63, 'a' + part % 26);
        text += "fichier 644 1 " + path + "\n";
    }
    readManifest(state, text, true);
}
BENCHMARK(BM_ReadAManifestOf4000PathsAtTheBound)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(3));

// 16 MiB: about 115,000 distinct paths of 64 one-letter parts, none sharing a folder.
void BM_ReadAManifestOfDistinctPathsOf64Parts(benchmark::State& state) {
    QByteArray text = manifestHead;
    QByteArray tail;
    for (int part = 1; part < 64; ++part) tail += "/a";
    int paths = 0;
    for (;; ++paths) {
        const QByteArray line = "fichier 644 1 " + QByteArray::number(paths) + tail + "\n";
        if (text.size() + line.size() > bench::upTo(qsizetype{16} << 20, bench::smokeBytes)) break;
        text += line;
    }
    state.counters["paths"] = paths;
    readManifest(state, text, true);
}
BENCHMARK(BM_ReadAManifestOfDistinctPathsOf64Parts)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tirelo

BENCHMARK_MAIN();
