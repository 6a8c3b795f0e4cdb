// Export and restore of a large vault through the in-memory store: time, and peak memory over
// the archive's size; the restore over a vault in the SQLite store on disk too.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Tirelo/store/PersistentVaultStore.h"
#include "TireloCore/backup/Backup.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/store/InMemoryVaultStore.h"
#include "bench/common/FreshProcess.h"
#include "bench/common/PeakMemory.h"
#include "bench/common/Smoke.h"

namespace tirelo {
namespace {

namespace fs = std::filesystem;

// Small in the smoke, where the SQLite fill commits each record.
const int entryCount = bench::upTo(5000, bench::smokeCommits);
const int attachmentCount = bench::upTo(20, 2);
const std::size_t attachmentSize = bench::upTo(std::size_t{5'000'000}, bench::smokeBytes / 2);

Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + seed + (i >> 9));
    return bytes;
}

// Sizes as the vault seals them: a witness box of 66 bytes, a payload box of about 300, a
// content box of the file plus 28.
void fill(VaultStore& store, std::uint8_t seed) {
    VaultHeader header;
    header.envelope = VaultEnvelope{pattern(16, seed), 9, 268435456, pattern(60, seed)};
    store.saveHeader(header);
    for (int i = 0; i < entryCount; ++i) {
        auto s = static_cast<std::uint8_t>(seed + i);
        store.saveLine(StoredLine{Uuid::random(), pattern(66, s), pattern(300 + i % 200, s), Date(7.2e8 + i),
                                  Date(7.3e8 + i), Date(7.2e8 + i * 0.5)});
    }
    for (int i = 0; i < 12; ++i) store.saveFamily(StoredFamily{Uuid::random(), pattern(40, seed)});
    for (int i = 0; i < attachmentCount; ++i) {
        auto s = static_cast<std::uint8_t>(seed + i);
        store.saveAttachment(StoredAttachment{Uuid::random(), pattern(120, s),
                                              pattern(attachmentSize + 28, s), Date(7.2e8 + i)});
    }
}

const Bytes& archive() {
    static const Bytes bytes = [] {
        InMemoryVaultStore source;
        fill(source, 1);
        return Backup::exportFrom(source);
    }();
    return bytes;
}

fs::path rescueFolder() {
    return fs::temp_directory_path() / ("tirelo-bench-backup-" + std::to_string(::getpid()));
}

