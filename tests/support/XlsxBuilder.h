#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TireloCore/base/Bytes.h"
#include "tests/support/ZipWriter.h"

namespace tirelo::test {

// A workbook package written as literal XML, so that each odd case is made inside the test.
// Sheets are numbered from 1 in the order added: relationship rId<n>, member
// xl/worksheets/sheet<n>.xml (or chartsheets/ for a chart sheet).
class XlsxBuilder {
public:
    // A worksheet from the inside of its sheetData element.
    XlsxBuilder& sheet(std::string name, std::string sheetData);
    // A worksheet whose whole part is `xml`.
    XlsxBuilder& rawSheet(std::string name, std::string xml);
    XlsxBuilder& chartSheet(std::string name);

    // Plain shared-string items (written as <si><t>text</t></si>, the text as given).
    XlsxBuilder& sharedStrings(const std::vector<std::string>& items);
    // The whole shared-strings part, or its style sheet.
    XlsxBuilder& sharedStringsXml(std::string xml);
    XlsxBuilder& stylesXml(std::string xml);
    // A style sheet of these cellXfs, as (numFmtId, custom code or none) pairs.
    XlsxBuilder& cellFormats(const std::vector<std::pair<int, std::optional<std::string>>>& formats);

    XlsxBuilder& date1904(bool on = true);
    // Relationship targets as absolute paths ("/xl/worksheets/sheet1.xml").
    XlsxBuilder& absoluteTargets(bool on = true);

    // Replaces (or adds) a member as it is, or leaves one out, after everything else is laid out.
    XlsxBuilder& member(std::string name, Bytes contents);
    XlsxBuilder& without(std::string name);

    std::string workbookXml() const;
    std::string relationshipsXml() const;
    ZipWriter zip() const;
    Bytes build() const;

    // One row of inline-string cells from column A: <row r="n"><c r="A<n>" t="inlineStr">...
    static std::string inlineRow(int number, const std::vector<std::string>& texts);

private:
    struct Sheet {
        std::string name;
        std::string xml;
        bool chart = false;
    };
    std::vector<Sheet> sheets_;
    std::optional<std::string> sharedStrings_, styles_;
    bool date1904_ = false, absolute_ = false;
    std::map<std::string, std::optional<Bytes>> overrides_;
};

}  // namespace tirelo::test
