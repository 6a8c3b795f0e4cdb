// Reading a .1pif file of one 62 MB line that is no record of any use: an array of zeros, or an
// object of 3,000,000 unknown members (each counted as one malformed line), against a file of
// 100,000 real records: time and peak memory over the file.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <string>

#include "TireloCore/readers/OnePasswordImport.h"
#include "bench/common/PeakMemory.h"
#include "bench/common/Smoke.h"

namespace tirelo {
namespace {

const std::size_t lineSize = bench::upTo(std::size_t{62'000'000}, bench::smokeBytes);
// Members of 20 bytes (and the last) up to about the line's size.
const int memberCount = static_cast<int>(lineSize / 20);

std::string arrayOfZeros() {
    std::string text = "[";
    text.reserve(lineSize + 2);
    while (text.size() < lineSize) text += "0,";
    // The loop leaves a trailing comma, so a last zero must follow before the bracket for the
    // array to be valid JSON.
    text += "0]\n";
    return text;
}

std::string objectOfUnknownMembers() {
    std::string text = "{";
    text.reserve(lineSize + 64);
    char member[32];
    for (int i = 0; i < memberCount; ++i) {
        // Zero padding gives each key the same length, and the index makes each one distinct: i =
        // 7 gives cle0000000000007.
        std::snprintf(member, sizeof member, "\"cle%013d\":0,", i);
        text += member;
    }
    // This last member has no comma after it, which closes the object as valid JSON.
    text += "\"fin\":0}\n";
    return text;
}

std::string realRecords() {
    std::string text;
    char record[512];
    for (int i = 0, count = bench::upTo(100'000, bench::smokeEntries); i < count; ++i) {
        // Each record is two lines, the JSON and its separator. The index has at most five digits,
        // so the text fits the buffer and is not cut short.
        std::snprintf(record, sizeof record,
                      "{\"typeName\":\"webforms.WebForm\",\"title\":\"Compte %d\",\"location\":"
                      "\"https://site%d.example.org\",\"secureContents\":{\"fields\":[{\"designation\":"
                      "\"username\",\"value\":\"lea%d\"},{\"designation\":\"password\",\"value\":"
                      "\"secret-%d\"}],\"notesPlain\":\"note %d\"}}\n"
                      "***5642bee8-a5ff-11dc-8314-0800200c9a66***\n",
                      i, i, i, i, i);
        text += record;
    }
    return text;
}

// Builds the text once, times parsing it, then parses it once more in a child to measure memory,
// so that the measuring does not weigh on the times.
void read(benchmark::State& state, std::string (*make)()) {
    const std::string text = make();
    std::size_t malformed = 0, entries = 0;
    for (auto _ : state) {
        // The result lives for one pass, so freeing it is timed too; its counts are copied out for
        // the counters.
        const OnePasswordImport::Result result = OnePasswordImport::parse(text);
        malformed = result.malformedLineCount;
        entries = result.entries.size();
    }
    state.counters["malformed"] = static_cast<double>(malformed);
    state.counters["entries"] = static_cast<double>(entries);
    const std::int64_t peak = bench::inChild([&]() -> std::int64_t {
        // Free pages left by the timed passes would be reused without raising the peak, hiding
        // part of what the parse needs.
        malloc_trim(0);
        // The text is already held here, so the difference leaves it out and shows what parsing
        // adds.
        const std::int64_t before = bench::residentBytes();
        // A negative value stands for a failed measurement; without the reset, an earlier, higher
        // peak could be taken for this parse's own.
        if (!bench::resetPeak()) return -1;
        // The result stays alive to the end of this statement, so the peak covers it along with
        // the parser's working memory.
        benchmark::DoNotOptimize(OnePasswordImport::parse(text));
        return bench::peakResidentBytes() - before;
    });
    bench::reportPeak(state, peak, text.size(), "file");
}

void BM_OnePassword_ArrayOfZeros(benchmark::State& state) { read(state, arrayOfZeros); }
void BM_OnePassword_UnknownMembers(benchmark::State& state) { read(state, objectOfUnknownMembers); }
void BM_OnePassword_RealRecords(benchmark::State& state) { read(state, realRecords); }

BENCHMARK(BM_OnePassword_ArrayOfZeros)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnePassword_UnknownMembers)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnePassword_RealRecords)->Iterations(bench::iterations(3))->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tirelo
