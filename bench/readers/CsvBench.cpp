#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "TireloCore/readers/CSVText.h"
#include "bench/common/PeakMemory.h"
#include "bench/common/Smoke.h"

namespace tirelo {
namespace {

const std::size_t rowCount = bench::upTo(std::size_t{50'000}, bench::smokeEntries);
constexpr std::size_t columnCount = 20;

// The UTF-8 table's size: the reader's limit (small in the smoke).
const std::size_t utf8TableSize = bench::upTo(CSVText::maxInputBytes, bench::smokeBytes);

// A French semicolon export of exactly 16 MiB: 50,000 rows of 20 fields, accented words, some
// quoted fields holding separators, doubled quotes and line breaks, CR LF line ends.
std::string utf8Table() {
    const std::vector<std::string> words = {
        "banque",  "société", "générale",   "impôts",  "sécurité", "école",   "mairie",   "électricité",
        "fenêtre", "théâtre", "forêt",      "cœur",    "réseau",   "boîte",   "courriel", "mutuelle",
        "santé",   "hôtel",   "abonnement", "facture", "compte",   "épargne", "congés",   "marché"};
    std::mt19937 random(7);
    std::vector<std::string> rows(rowCount);
    std::size_t natural = 0;
    for (auto& row : rows) {
        for (std::size_t c = 0; c < columnCount; ++c) {
            if (c > 0) row += ';';
            std::string field = words[random() % words.size()] + std::to_string(random() % 1000);
            switch (random() % 10) {
                case 0: field = "\"" + field + "; " + words[random() % words.size()] + "\""; break;
                case 1: field = "\"dit \"\"" + field + "\"\"\""; break;
                case 2: field = "\"ligne 1\r\n" + field + "\""; break;
                default: break;
            }
            row += field;
        }
        natural += row.size() + 2;
    }
    // Pad the rows' last fields so that the table ends on the exact size.
    const std::size_t target = utf8TableSize;
    std::string text;
    text.reserve(target);
    for (std::size_t r = 0; r < rowCount; ++r) {
        text += rows[r];
        text.append((target - natural) / rowCount + (r < (target - natural) % rowCount ? 1 : 0), 'x');
        text += "\r\n";
        std::string().swap(rows[r]);
    }
    return text;
}

// The same table in Windows-1252, through the 8-bit path (the words stay within the code page).
std::string windows1252Table() {
    const std::string utf8 = utf8Table();
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else if (b == 0xC5 && static_cast<unsigned char>(utf8[i + 1]) == 0x93) {  // œ
            out += '\x9C';
            ++i;
        } else {  // two-byte Latin-1 letters
            out += static_cast<char>(((b & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
            ++i;
        }
    }
    return out;
}

// The worst case for trimming: 50,000 rows of 20 bare fields, each with a space on either side,
// so that every cell is trimmed and also kept as read.
std::string paddedTable() {
    std::string text;
    for (std::size_t r = 0; r < rowCount; ++r) {
        for (std::size_t c = 0; c < columnCount; ++c)
            text += (c ? "; " : " ") + std::string("mot-") + std::to_string((r * columnCount + c) % 100'000) +
                    " ";
        text += "\r\n";
    }
    return text;
}

// 50,000 rows of 255 empty fields before one "a": a sheet of one column.
std::string leadingEmptyFieldsTable() {
    std::string row(255, ',');
    row += "a\n";
    std::string text;
    text.reserve(row.size() * rowCount);
    for (std::size_t r = 0; r < rowCount; ++r) text += row;
    return text;
}

// 50,000 rows each holding one field, in columns 1 to 256 in turn: a sheet of 256 columns whose
// rows the sheet itself pads to its width.
std::string diagonalTable() {
    std::string text;
    for (std::size_t r = 0; r < rowCount; ++r) text += std::string(r % 256, ',') + "a\n";
    return text;
}

// 256 rows each holding one field in the next column, then rows of "a" up to 50,000: a file of
// 132,640 bytes padded into a sheet of 50,000 by 256 (refused).
std::string stairsThenOneColumnTable() {
    std::string text;
    for (std::size_t r = 0; r < 256; ++r) text += std::string(r, ',') + "a\n";
    for (std::size_t r = 256; r < rowCount; ++r) text += "a\n";
    return text;
}

// The widest sheet of 50,000 rows the budget admits when one row fills every column: 50,000
// rows of "a" with a first row of 83 fields, the separator declared (read).
std::string widestPaddedTable() {
    std::string text = "sep=,\n";
    for (std::size_t c = 0; c < 83; ++c) text += c ? ",a" : "a";
    text += "\n";
    for (std::size_t r = 1; r < rowCount; ++r) text += "a\n";
    return text;
}

std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void readTable(benchmark::State& state, const std::string& table) {
    std::size_t rows = 0;
    for (auto _ : state) {
        SpreadsheetSheet sheet = CSVText::sheet(bytes(table), "export");
        rows = sheet.rows().size();
        benchmark::DoNotOptimize(sheet);
    }
    state.counters["file_bytes"] = static_cast<double>(table.size());
    state.counters["rows"] = static_cast<double>(rows);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * table.size()));
}

void BM_CsvSheet_Utf8(benchmark::State& state) {
    static const std::string table = utf8Table();
    readTable(state, table);
}

void BM_CsvSheet_Windows1252(benchmark::State& state) {
    static const std::string table = windows1252Table();
    readTable(state, table);
}

void BM_CsvSheet_Padded(benchmark::State& state) {
    static const std::string table = paddedTable();
    readTable(state, table);
}

// Peak resident memory of one read over the memory held before the file was loaded: the file,
// the decoded text, the grid and the sheet together; "refused" is 1 when the read was refused
// as too large.
void peakMemory(benchmark::State& state, std::string (*makeTable)()) {
    for (auto _ : state) {
        std::size_t size = 0;
        // The child gives the peak doubled, plus one when the read was refused.
        const std::int64_t result = bench::inChild([&]() -> std::int64_t {
            // Free pages left by earlier benchmarks would hide the read's own growth.
            malloc_trim(0);
            const std::int64_t before = bench::residentBytes();
            const std::string table = makeTable();
            malloc_trim(0);  // nor may the pages the table's making left free
            if (!bench::resetPeak()) return -1;
            bool refused = false;
            try {
                SpreadsheetSheet sheet = CSVText::sheet(bytes(table), "export");
                benchmark::DoNotOptimize(sheet);
            } catch (const SpreadsheetError& error) {
                if (error.code() != SpreadsheetError::Code::tooLarge) return -1;
                refused = true;
            }
            return 2 * (bench::peakResidentBytes() - before) + (refused ? 1 : 0);
        });
        size = makeTable == utf8Table ? utf8TableSize : makeTable().size();
        if (!bench::reportPeak(state, result < 0 ? -1 : result / 2, size, "file")) break;
        state.counters["refused"] = static_cast<double>(result % 2);
    }
}

void BM_CsvSheet_PeakMemory(benchmark::State& state) { peakMemory(state, utf8Table); }
void BM_CsvSheet_PaddedPeakMemory(benchmark::State& state) { peakMemory(state, paddedTable); }
void BM_CsvSheet_LeadingEmptyFieldsPeakMemory(benchmark::State& state) {
    peakMemory(state, leadingEmptyFieldsTable);
}
void BM_CsvSheet_DiagonalPeakMemory(benchmark::State& state) { peakMemory(state, diagonalTable); }
void BM_CsvSheet_StairsThenOneColumnPeakMemory(benchmark::State& state) {
    peakMemory(state, stairsThenOneColumnTable);
}
void BM_CsvSheet_WidestPaddedPeakMemory(benchmark::State& state) { peakMemory(state, widestPaddedTable); }

BENCHMARK(BM_CsvSheet_Utf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvSheet_Windows1252)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvSheet_Padded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvSheet_PeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvSheet_PaddedPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvSheet_LeadingEmptyFieldsPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvSheet_DiagonalPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvSheet_StairsThenOneColumnPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvSheet_WidestPaddedPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tirelo

// The one main of bench_readers, for every reader's file in this folder.
BENCHMARK_MAIN();
