/*
 * Times how long a vault of old-format lines takes to convert to entries. One random key is sealed
 * into a header, and each pass saves that header in a fresh store, unlocks a vault over it and
 * fills the store with sealed lines before the conversion runs. The lines are built on the first
 * pass and reused later, which works because the same header gives each vault the same key.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "TireloCore/crypto/Envelope.h"
#include "TireloCore/legacy/Line.h"
#include "TireloCore/store/InMemoryVaultStore.h"
#include "TireloCore/vault/Vault.h"
#include "bench/common/Smoke.h"

namespace {

using namespace tirelo;

// A format-6 outline of `count` lines: a family line every 250 lines, otherwise groups of five
// lines (group, login, password, address, comment) that each make one entry.
std::vector<StoredLine> outline(Vault& vault, int count) {
    static constexpr LineKind cycle[] = {LineKind::group, LineKind::login, LineKind::password,
                                         LineKind::description, LineKind::comment};
    std::vector<StoredLine> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        LinePayload payload;
        // A family line takes the place of a group line, since 250 is a multiple of 5: i = 250
        // gives family, 251 login, 253 description.
        payload.kind = i % 250 == 0 ? LineKind::family : cycle[i % 5];
        payload.value = payload.kind == LineKind::description
                            ? "https://site" + std::to_string(i) + ".example"
                            : "valeur " + std::to_string(i);
        payload.depth = 0;
        const Uuid id = Uuid::random();
        // Ranks rise by one per line, so no two lines share a rank.
        const Date rank(700000000.0 + i);
        records.push_back(
            {id, vault.seal(json::Json(id.uuidString())), vault.seal(payload.toJson()), rank, rank, rank});
    }
    return records;
}

// The whole conversion at unlock over the in-memory store; each entry save reads every record.
void BM_ConvertFormat6Lines(benchmark::State& state) {
    const int count = static_cast<int>(bench::upTo(state.range(0), bench::smokeEntries));
    const std::string password = "mot de passe";
    auto key = *SymmetricKey::random();
    const VaultHeader header{Vault::legacyVersion, Envelope::seal(key, password, KdfParams::cheapest()),
                             std::nullopt, std::nullopt};
    std::vector<StoredLine> records;
    std::size_t entries = 0;
    for (auto _ : state) {
        bench::pause(state);
        auto store = std::make_shared<InMemoryVaultStore>();
        store->saveHeader(header);
        Vault vault(store, KdfParams::cheapest());
        vault.unlock(std::string_view(password));
        // Sealing goes through the vault, so the lines are made only after the unlock.
        if (records.empty()) records = outline(vault, count);
        for (const auto& record : records) store->saveLine(record);
        bench::resume(state);

        vault.migrateToEntries(Date(730000000));

        bench::pause(state);
        // Counted while paused, so that loading the lines back stays out of the time.
        entries = store->loadLines().size();
        bench::resume(state);
    }
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_ConvertFormat6Lines)
    ->Arg(2000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(3));

}  // namespace

BENCHMARK_MAIN();
