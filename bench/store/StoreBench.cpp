#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "Tirelo/store/PersistentVaultStore.h"
#include "bench/common/PeakMemory.h"
#include "bench/common/Smoke.h"
#include "tests/support/PersistentStoreAccess.h"

// The store on a file of the temporary folder, as the application uses it: one transaction per
// operation, synchronous commits.
namespace {

using namespace tirelo;

class TempFile {
public:
    TempFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tirelo-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        folder_ = pattern;
    }
    ~TempFile() { std::filesystem::remove_all(folder_); }
    std::filesystem::path file() const { return folder_ / "tirelo.sqlite"; }

private:
    std::filesystem::path folder_;
};

Bytes filled(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + seed);
    return bytes;
}

// A sealed entry of ordinary size: the witness box and a payload with a little history.
StoredLine entry(std::size_t i) {
    Date date(720000000.0 + static_cast<double>(i));
    return StoredLine{Uuid::random(), filled(66, 1), filled(900, static_cast<std::uint8_t>(i)),
                      date,           date,          date};
}

void BM_ThousandLineUpsertsOneByOne(benchmark::State& state) {
    TempFile temp;
    PersistentVaultStore store(ModelContainer::open(temp.file()));
    std::vector<StoredLine> lines;
    for (std::size_t i = 0, count = bench::upTo(1000, bench::smokeCommits); i < count; ++i)
        lines.push_back(entry(i));
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (auto& line : lines) {
            line.updatedAt = line.updatedAt.addingSeconds(1);
            store.saveLine(line);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["perUpsert_ms"] = seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ThousandLineUpsertsOneByOne)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(3));

void BM_LoadLinesOfTenThousand(benchmark::State& state) {
    const std::size_t count = bench::upTo(10000, bench::smokeEntries);
    TempFile temp;
    {
        auto container = ModelContainer::open(temp.file());
        // One transaction for the fixture only; the store itself commits one record at a time.
        container.connection().exec("BEGIN");
        PersistentVaultStore fill(std::move(container));
        for (std::size_t i = 0; i < count; ++i) {
            auto line = entry(i);
            PersistentVaultStoreAccess::container(fill)
                .connection()
                .prepare("INSERT INTO LineRecord VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
                .bind(1, std::span<const std::uint8_t>(line.id.bytes()))
                .bind(2, line.witnessCiphertext)
                .bind(3, line.payloadCiphertext)
                .bind(4, line.createdAt.secondsSinceReference())
                .bind(5, line.updatedAt.secondsSinceReference())
                .bind(6, line.orderedAt.secondsSinceReference())
                .run();
        }
        PersistentVaultStoreAccess::container(fill).connection().exec("COMMIT");
    }
    PersistentVaultStore store(ModelContainer::open(temp.file()));
    for (auto _ : state) {
        auto lines = store.loadLines();
        if (lines.size() != count) {
            bench::fail(state, "wrong count");
            break;
        }
        benchmark::DoNotOptimize(lines.data());
    }
}
BENCHMARK(BM_LoadLinesOfTenThousand)->Unit(benchmark::kMillisecond);

using bench::peakResidentBytes;
void resetPeakResident() { bench::resetPeak(); }

// One attachment at the application's limit: 100,000,000 bytes sealed (plus nonce and tag).
// The peak is measured from the moment the sealed content is in memory, as it is when the vault
// hands it to the store, and covers writing it and reading it back into a second buffer.
void BM_HundredMegabyteAttachment(benchmark::State& state) {
    const std::size_t contentSize = bench::upTo(100'000'000, bench::smokeBytes) + 28;
    TempFile temp;
    PersistentVaultStore store(ModelContainer::open(temp.file()));
    StoredAttachment attachment{Uuid::random(), filled(120, 1), filled(contentSize, 2), Date(720000000)};
    double writeSeconds = 0, readSeconds = 0, peakRatio = 0;
    for (auto _ : state) {
        resetPeakResident();
        auto start = std::chrono::steady_clock::now();
        store.saveAttachment(attachment);
        auto written = std::chrono::steady_clock::now();
        auto content = store.loadAttachmentContent(attachment.id);
        auto read = std::chrono::steady_clock::now();
        if (!content || content->size() != contentSize) {
            bench::fail(state, "content not read back");
            break;
        }
        writeSeconds += std::chrono::duration<double>(written - start).count();
        readSeconds += std::chrono::duration<double>(read - written).count();
        peakRatio = std::max(peakRatio, static_cast<double>(peakResidentBytes()) / contentSize);
    }
    auto n = static_cast<double>(state.iterations());
    state.counters["write_ms"] = writeSeconds / n * 1e3;
    state.counters["read_ms"] = readSeconds / n * 1e3;
    state.counters["peakRSS_per_content"] = peakRatio;
}
BENCHMARK(BM_HundredMegabyteAttachment)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(3));

}  // namespace

BENCHMARK_MAIN();
