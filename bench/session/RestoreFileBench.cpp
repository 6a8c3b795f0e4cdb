// Reading the file of a restore: a file over the largest archive is refused on its size, and a
// large file is read into one buffer of its size. Sparse files of zeros after a "{".
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "Tirelo/session/Preferences.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionRestore.h"
#include "TireloCore/backup/BackupArchive.h"
#include "TireloCore/base/BoundedFile.h"
#include "TireloCore/store/InMemoryVaultStore.h"
#include "bench/common/PeakMemory.h"
#include "bench/common/Smoke.h"
#include "bench/session/BenchSupport.h"

namespace tirelo {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view password = "mot de passe maître";

struct Opened {
    fs::path folder = fs::temp_directory_path() / ("tirelo-bench-restore-" + std::to_string(::getpid()));
    std::unique_ptr<VaultSession> session;

    Opened() {
        fs::create_directories(folder);
        VaultSession::Services services;
        services.preferences = SettingsPreferences::atFile((folder / "reglages.ini").string());
        services.kdfParams = KdfParams::cheapest();
        session = std::make_unique<VaultSession>(
            std::make_shared<InMemoryVaultStore>(), std::make_shared<bench::NoKeyCache>(), nullptr,
            folder / "Tirelo", std::chrono::seconds(120), std::move(services));
        // Opened directly: the restore only asks for an open stage.
        auto vault =
            std::make_shared<Vault>(Vault::create(session->store(), password, KdfParams::cheapest()));
        session->setVault(vault);
        session->setIsUnlocked(true);
        session->setStage(VaultSession::Stage::unlocked);
    }
    ~Opened() {
        session.reset();
        fs::remove_all(folder);
    }

    fs::path sparse(std::uintmax_t size) const {
        const fs::path file = folder / "grande.tirelo";
        std::ofstream(file, std::ios::binary) << "{";
        fs::resize_file(file, size);
        return file;
    }
};

// Time, and peak resident memory over the file's size, of `body` over the file.
template <class Body>
void measure(benchmark::State& state, std::uintmax_t size, Body body) {
    Opened opened;
    const fs::path file = opened.sparse(size);
    for (auto _ : state) {
        const std::int64_t peak = bench::inChild([&]() -> std::int64_t {
            malloc_trim(0);
            const std::int64_t before = bench::residentBytes();
            if (!bench::resetPeak()) return -1;
            if (!body(opened, file)) return -1;
            return bench::peakResidentBytes() - before;
        });
        if (!bench::reportPeak(state, peak, static_cast<std::size_t>(size), "file")) return;
    }
    state.counters["file_bytes"] = static_cast<double>(size);
}

// Refused on its size: the answer comes before anything is read.
void BM_RestoreOfAFileOverTheLimit(benchmark::State& state) {
    measure(state, std::uintmax_t{5} << 30, [](Opened& opened, const fs::path& file) {
        std::optional<bool> restored;
        auto task = restore::restaurerUneSauvegarde(*opened.session, file, [&](bool ok) { restored = ok; });
        return restored == false;
    });
}
BENCHMARK(BM_RestoreOfAFileOverTheLimit)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The restore's read of a large file (on its worker): one buffer of the file's size.
void BM_RestoreReadOfALargeFile(benchmark::State& state) {
    const std::uintmax_t size = bench::upTo(std::uintmax_t{400} << 20, bench::smokeBytes);
    measure(state, size, [size](Opened&, const fs::path& file) {
        const Bytes bytes = files::readBytes(file, BackupArchive::sizeLimit());
        benchmark::DoNotOptimize(bytes.data());
        return bytes.size() == size;
    });
}
BENCHMARK(BM_RestoreReadOfALargeFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tirelo
