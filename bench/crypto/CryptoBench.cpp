/*
 * Times the password key derivation against the bare libsodium call, then the sealing and opening
 * of contents, both into new buffers and in place, and measures the peak memory of one seal and
 * one open. Inputs are built before the loops or with the clock stopped, except in the memory
 * measures, where a forked child builds them itself. Sizes and derivation cost pass through the
 * smoke switch, so the same cases also run small.
 */
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/SymmetricKey.h"
#include "TireloCore/crypto/ContentCipher.h"
#include "TireloCore/crypto/KeyDerivation.h"
#include "bench/common/PeakMemory.h"
#include "bench/common/Smoke.h"

namespace {

using namespace tirelo;

// Split in two because a hex escape takes as many hex digits as follow it: joined, the "f" would
// be read as part of \xA9. The pairs C3 A9 are the UTF-8 bytes of an accented e.
const std::string password =
    "mot de passe de r\xC3\xA9"
    "f\xC3\xA9rence";
// Constant, so that both derivations work on the same input in every iteration.
const Bytes salt(KeyDerivation::saltLength, 0x5A);

// A new random key at each call, so a benchmark must keep the one it sealed with in order to open
// the box.
SymmetricKey benchKey() { return *SymmetricKey::random(); }

// The production cost, the cheapest in the smoke.
const KdfParams cost = bench::derivation();

// A content size as registered, small in the smoke.
std::size_t contentSize(const benchmark::State& state) {
    // A registered 100,000,000 becomes 1,048,576 in the smoke, while 1,024 stays as it is.
    return static_cast<std::size_t>(bench::upTo(state.range(0), bench::smokeBytes));
}

// Repeatable bytes that are not constant: 7, 38, 69 and so on, wrapping at 256, so index 9 gives
// 286 - 256 = 30. The sequence repeats after 256 bytes.
Bytes sample(std::size_t size) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return data;
}

// Production cost through the library, beside the bare libsodium call with the same arguments.
void BM_KdfProduction_deriveKey(benchmark::State& state) {
    for (auto _ : state) {
        auto key = KeyDerivation::deriveKey(password, salt, cost.opsLimit, cost.memLimit);
        benchmark::DoNotOptimize(key.bytes().data());
    }
}
BENCHMARK(BM_KdfProduction_deriveKey)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(4));

