// Installing an update of 20,000 files over a self-contained copy of 20,000 files: the work the
// updater's worker does (unpacking, checking the copy against its manifest, the exchange, deleting
// the old copy), and the check of the installation the window's thread makes before it offers
// to install in place.
#include <benchmark/benchmark.h>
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

namespace tirelo {
namespace {

namespace Install = UpdateInstall;
constexpr int fileCount = 20000;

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

// A program and 20,000 files of 200 bytes in folders of 200, with its manifest, gzip-compressed.
QByteArray archiveOf(const std::string& build) {
    std::string tar;
    std::string manifest = "tirelo-manifeste 1\nversion 1." + build + "\nbuild " + build + "\n";
    const std::string program(100000, 'p');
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
        state.PauseTiming();
        const QByteArray bytes = archiveOf(std::to_string(build++));
        state.ResumeTiming();
        const auto archive = UnpackedArchive::lire(bytes, qint64{1} << 30);
        const auto manifest =
            InstallManifest::lire(archive->contenu(*archive->membre(Install::marqueurAutonome)));
        const auto installation = Install::dossierAutonome(installed.folder + "/bin", {});
        if (!manifest || !installation) throw std::runtime_error("not self-contained");
        const auto result = Install::remplacerLeDossier(*archive, *manifest, *installation, "tirelo");
        if (result.issue != Install::Replacement::remplace) throw std::runtime_error("not replaced");
    }
}
BENCHMARK(BM_Replace20000FilesOver20000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CheckAnInstallationOf20000Files(benchmark::State& state) {
    Installed installed;
    for (auto _ : state) benchmark::DoNotOptimize(Install::dossierAutonome(installed.folder + "/bin", {}));
}
BENCHMARK(BM_CheckAnInstallationOf20000Files)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tirelo

BENCHMARK_MAIN();
