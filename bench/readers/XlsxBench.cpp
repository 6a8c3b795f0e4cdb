// Reading a generated workbook of 50,000 rows by 10 columns: time to sheets, and peak memory over
// the size of its decompressed XML. Then the largest sheet a worksheet part can hold, and small
// hostile workbooks whose parts expand to the largest member the zip reader accepts: time and
// peak memory until they are read or refused. None may take more than 300 MB.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/readers/XlsxWorkbook.h"
#include "bench/common/PeakMemory.h"
#include "bench/common/Smoke.h"

namespace tirelo {
namespace {

const int rowCount = bench::upTo(50'000, bench::smokeEntries);
constexpr int columnCount = 10;

void put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A plain deflated zip, as spreadsheet programs write them; each alias adds a directory entry of
// its own name for the local header of the part of that index.
Bytes zip(const std::vector<std::pair<std::string, std::string>>& parts,
          const std::vector<std::pair<std::string, std::size_t>>& aliases = {}) {
    Bytes out, directory;
    std::vector<std::size_t> entries;  // where each part's directory entry begins
    for (const auto& [name, text] : parts) {
        entries.push_back(directory.size());
        uLongf packedSize = compressBound(static_cast<uLong>(text.size()));
        Bytes packed(packedSize);
        z_stream s{};
        deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        s.avail_in = static_cast<uInt>(text.size());
        s.next_out = packed.data();
        s.avail_out = static_cast<uInt>(packed.size());
        deflate(&s, Z_FINISH);
        packed.resize(s.total_out);
        deflateEnd(&s);
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
        const auto offset = static_cast<std::uint32_t>(out.size());
        for (Bytes* header : {&out, &directory}) {
            const bool central = header == &directory;
            put32(*header, central ? 0x02014B50 : 0x04034B50);
            if (central) put16(*header, 20);
            for (std::uint32_t v : {20u, 0u, 8u, 0u, 0u}) put16(*header, v);
            put32(*header, crc);
            put32(*header, static_cast<std::uint32_t>(packed.size()));
            put32(*header, static_cast<std::uint32_t>(text.size()));
            put16(*header, static_cast<std::uint32_t>(name.size()));
            put16(*header, 0);
            if (central) {
                for (int i = 0; i < 3; ++i) put16(*header, 0);  // comment, disk, internal attributes
                put32(*header, 0);
                put32(*header, offset);
            }
            header->insert(header->end(), name.begin(), name.end());
            if (!central) header->insert(header->end(), packed.begin(), packed.end());
        }
    }
    for (const auto& [alias, part] : aliases) {
        const std::size_t at = entries[part];
        Bytes entry(directory.begin() + static_cast<std::ptrdiff_t>(at),
                    directory.begin() + static_cast<std::ptrdiff_t>(at + 46));
        entry[28] = static_cast<std::uint8_t>(alias.size());
        entry[29] = static_cast<std::uint8_t>(alias.size() >> 8);
        entry.insert(entry.end(), alias.begin(), alias.end());
        directory.insert(directory.end(), entry.begin(), entry.end());
    }
    const auto count = static_cast<std::uint32_t>(parts.size() + aliases.size());
    const auto directoryOffset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    put32(out, 0x06054B50);
    put32(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

std::string columnName(int c) { return std::string(1, static_cast<char>('A' + c)); }

// Columns like an export of accounts: texts through shared strings (titles, sites, logins,
// passwords, notes), numbers, a date and a code with leading zeros.
struct Workbook {
    Bytes file;
    std::size_t xmlBytes = 0;
};

const Workbook& workbook() {
    static const Workbook made = [] {
        std::string shared = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><sst xmlns=\"m\">";
        std::string sheet =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><worksheet xmlns=\"m\"><sheetData>";
        int strings = 0;
        for (int r = 1; r <= rowCount; ++r) {
            const std::string n = std::to_string(r);
            sheet += "<row r=\"" + n + "\" spans=\"1:10\">";
            for (int c = 0; c < columnCount; ++c) {
                const std::string ref = columnName(c) + n;
                if (c < 6) {
                    static const char* texts[] = {"Compte ",      "https://site-",
                                                  "utilisateur.", "Mot2Passe!",
                                                  "Famille ",     "Une note sur le compte numéro "};
                    shared += "<si><t>" + std::string(texts[c]) + n + "</t></si>";
                    sheet += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(strings++) + "</v></c>";
                } else if (c == 6) {
                    sheet +=
                        "<c r=\"" + ref + "\" s=\"1\"><v>" + std::to_string(40000 + r % 9000) + ".5</v></c>";
                } else if (c == 7) {
                    sheet += "<c r=\"" + ref + "\" s=\"2\"><v>" + n + "</v></c>";
                } else if (c == 8) {
                    sheet += "<c r=\"" + ref + "\"><v>" + std::to_string(r * 0.25) + "</v></c>";
                } else {
                    sheet += "<c r=\"" + ref + "\" t=\"b\"><v>" + std::to_string(r % 2) + "</v></c>";
                }
            }
            sheet += "</row>";
        }
        shared += "</sst>";
        sheet += "</sheetData></worksheet>";
        const std::string workbookXml =
            "<workbook xmlns=\"m\" xmlns:r=\"r\"><workbookPr/><sheets><sheet name=\"Comptes\" sheetId=\"1\" "
            "r:id=\"rId1\"/></sheets></workbook>";
        const std::string rels =
            "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
            "<Relationship Id=\"rId2\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/>"
            "<Relationship Id=\"rId3\" Type=\"x/styles\" Target=\"styles.xml\"/></Relationships>";
        const std::string styles =
            "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"000000\"/></numFmts>"
            "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"22\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>";
        Workbook w;
        w.xmlBytes = shared.size() + sheet.size() + workbookXml.size() + rels.size() + styles.size();
        w.file = zip({{"xl/workbook.xml", workbookXml},
                      {"xl/_rels/workbook.xml.rels", rels},
                      {"xl/sharedStrings.xml", shared},
                      {"xl/styles.xml", styles},
                      {"xl/worksheets/sheet1.xml", sheet}});
        return w;
    }();
    return made;
}

void BM_XlsxSheets(benchmark::State& state) {
    const Workbook& w = workbook();
    for (auto _ : state) {
        auto sheets = XLSXWorkbook::sheets(w.file);
        if (sheets.size() != 1 || sheets[0].rows().size() != static_cast<std::size_t>(rowCount)) {
            bench::fail(state, "wrong grid");
            break;
        }
        benchmark::DoNotOptimize(sheets.data());
    }
    state.counters["file_bytes"] = static_cast<double>(w.file.size());
    state.counters["xml_bytes"] = static_cast<double>(w.xmlBytes);
}
BENCHMARK(BM_XlsxSheets)->Unit(benchmark::kMillisecond);

// Peak resident memory of one read, over the decompressed XML (the file itself is already held).
void BM_XlsxPeakMemory(benchmark::State& state) {
    const Workbook& w = workbook();
    for (auto _ : state) {
        const std::int64_t peak = bench::inChild([&]() -> std::int64_t {
            // Pages freed by earlier runs would otherwise be reused without showing.
            malloc_trim(0);
            const std::int64_t before = bench::residentBytes();
            if (!bench::resetPeak()) return -1;
            auto sheets = XLSXWorkbook::sheets(w.file);
            benchmark::DoNotOptimize(sheets.data());
            return bench::peakResidentBytes() - before;
        });
        if (!bench::reportPeak(state, peak, w.xmlBytes, "xml")) return;
    }
    state.counters["xml_bytes"] = static_cast<double>(w.xmlBytes);
}
BENCHMARK(BM_XlsxPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// A part of `count` copies of `item` between `head` and `tail`, as large as a member may be (small
// in the smoke).
std::string repeated(const std::string& head, const std::string& item, const std::string& tail) {
    const std::size_t size = bench::upTo(std::size_t{67'108'864}, bench::smokeBytes);
    const std::size_t count = (size - head.size() - tail.size()) / item.size();
    std::string part = head;
    part.reserve(head.size() + count * item.size() + tail.size());
    for (std::size_t i = 0; i < count; ++i) part += item;
    return part + tail;
}

const std::string tinyWorksheet = "<w><row><c><v>1</v></c></row></w>";
const std::string worksheetRels =
    "<Relationships><Relationship Id=\"a\" Type=\"x/worksheet\" Target=\"w.xml\"/></Relationships>";

// One tiny worksheet listed about 3.9 million times.
const Bytes& manyListings() {
    static const Bytes made =
        zip({{"xl/workbook.xml",
              repeated("<workbook xmlns:r=\"r\"><sheets>", "<sheet r:id=\"a\"/>", "</sheets></workbook>")},
             {"xl/_rels/workbook.xml.rels", worksheetRels},
             {"xl/w.xml", tinyWorksheet}});
    return made;
}

// A shared-string table of about 13.4 million empty items.
const Bytes& manyEmptyStrings() {
    static const Bytes made =
        zip({{"xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet r:id=\"a\"/></sheets></workbook>"},
             {"xl/_rels/workbook.xml.rels", worksheetRels},
             {"xl/sharedStrings.xml", repeated("<sst>", "<si/>", "</sst>")},
             {"xl/w.xml", tinyWorksheet}});
    return made;
}

// Time and peak resident memory of one read of a hostile file; "refused" is 1 when it was refused
// as too large.
void hostile(benchmark::State& state, const Bytes& file) {
    for (auto _ : state) {
        const std::int64_t peak = bench::inChild([&]() -> std::int64_t {
            malloc_trim(0);
            const std::int64_t before = bench::residentBytes();
            if (!bench::resetPeak()) return -1;
            try {
                auto sheets = XLSXWorkbook::sheets(file);
                benchmark::DoNotOptimize(sheets.data());
            } catch (const SpreadsheetError&) {
            }
            return bench::peakResidentBytes() - before;
        });
        if (!bench::reportPeak(state, peak, file.size(), "file")) return;
    }
    bool refused = false;
    try {
        XLSXWorkbook::sheets(file);
    } catch (const SpreadsheetError& error) {
        refused = error.code() == SpreadsheetError::Code::tooLarge;
    }
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["file_bytes"] = static_cast<double>(file.size());
    state.counters["accepted"] = [&] {
        try {
            return XLSXWorkbook::sheets(file).empty() ? 0 : 1;
        } catch (const SpreadsheetError&) {
            return 0;
        }
    }();
}

void BM_XlsxHostile_ManyListings(benchmark::State& state) { hostile(state, manyListings()); }
BENCHMARK(BM_XlsxHostile_ManyListings)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_XlsxHostile_ManyEmptyStrings(benchmark::State& state) { hostile(state, manyEmptyStrings()); }
BENCHMARK(BM_XlsxHostile_ManyEmptyStrings)->Unit(benchmark::kMillisecond)->Iterations(1);

// Worksheet parts of `rows` rows of `columns` cells, each naming one of the first ten shared
// strings, as many such parts as asked, listed in the workbook; `aliased` names every part after
// the first through the first one's local header instead of storing it again.
Bytes sharedCellsWorkbook(std::size_t parts, std::size_t rows, std::size_t columns,
                          const std::vector<std::string>& strings, bool aliased) {
    std::string sheet = "<w><sheetData>";
    sheet.reserve(rows * (columns * 21 + 11) + 32);
    for (std::size_t r = 0; r < rows; ++r) {
        sheet += "<row>";
        for (std::size_t c = 0; c < columns; ++c) {
            sheet += "<c t=\"s\"><v>";
            sheet += static_cast<char>('0' + (r + c) % strings.size());
            sheet += "</v></c>";
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></w>";
    std::string list, rels, shared = "<sst>";
    for (std::size_t i = 1; i <= parts; ++i) {
        const std::string n = std::to_string(i);
        list += "<sheet name=\"F" + n + "\" r:id=\"r" + n + "\"/>";
        rels += "<Relationship Id=\"r" + n + "\" Type=\"x/worksheet\" Target=\"w" + n + ".xml\"/>";
    }
    for (const auto& text : strings) shared += "<si><t>" + text + "</t></si>";
    std::vector<std::pair<std::string, std::string>> members = {
        {"xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets>" + list + "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<Relationships>" + rels + "</Relationships>"},
        {"xl/sharedStrings.xml", shared + "</sst>"},
        {"xl/w1.xml", sheet}};
    std::vector<std::pair<std::string, std::size_t>> aliases;
    for (std::size_t i = 2; i <= parts; ++i) {
        const std::string name = "xl/w" + std::to_string(i) + ".xml";
        if (aliased)
            aliases.emplace_back(name, 3);
        else
            members.emplace_back(name, sheet);
    }
    return zip(members, aliases);
}

// Four parts of 12,400 rows by 256 cells (63.7 MiB each), 12.7 million cells in all, every one
// the same 16-character shared string (rows of about a megabyte in the smoke).
const std::size_t hostileRows = bench::upTo(std::size_t{12'400}, bench::smokeBytes / (256 * 21));
const std::vector<std::string> oneString = {"abcdefghijklmnop"};

void BM_XlsxHostile_OneSharedStringEverywhere(benchmark::State& state) {
    static const Bytes file = sharedCellsWorkbook(4, hostileRows, 256, oneString, false);
    hostile(state, file);
}
BENCHMARK(BM_XlsxHostile_OneSharedStringEverywhere)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_XlsxHostile_OneSharedStringEverywhereAliased(benchmark::State& state) {
    static const Bytes file = sharedCellsWorkbook(4, hostileRows, 256, oneString, true);
    hostile(state, file);
}
BENCHMARK(BM_XlsxHostile_OneSharedStringEverywhereAliased)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same with a 10-character string, whose texts stay within the cell-text bytes.
void BM_XlsxHostile_OneShortSharedStringEverywhere(benchmark::State& state) {
    static const Bytes file = sharedCellsWorkbook(4, hostileRows, 256, {"abcdefghij"}, false);
    hostile(state, file);
}
BENCHMARK(BM_XlsxHostile_OneShortSharedStringEverywhere)->Unit(benchmark::kMillisecond)->Iterations(1);

// Four worksheets of one cell each, padded to the largest member by `padding` and `item`: the
// fourth busts the decoded bytes.
Bytes overTheBudget(const std::string& padding, const std::string& item, const std::string& end) {
    const std::string sheet = repeated("<w><row><c><v>1</v></c></row>" + padding, item, end + "</w>");
    std::string list, rels;
    std::vector<std::pair<std::string, std::string>> members;
    for (int i = 1; i <= 4; ++i) {
        const std::string n = std::to_string(i);
        list += "<sheet r:id=\"r" + n + "\"/>";
        rels += "<Relationship Id=\"r" + n + "\" Type=\"x/worksheet\" Target=\"w" + n + ".xml\"/>";
        members.emplace_back("xl/w" + n + ".xml", sheet);
    }
    members.emplace_back("xl/workbook.xml",
                         "<workbook xmlns:r=\"r\"><sheets>" + list + "</sheets></workbook>");
    members.emplace_back("xl/_rels/workbook.xml.rels", "<Relationships>" + rels + "</Relationships>");
    return zip(members);
}

// Padded with empty elements.
void BM_XlsxHostile_MemberOverTheBudget(benchmark::State& state) {
    static const Bytes file = overTheBudget("", "<x/>", "");
    hostile(state, file);
}
BENCHMARK(BM_XlsxHostile_MemberOverTheBudget)->Unit(benchmark::kMillisecond)->Iterations(1);

// Padded with one comment: the parser holds a token whole until it ends.
void BM_XlsxHostile_MemberOverTheBudgetInOneComment(benchmark::State& state) {
    static const Bytes file = overTheBudget("<!--", "x", "-->");
    hostile(state, file);
}
BENCHMARK(BM_XlsxHostile_MemberOverTheBudgetInOneComment)->Unit(benchmark::kMillisecond)->Iterations(1);

// The largest sheet one worksheet part can hold: 50,000 rows of 61 short texts (3.05 million
// cells, 61.6 MiB of XML); it must be read, not refused.
void BM_XlsxLargestSheet(benchmark::State& state) {
    static const Bytes file = sharedCellsWorkbook(
        1, bench::upTo(std::size_t{50'000}, bench::smokeBytes / (61 * 21)), 61,
        {"mot0", "mot1", "mot2", "mot3", "mot4", "mot5", "mot6", "mot7", "mot8", "mot9"}, false);
    hostile(state, file);
}
BENCHMARK(BM_XlsxLargestSheet)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tirelo
