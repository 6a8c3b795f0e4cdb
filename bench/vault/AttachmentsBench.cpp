#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "TireloCore/store/InMemoryVaultStore.h"
#include "TireloCore/vault/Vault.h"
#include "bench/common/PeakMemory.h"
#include "bench/common/Smoke.h"

namespace {

using namespace tirelo;

// The largest file the application lets a user attach (a small one in the smoke).
const std::size_t attachmentSize = bench::upTo(std::size_t{100000000}, bench::smokeBytes);
constexpr Date moment(720000000);

Bytes sample(std::size_t size) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return data;
}

// An unlocked vault over an in-memory store, holding one entry.
struct OneEntryVault {
    Vault vault =
        Vault::create(std::make_shared<InMemoryVaultStore>(), "mot de passe", KdfParams::cheapest());
    Uuid entryID = vault.createEntry({{EntryField::subject, "Banque"}}, std::nullopt, moment).id();
};

void BM_AddAttachment(benchmark::State& state) {
    OneEntryVault setup;
    const Bytes content = sample(attachmentSize);
    for (auto _ : state) {
        Attachment added = setup.vault.addAttachment(setup.entryID, "archive.zip", content, moment);
        bench::pause(state);
        setup.vault.deleteAttachment(added.id);
        bench::resume(state);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * attachmentSize));
}
BENCHMARK(BM_AddAttachment)->Unit(benchmark::kMillisecond);

void BM_ReadAttachment(benchmark::State& state) {
    OneEntryVault setup;
    const Uuid id =
        setup.vault.addAttachment(setup.entryID, "archive.zip", sample(attachmentSize), moment).id;
    for (auto _ : state) {
        SecureBytes content = setup.vault.attachmentContent(id);
        benchmark::DoNotOptimize(content.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * attachmentSize));
}
BENCHMARK(BM_ReadAttachment)->Unit(benchmark::kMillisecond);

// Peak resident memory of one call over the resident set just before it, relative to the
// content's size. For the add, the caller's content already exists: the peak is the sealed box
// and the store's copy of it. For the read, the stored box already exists: the peak is the
// loaded copy, which becomes the plaintext.
void BM_PeakMemory_AddAttachment(benchmark::State& state) {
    for (auto _ : state) {
        const std::int64_t peak = bench::inChild([]() -> std::int64_t {
            OneEntryVault setup;
            const Bytes content = sample(attachmentSize);
            const std::int64_t before = bench::residentBytes();
            if (!bench::resetPeak()) return -1;
            Attachment added = setup.vault.addAttachment(setup.entryID, "archive.zip", content, moment);
            benchmark::DoNotOptimize(added);
            return bench::peakResidentBytes() - before;
        });
        if (!bench::reportPeak(state, peak, attachmentSize, "content")) break;
    }
}
BENCHMARK(BM_PeakMemory_AddAttachment)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PeakMemory_ReadAttachment(benchmark::State& state) {
    for (auto _ : state) {
        const std::int64_t peak = bench::inChild([]() -> std::int64_t {
            OneEntryVault setup;
            const Uuid id =
                setup.vault.addAttachment(setup.entryID, "archive.zip", sample(attachmentSize), moment).id;
            const std::int64_t before = bench::residentBytes();
            if (!bench::resetPeak()) return -1;
            SecureBytes content = setup.vault.attachmentContent(id);
            benchmark::DoNotOptimize(content.data());
            return bench::peakResidentBytes() - before;
        });
        if (!bench::reportPeak(state, peak, attachmentSize, "content")) break;
    }
}
BENCHMARK(BM_PeakMemory_ReadAttachment)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
