// A vault over the SQLite store on a file: operations on one entry read one record, so filling
// a vault through the API is linear and an update does not depend on the vault's size.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "Tirelo/store/PersistentVaultStore.h"
#include "TireloCore/crypto/ContentCipher.h"
#include "TireloCore/vault/Vault.h"
#include "bench/common/Smoke.h"

namespace {

using namespace tirelo;

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tirelo-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        folder_ = pattern;
    }
    ~TempFolder() { std::filesystem::remove_all(folder_); }
    std::filesystem::path file() const { return folder_ / "tirelo.sqlite"; }

private:
    std::filesystem::path folder_;
};

EntryFields fieldsOf(int i) {
    return {{EntryField::subject, "Banque populaire n° " + std::to_string(i)},
            {EntryField::url, "https://www.exemple-" + std::to_string(i) + ".fr/connexion"},
            {EntryField::login, "jean.dupont" + std::to_string(i) + "@exemple.fr"},
            {EntryField::password, "Xk9#mPq2-vL7@wZr"},
            {EntryField::comment, "Compte joint, carte bleue à renouveler en mars."}};
}

// 10,000 createEntry calls one by one, each its own committed transaction.
void BM_SqliteCreateEntriesOneByOne(benchmark::State& state) {
    const int count = static_cast<int>(bench::upTo(state.range(0), bench::smokeCommits));
    for (auto _ : state) {
        bench::pause(state);
        auto temp = std::make_unique<TempFolder>();
        auto store = std::make_shared<PersistentVaultStore>(ModelContainer::open(temp->file()));
        Vault vault = Vault::create(store, "bench", KdfParams::cheapest());
        bench::resume(state);
        for (int i = 0; i < count; ++i) vault.createEntry(fieldsOf(i), std::nullopt, Date(720000000 + i));
        bench::pause(state);
        store.reset();
        temp.reset();
        bench::resume(state);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SqliteCreateEntriesOneByOne)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// One updateEntry in a vault of 10,000 entries (filled straight into the store). Few iterations:
// each update adds a version, and a long history would be measured instead.
void BM_SqliteUpdateEntryAmongMany(benchmark::State& state) {
    const int count = static_cast<int>(bench::upTo(state.range(0), bench::smokeCommits));
    TempFolder temp;
    auto store = std::make_shared<PersistentVaultStore>(ModelContainer::open(temp.file()));
    Vault vault = Vault::create(store, "bench", KdfParams::cheapest());
    const SymmetricKey key = *vault.dataKey();
    std::vector<StoredLine> lines;
    Uuid middle;
    for (int i = 0; i < count; ++i) {
        const Uuid id = Uuid::random();
        if (i == count / 2) middle = id;
        Date at(720000000 + i);
        Entry entry(id, fieldsOf(i), std::nullopt, {}, std::nullopt, at, at, at, false);
        store->saveLine({id, ContentCipher::seal(json::Json(id.uuidString()), key),
                         ContentCipher::seal(entry.payload().toJson(), key), at, at, at});
    }
    int i = 0;
    for (auto _ : state) {
        vault.updateEntry(middle, {{EntryField::comment, "note " + std::to_string(i++)}},
                          Date(800000000 + i));
    }
}
BENCHMARK(BM_SqliteUpdateEntryAmongMany)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(20));

}  // namespace
