#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "TireloCore/crypto/ContentCipher.h"
#include "TireloCore/store/InMemoryVaultStore.h"
#include "TireloCore/store/StoredRecords.h"
#include "TireloCore/vault/Vault.h"
#include "bench/common/Smoke.h"

namespace tirelo {
namespace {

// A vault of `count` entries with five earlier versions each, written straight into the store.
struct Filled {
    std::shared_ptr<InMemoryVaultStore> store = std::make_shared<InMemoryVaultStore>();
    Vault vault;
    std::vector<Uuid> ids;

    explicit Filled(std::int64_t size) : vault(Vault::create(store, "bench", KdfParams::cheapest())) {
        const int count = static_cast<int>(bench::upTo(size, bench::smokeEntries));
        SymmetricKey key = *vault.dataKey();
        for (int i = 0; i < count; ++i) {
            Uuid id = Uuid::random();
            ids.push_back(id);
            EntryFields fields{
                {EntryField::subject, "Banque populaire n° " + std::to_string(i)},
                {EntryField::url, "https://www.exemple-" + std::to_string(i) + ".fr/connexion"},
                {EntryField::login, "jean.dupont" + std::to_string(i) + "@exemple.fr"},
                {EntryField::password, "Xk9#mPq2-vL7@wZr"},
                {EntryField::comment, "Compte joint, carte bleue à renouveler en mars."}};
            Date at(720000000 + i);
            std::vector<EntryVersion> versions;
            for (int v = 0; v < 5; ++v) versions.emplace_back(fields, at);
            Entry entry(id, fields, std::nullopt, versions, std::nullopt, at, at, at, false);
            store->saveLine({id, ContentCipher::seal(json::Json(id.uuidString()), key),
                             ContentCipher::seal(entry.payload().toJson(), key), at, at, at});
        }
    }
};

void BM_Entries(benchmark::State& state) {
    Filled filled(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(filled.vault.entries());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(filled.ids.size()));
}
BENCHMARK(BM_Entries)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// What the history views add: every entry's versions, which a listing leaves unread, read once.
void BM_EntriesAndTheirVersions(benchmark::State& state) {
    Filled filled(state.range(0));
    for (auto _ : state) {
        std::vector<Entry> entries = filled.vault.entries();
        std::size_t changes = 0;
        for (const Entry& entry : entries) changes += entry.versions.front().fields.size();
        benchmark::DoNotOptimize(changes);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(filled.ids.size()));
}
BENCHMARK(BM_EntriesAndTheirVersions)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_UpdateEntry(benchmark::State& state) {
    Filled filled(state.range(0));
    const Uuid id = filled.ids[filled.ids.size() / 2];
    int i = 0;
    for (auto _ : state) {
        filled.vault.updateEntry(id, {{EntryField::comment, "note " + std::to_string(i++)}},
                                 Date(800000000 + i));
    }
}
// Few iterations: each update adds a version, and a long history would be measured instead.
BENCHMARK(BM_UpdateEntry)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(20));

}  // namespace
}  // namespace tirelo

namespace tirelo {
namespace {
// What a listing costs before any record is opened: the store's copy of every record.
void BM_LoadLines(benchmark::State& state) {
    Filled filled(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(filled.store->loadLines());
}
BENCHMARK(BM_LoadLines)->Arg(10000)->Unit(benchmark::kMillisecond);

// What each listing adds to keep one record per identifier, each given once as a sound store
// gives them; a listing from SQLite makes the pass twice (the store's and the vault's).
void BM_KeepOnePerIdentifier(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(bench::upTo(state.range(0), bench::smokeEntries));
    std::vector<StoredLine> lines;
    lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Date at(720000000 + static_cast<double>(i));
        lines.push_back({Uuid::random(), Bytes(60, 1), Bytes(400, 2), at, at, at});
    }
    for (auto _ : state) {
        keepOnePerIdentifier(lines);
        benchmark::DoNotOptimize(lines.data());
    }
    if (lines.size() != count) bench::fail(state, "a record went");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_KeepOnePerIdentifier)->Arg(10000)->Arg(300000)->Unit(benchmark::kMillisecond);
}  // namespace
}  // namespace tirelo

BENCHMARK_MAIN();
