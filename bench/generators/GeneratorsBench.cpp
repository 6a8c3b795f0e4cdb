/*
 * Times random draws, the generation of passwords, passphrases and recovery codes, and the
 * splitting of the French word list. Results go through DoNotOptimize, so the compiler cannot drop
 * the calls.
 */
#include <benchmark/benchmark.h>

#include "TireloCore/base/RandomIndex.h"
#include "TireloCore/crypto/RecoveryCode.h"
#include "TireloCore/generators/FrenchWordList.h"
#include "TireloCore/generators/PassphraseGenerator.h"
#include "TireloCore/generators/PasswordGenerator.h"

namespace {

using namespace tirelo;

// One system call per draw: the bound of 7460 rejects about 9 % of two-byte values.
void BM_randomIndex(benchmark::State& state) {
    // The bound comes from Arg, so 57 and 7460 are reported as two separate lines.
    const auto below = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(randomIndex(below));
}
BENCHMARK(BM_randomIndex)->Arg(57)->Arg(7460);

void BM_password20GroupsWithSymbol(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(PasswordGenerator::generate({20, true, true}));
}
BENCHMARK(BM_password20GroupsWithSymbol);

void BM_passphrase6WordsCapitalsDigit(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(PassphraseGenerator::generate({6, true, true}));
}
BENCHMARK(BM_passphrase6WordsCapitalsDigit);

void BM_recoveryCode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(RecoveryCode::generate());
}
BENCHMARK(BM_recoveryCode);

// The one-time cost of the first use of the word list.
void BM_splitEmbeddedList(benchmark::State& state) {
    // The list is joined back into one text before the loop, each word followed by a space, the
    // last one too. Only the splitting is timed, not the first call of words().
    std::string text;
    for (auto word : FrenchWordList::words()) (text += word) += ' ';
    for (auto _ : state) benchmark::DoNotOptimize(FrenchWordList::splitWords(text));
}
BENCHMARK(BM_splitEmbeddedList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