void BM_Export(benchmark::State& state) {
    InMemoryVaultStore store;
    fill(store, 1);
    std::size_t size = 0;
    for (auto _ : state) {
        Bytes document = Backup::exportFrom(store);
        size = document.size();
        benchmark::DoNotOptimize(document.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["archive_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond);

// Restore into an empty store (a new machine) or over a vault of the same size (which writes a
// safety copy first).
void BM_Restore(benchmark::State& state) {
    const bool overVault = state.range(0) != 0;
    const Bytes& document = archive();
    for (auto _ : state) {
        bench::pause(state);
        auto target = std::make_unique<InMemoryVaultStore>();
        if (overVault) fill(*target, 2);
        bench::resume(state);
        auto copy = Backup::restore(document, *target, true, rescueFolder());
        benchmark::DoNotOptimize(copy);
        bench::pause(state);
        target.reset();
        fs::remove_all(rescueFolder());
        bench::resume(state);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_Restore)->Arg(0)->Arg(1)->ArgName("over_vault")->Unit(benchmark::kMillisecond);

// The same over a vault of the same size in the SQLite store on disk, as the program opens it.
void BM_RestoreIntoSqlite(benchmark::State& state) {
    const Bytes& document = archive();
    const fs::path folder = fs::temp_directory_path() / ("tirelo-bench-sqlite-" + std::to_string(::getpid()));
    for (auto _ : state) {
        bench::pause(state);
        fs::remove_all(folder);
        fs::create_directories(folder);
        auto target = std::make_unique<PersistentVaultStore>(ModelContainer::open(folder / "tirelo.sqlite"));
        fill(*target, 2);
        bench::resume(state);
        auto copy = Backup::restore(document, *target, true, rescueFolder());
        benchmark::DoNotOptimize(copy);
        bench::pause(state);
        target.reset();
        fs::remove_all(rescueFolder());
        bench::resume(state);
    }
    fs::remove_all(folder);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_RestoreIntoSqlite)->Unit(benchmark::kMillisecond)->Iterations(1);

using bench::statusBytes;

// In a fresh process: runs `prepare` then `operation` and gives the resident memory at the peak
// of `operation`, in total and above what `prepare` left (the store and the input), then the
// archive's size that `operation` gives.
std::vector<double> measurePeak(const std::function<void()>& prepare,
                                const std::function<std::size_t()>& operation) {
    prepare();
    const std::int64_t before = statusBytes("VmRSS");
    if (!bench::resetPeak()) return {};
    const auto size = static_cast<double>(operation());
    const std::int64_t top = statusBytes("VmHWM");
    if (top < 0 || before < 0) return {};
    return {static_cast<double>(top), static_cast<double>(top - before), size};
}

std::vector<double> exportJob() {
    std::unique_ptr<InMemoryVaultStore> store;
    return measurePeak(
        [&] {
            store = std::make_unique<InMemoryVaultStore>();
            fill(*store, 1);
        },
        [&] {
            // Streamed into its file, as a user's export is.
            fs::create_directories(rescueFolder());
            const fs::path file = rescueFolder() / "export.tirelo";
            Backup::exportTo(*store, file);
            const auto size = static_cast<std::size_t>(fs::file_size(file));
            fs::remove_all(rescueFolder());
            return size;
        });
}

std::vector<double> restoreJob(bool overVault) {
    std::unique_ptr<InMemoryVaultStore> target;
    return measurePeak(
        [&] {
            archive();
            target = std::make_unique<InMemoryVaultStore>();
            if (overVault) fill(*target, 2);
        },
        [&] {
            auto copy = Backup::restore(archive(), *target, true, rescueFolder());
            benchmark::DoNotOptimize(copy);
            fs::remove_all(rescueFolder());
            return archive().size();
        });
}

// The check the restore pane makes of a file before it asks anything: a real archive of 100,000
// lines or of one 150 MB attachment (accepted), or a real archive grown to 200 MB by one member
// of many tiny values (refused).
Bytes realArchive(int lines, std::size_t attachment) {
    InMemoryVaultStore store;
    VaultHeader header;
    header.envelope = VaultEnvelope{pattern(16, 1), 9, 268435456, pattern(60, 1)};
    store.saveHeader(header);
    for (int i = 0; i < lines; ++i) {
        auto s = static_cast<std::uint8_t>(i);
        store.saveLine(StoredLine{Uuid::random(), pattern(66, s), pattern(300 + i % 200, s), Date(7.2e8 + i),
                                  Date(7.3e8 + i), Date(7.2e8 + i * 0.5)});
    }
    if (attachment > 0)
        store.saveAttachment(
            StoredAttachment{Uuid::random(), pattern(120, 3), pattern(attachment + 28, 3), Date(7.2e8)});
    return Backup::exportFrom(store);
}

const std::size_t hostileSize = bench::upTo(std::size_t{200'000'000}, bench::smokeBytes);

// A small real archive whose member `name` (put last) holds `element` repeated up to 200 MB.
Bytes hostileArchive(const std::string& name, const std::string& element) {
    Bytes bytes = realArchive(10, 0);
    std::string text(bytes.begin(), bytes.end());
    Bytes().swap(bytes);
    text.pop_back();
    text += ",\"" + name + "\":[";
    text.reserve(hostileSize + element.size() + 4);
    while (text.size() < hostileSize) text += element + ",";
    text += element + "]}";
    return Bytes(text.begin(), text.end());
}

// The peak figures, then the check's seconds and whether it accepted the archive.
// A real archive whose lines are 200 MB of the smallest records it can hold (accepted): what
// the records themselves cost.
Bytes archiveOfSmallestLines() {
    Bytes bytes = realArchive(0, 0);
    std::string text(bytes.begin(), bytes.end());
    Bytes().swap(bytes);
    text.pop_back();
    text += ",\"lines\":[";
    text.reserve(hostileSize + 256);
    for (bool first = true; text.size() < hostileSize; first = false) {
        if (!first) text += ",";
        text += "{\"createdAt\":0,\"id\":\"" + Uuid::random().uuidString() +
                "\",\"orderedAt\":0,\"payloadCiphertext\":\"\",\"updatedAt\":0,\"witnessCiphertext\":\"\"}";
    }
    text += "]}";
    return Bytes(text.begin(), text.end());
}

// A real archive whose families are 200 MB of records with 3-byte names (accepted): the
// smallest records a vault writes, so the most records per byte of archive.
Bytes archiveOfSmallFamilies() {
    Bytes bytes = realArchive(0, 0);
    std::string text(bytes.begin(), bytes.end());
    Bytes().swap(bytes);
    text.pop_back();
    text += ",\"families\":[";
    text.reserve(hostileSize + 256);
    for (bool first = true; text.size() < hostileSize; first = false) {
        if (!first) text += ",";
        text += "{\"id\":\"" + Uuid::random().uuidString() + "\",\"nameCiphertext\":\"AAAA\"}";
    }
    text += "]}";
    return Bytes(text.begin(), text.end());
}

std::vector<double> verifyJob(const std::function<Bytes()>& make) {
    Bytes document;
    double seconds = 0;
    bool accepted = false;
    std::vector<double> result = measurePeak(
        [&] {
            document = make();
            malloc_trim(0);  // the pages the making freed would hide the check's growth
        },
        [&] {
            const auto start = std::chrono::steady_clock::now();
            try {
                Backup::verify(document);
                accepted = true;
            } catch (const TireloError&) {
            }
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return document.size();
        });
    if (!result.empty()) result.insert(result.end(), {seconds, accepted ? 1.0 : 0.0});
    return result;
}

const std::map<std::string, bench::FreshJob> jobs = {
    {"export", exportJob},
    {"restore", [] { return restoreJob(false); }},
    {"restore-over-vault", [] { return restoreJob(true); }},
    {"verify-100000-lines",
     [] { return verifyJob([] { return realArchive(bench::upTo(100'000, bench::smokeEntries), 0); }); }},
    {"verify-150MB-attachment",
     [] {
         return verifyJob(
             [] { return realArchive(10, bench::upTo(std::size_t{150'000'000}, bench::smokeBytes)); });
     }},
    {"verify-smallest-lines", [] { return verifyJob(archiveOfSmallestLines); }},
    {"verify-small-families", [] { return verifyJob(archiveOfSmallFamilies); }},
    {"verify-unknown-zeros", [] { return verifyJob([] { return hostileArchive("zz", "0"); }); }},
    {"verify-unknown-empty-objects", [] { return verifyJob([] { return hostileArchive("zz", "{}"); }); }},
    {"verify-lines-of-zeros", [] { return verifyJob([] { return hostileArchive("lines", "0"); }); }},
    {"verify-lines-of-empty-objects", [] { return verifyJob([] { return hostileArchive("lines", "{}"); }); }},
};

void peak(benchmark::State& state, const std::string& job) {
    for (auto _ : state) {
        const std::vector<double> result = bench::inFreshProcess(job);
        if (result.size() != 3) {
            bench::fail(state, "could not read the resident memory");
            break;
        }
        state.counters["archive_bytes"] = result[2];
        state.counters["peak_over_archive"] = result[0] / result[2];
        state.counters["added_over_archive"] = result[1] / result[2];
    }
}

void BM_PeakMemory_Export(benchmark::State& state) { peak(state, "export"); }
BENCHMARK(BM_PeakMemory_Export)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PeakMemory_Restore(benchmark::State& state) {
    peak(state, state.range(0) != 0 ? "restore-over-vault" : "restore");
}
BENCHMARK(BM_PeakMemory_Restore)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("over_vault")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Peak and time of the check alone, the document already in memory.
void BM_PeakMemory_Verify(benchmark::State& state, const std::string& job) {
    for (auto _ : state) {
        const std::vector<double> result = bench::inFreshProcess(job);
        if (result.size() != 5) {
            bench::fail(state, "could not read the resident memory");
            break;
        }
        state.counters["archive_bytes"] = result[2];
        state.counters["added_bytes"] = result[1];
        state.counters["check_seconds"] = result[3];
        state.counters["accepted"] = result[4];
        state.counters["added_over_archive"] = result[1] / result[2];
        state.counters["peak_over_archive"] = result[0] / result[2];
    }
}
BENCHMARK_CAPTURE(BM_PeakMemory_Verify, lines_100000, std::string("verify-100000-lines"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PeakMemory_Verify, attachment_150MB, std::string("verify-150MB-attachment"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PeakMemory_Verify, smallest_lines, std::string("verify-smallest-lines"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PeakMemory_Verify, small_families, std::string("verify-small-families"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PeakMemory_Verify, unknown_member_of_zeros, std::string("verify-unknown-zeros"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PeakMemory_Verify, unknown_member_of_empty_objects,
                  std::string("verify-unknown-empty-objects"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PeakMemory_Verify, lines_of_zeros, std::string("verify-lines-of-zeros"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PeakMemory_Verify, lines_of_empty_objects, std::string("verify-lines-of-empty-objects"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tirelo

int main(int argc, char** argv) {
    if (tirelo::bench::runFreshJob(argc, argv, tirelo::jobs)) return 0;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