void BM_KdfProduction_bareCryptoPwhash(benchmark::State& state) {
    // libsodium must be initialised before the direct call. A second sodium_init returns 1, which
    // is no failure, so running this after another benchmark is fine.
    if (sodium_init() < 0) return bench::fail(state, "sodium_init failed");
    std::uint8_t out[32];
    for (auto _ : state) {
        // Returns nonzero when the derivation could not be done, typically because the memory it
        // asks for cannot be had.
        if (crypto_pwhash(out, sizeof out, password.data(), password.size(), salt.data(),
                          static_cast<unsigned long long>(cost.opsLimit),
                          static_cast<std::size_t>(cost.memLimit), crypto_pwhash_ALG_ARGON2ID13) != 0) {
            bench::fail(state, "crypto_pwhash failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_KdfProduction_bareCryptoPwhash)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(4));

// The two alternated within one run, so that the load of the machine weighs on both alike.
void BM_KdfProduction_ratio(benchmark::State& state) {
    if (sodium_init() < 0) return bench::fail(state, "sodium_init failed");
    using Clock = std::chrono::steady_clock;
    // The braces matter: a duration declared without them starts with an indeterminate count, and
    // these are summed into.
    Clock::duration wrapped{}, bare{};
    std::uint8_t out[32];
    for (auto _ : state) {
        // t1 ends the first measure and starts the second. A failure breaks out before the sums
        // are touched, so a half-done pair is not counted.
        auto t0 = Clock::now();
        auto key = KeyDerivation::deriveKey(password, salt, cost.opsLimit, cost.memLimit);
        benchmark::DoNotOptimize(key.bytes().data());
        auto t1 = Clock::now();
        if (crypto_pwhash(out, sizeof out, password.data(), password.size(), salt.data(),
                          static_cast<unsigned long long>(cost.opsLimit),
                          static_cast<std::size_t>(cost.memLimit), crypto_pwhash_ALG_ARGON2ID13) != 0) {
            bench::fail(state, "crypto_pwhash failed");
            break;
        }
        benchmark::DoNotOptimize(out);
        auto t2 = Clock::now();
        wrapped += t1 - t0;
        bare += t2 - t1;
    }
    // The library's own time covers both derivations together, so the counters separate them. Over
    // 4 iterations, 2,020 ms wrapped and 2,000 ms bare give 505, 500 and a ratio of 1.01.
    const double n = static_cast<double>(state.iterations());
    state.counters["deriveKey_ms"] = std::chrono::duration<double, std::milli>(wrapped).count() / n;
    state.counters["crypto_pwhash_ms"] = std::chrono::duration<double, std::milli>(bare).count() / n;
    state.counters["ratio"] = std::chrono::duration<double>(wrapped) / std::chrono::duration<double>(bare);
}
BENCHMARK(BM_KdfProduction_ratio)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(4));

// The box is a new buffer in each iteration, and both its allocation and its release fall within
// the time.
void BM_Seal(benchmark::State& state) {
    const std::size_t size = contentSize(state);
    const Bytes data = sample(size);
    const auto key = benchKey();
    for (auto _ : state) {
        Bytes box = ContentCipher::sealData(data, key);
        benchmark::DoNotOptimize(box.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
// The small size brings out the fixed cost of a call, the large one the throughput.
BENCHMARK(BM_Seal)->Arg(1024)->Arg(100000000)->Unit(benchmark::kMicrosecond);

// One box is sealed before the loop and opened repeatedly, as opening leaves it unchanged.
// Destroying the plaintext is part of the time here, unlike in BM_OpenInPlace.
void BM_Open(benchmark::State& state) {
    const std::size_t size = contentSize(state);
    const auto key = benchKey();
    const Bytes box = ContentCipher::sealData(sample(size), key);
    for (auto _ : state) {
        SecureBytes plaintext = ContentCipher::open(box, key);
        benchmark::DoNotOptimize(plaintext.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_Open)->Arg(1024)->Arg(100000000)->Unit(benchmark::kMicrosecond);

// A large content sealed and opened in place, as the attachments are: no fresh 100 MB buffer to
// map and zero, so the cipher's own speed shows (compare with `openssl speed -evp aes-256-gcm`).
void BM_SealInPlace(benchmark::State& state) {
    const std::size_t size = contentSize(state);
    const auto key = benchKey();
    Bytes buffer = sample(size);
    // Room for what sealing adds, so that the first box can grow without moving to a larger
    // buffer.
    buffer.reserve(size + ContentCipher::overhead);
    for (auto _ : state) {
        Bytes box = ContentCipher::sealInPlace(std::move(buffer), key);
        benchmark::DoNotOptimize(box.data());
        // The box, cut back, is the next plaintext: its bytes do not matter to the speed.
        buffer = std::move(box);
        // Shrinking keeps the capacity, so the extra room is there again for the next seal.
        buffer.resize(size);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_SealInPlace)->Arg(100000000)->Unit(benchmark::kMicrosecond);

void BM_OpenInPlace(benchmark::State& state) {
    const std::size_t size = contentSize(state);
    const auto key = benchKey();
    const Bytes box = ContentCipher::sealData(sample(size), key);
    for (auto _ : state) {
        // A box already in memory, as one read from the store is; the plaintext is dropped
        // (wiped and unmapped) outside the timing.
        bench::pause(state);
        // Declared outside the timed stretch so that the plaintext outlives it and can be
        // destroyed after the clock stops. The box is copied because opening in place consumes its
        // input.
        std::optional<SecureBytes> plaintext;
        Bytes work = box;
        bench::resume(state);
        plaintext = ContentCipher::openInPlace(std::move(work), key);
        benchmark::DoNotOptimize(plaintext->data());
        bench::pause(state);
        plaintext.reset();
        bench::resume(state);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_OpenInPlace)->Arg(100000000)->Unit(benchmark::kMicrosecond);

// Peak resident memory of one seal or open (its input and output), over the plaintext size.
template <bool sealing>
void peakMemory(benchmark::State& state) {
    const std::size_t size = contentSize(state);
    for (auto _ : state) {
        // The measure runs in a child, so its allocations do not touch this process; a result of
        // -1 makes reportPeak fail the case.
        const std::int64_t peak = bench::inChild([&]() -> std::int64_t {
            const auto key = benchKey();
            if constexpr (sealing) {
                // Read before the plaintext exists, so that input and output both count: two
                // buffers of the content's size give a ratio near 2.
                const std::int64_t before = bench::residentBytes();
                bench::resetPeak();
                const Bytes data = sample(size);
                Bytes box = ContentCipher::sealData(data, key);
                benchmark::DoNotOptimize(box.data());
                return bench::peakResidentBytes() - before;
            } else {
                Bytes box = ContentCipher::sealData(sample(size), key);
                // The box is already resident here, so its size is taken off the baseline to count
                // it as the input. With 150 MB resident, 100 MB of it the box, the baseline is 50;
                // a peak of 250 then gives 200, or 2 times the plaintext.
                const std::int64_t before = bench::residentBytes() - static_cast<std::int64_t>(box.size());
                if (!bench::resetPeak()) return -1;
                SecureBytes plaintext = ContentCipher::open(box, key);
                benchmark::DoNotOptimize(plaintext.data());
                return bench::peakResidentBytes() - before;
            }
        });
        if (!bench::reportPeak(state, peak, size, "plaintext")) break;
    }
}

void BM_PeakMemory_Seal(benchmark::State& state) { peakMemory<true>(state); }
void BM_PeakMemory_Open(benchmark::State& state) { peakMemory<false>(state); }
// One iteration, since the peak is the result sought; the time also includes the fork and the
// preparation of the data.
BENCHMARK(BM_PeakMemory_Seal)->Arg(100000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemory_Open)->Arg(100000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The generated main does no setup of its own for libsodium, which is why the benchmarks that call
// it directly run sodium_init themselves.
BENCHMARK_MAIN();
