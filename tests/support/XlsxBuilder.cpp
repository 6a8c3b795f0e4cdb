/*
 * Collects sheets, shared strings, styles and workbook flags, and lays them out as package parts
 * only when zip() or build() runs. The setters store what they are given and return the builder,
 * so calls can be chained. The order of the sheets matters: the same position gives the number
 * used in the workbook, the relationships and the member names. Overrides are kept apart and
 * applied by exact member name at the end. Names and texts go into the XML unescaped, so the
 * caller must escape characters such as & and <.
 */
#include "tests/support/XlsxBuilder.h"

namespace tirelo::test {

namespace {

constexpr const char* mainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* relNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Letters count from 1 with no zero digit, hence the n - 1 at each step. Index 0 gives A and 25
// gives Z; for 27, n is 28, which gives B, then n is 1, which puts A in front: AB.
std::string columnName(int index) {
    std::string name;
    for (int n = index + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

}  // namespace

XlsxBuilder& XlsxBuilder::sheet(std::string name, std::string sheetData) {
    return rawSheet(std::move(name),
                    std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") + mainNs +
                        "\"><sheetData>" + sheetData + "</sheetData></worksheet>");
}

XlsxBuilder& XlsxBuilder::rawSheet(std::string name, std::string xml) {
    sheets_.push_back({std::move(name), std::move(xml), false});
    return *this;
}

XlsxBuilder& XlsxBuilder::chartSheet(std::string name) {
    // Chart sheets share the numbering of worksheets: one added after a single worksheet becomes
    // chartsheets/sheet2.xml.
    sheets_.push_back({std::move(name), std::string("<chartsheet xmlns=\"") + mainNs + "\"/>", true});
    return *this;
}

XlsxBuilder& XlsxBuilder::sharedStrings(const std::vector<std::string>& items) {
    std::string xml =
        std::string("<sst xmlns=\"") + mainNs + "\" count=\"" + std::to_string(items.size()) + "\">";
    // Without xml:space, a reader may drop leading and trailing spaces.
    for (const auto& item : items) xml += "<si><t xml:space=\"preserve\">" + item + "</t></si>";
    return sharedStringsXml(xml + "</sst>");
}

XlsxBuilder& XlsxBuilder::sharedStringsXml(std::string xml) {
    sharedStrings_ = std::move(xml);
    return *this;
}

XlsxBuilder& XlsxBuilder::stylesXml(std::string xml) {
    styles_ = std::move(xml);
    return *this;
}

XlsxBuilder& XlsxBuilder::cellFormats(
    const std::vector<std::pair<int, std::optional<std::string>>>& formats) {
    std::string numFmts, xfs;
    // The position in `formats` is the index a cell's s attribute refers to, so each pair gets an
    // xf. With (14, none) and (164, "0.0"), style 0 uses 14 and style 1 uses 164, but only 164
    // gets a numFmt, since a built-in id needs no definition.
    for (const auto& [id, code] : formats) {
        if (code) numFmts += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + *code + "\"/>";
        xfs += "<xf numFmtId=\"" + std::to_string(id) + "\" fontId=\"0\" applyNumberFormat=\"1\"/>";
    }
    return stylesXml(std::string("<styleSheet xmlns=\"") + mainNs + "\"><numFmts>" + numFmts +
                     "</numFmts><cellStyleXfs count=\"1\"><xf numFmtId=\"0\"/></cellStyleXfs><cellXfs>" +
                     xfs + "</cellXfs></styleSheet>");
}

XlsxBuilder& XlsxBuilder::date1904(bool on) {
    date1904_ = on;
    return *this;
}

XlsxBuilder& XlsxBuilder::absoluteTargets(bool on) {
    absolute_ = on;
    return *this;
}

XlsxBuilder& XlsxBuilder::member(std::string name, Bytes contents) {
    overrides_[std::move(name)] = std::move(contents);
    return *this;
}

XlsxBuilder& XlsxBuilder::without(std::string name) {
    // An empty optional means the member is left out, unlike empty Bytes, which still write a
    // member of no length. For one name, the last call to member() or without() wins.
    overrides_[std::move(name)] = std::nullopt;
    return *this;
}

std::string XlsxBuilder::workbookXml() const {
    std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"") + mainNs +
                      "\" xmlns:r=\"" + relNs + "\"><workbookPr" + (date1904_ ? " date1904=\"1\"" : "") +
                      "/><sheets>";
    for (std::size_t i = 0; i < sheets_.size(); ++i)
        xml += "<sheet name=\"" + sheets_[i].name + "\" sheetId=\"" + std::to_string(i + 1) +
               "\" r:id=\"rId" + std::to_string(i + 1) + "\"/>";
    return xml + "</sheets></workbook>";
}

std::string XlsxBuilder::relationshipsXml() const {
    // Relative targets are resolved from the folder of the workbook part, xl/, so both forms lead
    // to the same member.
    const std::string base = absolute_ ? "/xl/" : "";
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (std::size_t i = 0; i < sheets_.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        const bool chart = sheets_[i].chart;
        xml += "<Relationship Id=\"rId" + n + "\" Type=\"" + relNs + (chart ? "/chartsheet" : "/worksheet") +
               "\" Target=\"" + base + (chart ? "chartsheets/sheet" : "worksheets/sheet") + n + ".xml\"/>";
    }
    // These two relationships depend on the setters alone: without("xl/styles.xml") drops the
    // member but keeps its relationship, and a part added through member() gets none. The ids end
    // in a letter, so they cannot clash with the numbered ones of the sheets.
    if (sharedStrings_)
        xml += "<Relationship Id=\"rIdS\" Type=\"" + std::string(relNs) + "/sharedStrings\" Target=\"" +
               base + "sharedStrings.xml\"/>";
    if (styles_)
        xml += "<Relationship Id=\"rIdT\" Type=\"" + std::string(relNs) + "/styles\" Target=\"" + base +
               "styles.xml\"/>";
    return xml + "</Relationships>";
}

ZipWriter XlsxBuilder::zip() const {
    std::vector<std::pair<std::string, Bytes>> parts;
    parts.emplace_back("xl/workbook.xml", bytesOf(workbookXml()));
    parts.emplace_back("xl/_rels/workbook.xml.rels", bytesOf(relationshipsXml()));
    if (sharedStrings_) parts.emplace_back("xl/sharedStrings.xml", bytesOf(*sharedStrings_));
    if (styles_) parts.emplace_back("xl/styles.xml", bytesOf(*styles_));
    for (std::size_t i = 0; i < sheets_.size(); ++i)
        parts.emplace_back(std::string(sheets_[i].chart ? "xl/chartsheets/sheet" : "xl/worksheets/sheet") +
                               std::to_string(i + 1) + ".xml",
                           bytesOf(sheets_[i].xml));

    ZipWriter zip;
    for (auto& [name, bytes] : parts) {
        // A replacement takes the place of the generated part in the archive order; an empty
        // optional matches neither branch that adds, so the part is skipped.
        const auto replaced = overrides_.find(name);
        if (replaced == overrides_.end())
            zip.add(name, std::move(bytes));
        else if (replaced->second)
            zip.add(name, *replaced->second);
    }
    // What is left are overrides that match no generated part. They come last, in the map's name
    // order. The names in `parts` can still be compared, as only the bytes were moved out.
    for (const auto& [name, bytes] : overrides_) {
        bool known = false;
        for (const auto& part : parts) known = known || part.first == name;
        if (!known && bytes) zip.add(name, *bytes);
    }
    return zip;
}

Bytes XlsxBuilder::build() const { return zip().build(); }

std::string XlsxBuilder::inlineRow(int number, const std::vector<std::string>& texts) {
    const std::string n = std::to_string(number);
    std::string xml = "<row r=\"" + n + "\">";
    for (std::size_t c = 0; c < texts.size(); ++c)
        xml += "<c r=\"" + columnName(static_cast<int>(c)) + n + "\" t=\"inlineStr\"><is><t>" + texts[c] +
               "</t></is></c>";
    return xml + "</row>";
}

}  // namespace tirelo::test
