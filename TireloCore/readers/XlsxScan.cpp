#include "TireloCore/readers/XlsxScan.h"

#include <expat.h>

#include <algorithm>
#include <memory>

namespace tirelo {

namespace {

std::string_view localName(const char* name) {
    std::string_view whole(name);
    const auto colon = whole.rfind(':');
    return colon == std::string_view::npos ? whole : whole.substr(colon + 1);
}

}  // namespace

std::optional<std::string_view> XmlAttributes::exact(std::string_view name) const {
    if (name.empty()) return std::nullopt;
    for (auto p = pairs_; p && p[0]; p += 2)
        if (p[0][0] == name[0] && name == p[0]) return std::string_view(p[1]);
    return std::nullopt;
}

struct XMLScan::Run {
    XMLScan* scan;
    XML_Parser parser;
    int depth = 0;
    bool inCdata = false;
    std::optional<SpreadsheetError::Code> failure;
};

void XMLScan::stop(SpreadsheetError::Code code) {
    if (!run_ || run_->failure) return;
    run_->failure = code;
    XML_StopParser(run_->parser, XML_FALSE);
}

void XMLScan::parse(std::span<const std::uint8_t> part) {
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                        XML_ParserFree);
    if (!parser) throw SpreadsheetError(SpreadsheetError::Code::tooLarge);
    XML_Parser p = parser.get();
    // No parameter entities and no external entity handler: nothing outside the part is read.
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);

    Run run{this, p, 0, false, std::nullopt};
    run_ = &run;
    struct Detach {
        XMLScan* scan;
        ~Detach() { scan->run_ = nullptr; }
    } detach{this};
    XML_SetUserData(p, &run);
    XML_SetElementHandler(
        p,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            auto& r = *static_cast<Run*>(data);
            if (++r.depth > maxDepth) return r.scan->stop(SpreadsheetError::Code::tooLarge);
            r.scan->debut(localName(name), XmlAttributes(attributes));
        },
        [](void* data, const XML_Char* name) {
            auto& r = *static_cast<Run*>(data);
            --r.depth;
            r.scan->fin(localName(name));
        });
    XML_SetCharacterDataHandler(p, [](void* data, const XML_Char* text, int length) {
        auto& r = *static_cast<Run*>(data);
        if (!r.inCdata) r.scan->texte(std::string_view(text, static_cast<std::size_t>(length)));
    });
    XML_SetCdataSectionHandler(
        p, [](void* data) { static_cast<Run*>(data)->inCdata = true; },
        [](void* data) { static_cast<Run*>(data)->inCdata = false; });
    // The byte search for declarations misses other encodings; the parser sees them all.
    XML_SetStartDoctypeDeclHandler(p, [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        static_cast<Run*>(data)->scan->stop(SpreadsheetError::Code::unreadable);
    });
    XML_SetEntityDeclHandler(p, [](void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*) {
        static_cast<Run*>(data)->scan->stop(SpreadsheetError::Code::unreadable);
    });

    // Fed in pieces because the parser counts a buffer's length in an int.
    constexpr std::size_t piece = 1 << 24;
    XML_Status status = XML_STATUS_OK;
    std::size_t offset = 0;
    do {
        const std::size_t length = std::min(piece, part.size() - offset);
        const bool last = offset + length == part.size();
        status = XML_Parse(p, reinterpret_cast<const char*>(part.data() + offset), static_cast<int>(length),
                           last ? XML_TRUE : XML_FALSE);
        offset += length;
    } while (status == XML_STATUS_OK && offset < part.size());
    if (run.failure) throw SpreadsheetError(*run.failure);
    if (status != XML_STATUS_OK) throw SpreadsheetError(SpreadsheetError::Code::unreadable);
}

}  // namespace tirelo
