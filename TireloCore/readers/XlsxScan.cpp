#include "TireloCore/readers/XlsxScan.h"

#include <expat.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "TireloCore/base/Bytes.h"

namespace tirelo {

namespace {

// The parser's buffers hold the part's text: each block is overwritten before it is freed, or
// before it moves when it grows.
void* parserMalloc(std::size_t size) { return std::malloc(size); }

void parserFree(void* block) {
    if (!block) return;
    wipe(block, malloc_usable_size(block));
    std::free(block);
}

void* parserRealloc(void* block, std::size_t size) {
    if (!block) return std::malloc(size);
    void* moved = std::malloc(size);
    if (!moved) return nullptr;
    std::memcpy(moved, block, std::min(size, malloc_usable_size(block)));
    parserFree(block);
    return moved;
}

const XML_Memory_Handling_Suite wipingMemory = {parserMalloc, parserRealloc, parserFree};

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
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser{nullptr, XML_ParserFree};
    int depth = 0;
    bool inCdata = false;
    bool malformed = false;
    std::optional<SpreadsheetError::Code> failure;
    // The parser scans an unfinished token again from its start at every call: while it holds a
    // long one (a huge comment or text), pieces wait here until they are as long, so that the
    // rescans stay linear in all.
    std::int64_t fed = 0;
    std::int64_t held = 0;
    WipedVector<std::uint8_t> waiting;

    void parse(std::span<const std::uint8_t> bytes) {
        if (!parser) return;
        // Fed in pieces because the parser counts a buffer's length in an int.
        constexpr std::size_t most = 1 << 24;
        for (std::size_t offset = 0; offset < bytes.size() && !failure && !malformed;) {
            const std::size_t length = std::min(most, bytes.size() - offset);
            if (XML_Parse(parser.get(), reinterpret_cast<const char*>(bytes.data() + offset),
                          static_cast<int>(length), XML_FALSE) != XML_STATUS_OK)
                malformed = true;
            offset += length;
            fed += static_cast<std::int64_t>(length);
        }
        const auto at = parser ? XML_GetCurrentByteIndex(parser.get()) : -1;
        held = at < 0 ? 0 : fed - at;
    }
};

XMLScan::XMLScan() = default;
XMLScan::~XMLScan() = default;

void XMLScan::stop(SpreadsheetError::Code code) {
    if (!run_ || run_->failure) return;
    run_->failure = code;
    XML_StopParser(run_->parser.get(), XML_FALSE);
}

void XMLScan::start() {
    run_ = std::make_unique<Run>();
    run_->scan = this;
    run_->parser.reset(XML_ParserCreate_MM(nullptr, &wipingMemory, nullptr));
    XML_Parser p = run_->parser.get();
    if (!p) {
        run_->failure = SpreadsheetError::Code::tooLarge;
        return;
    }
    // No parameter entities and no external entity handler: nothing outside the part is read.
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetUserData(p, run_.get());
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
}

void XMLScan::feed(std::span<const std::uint8_t> piece) {
    if (!run_) start();
    Run& run = *run_;
    if (run.failure || run.malformed) return;
    if (static_cast<std::int64_t>(run.waiting.size() + piece.size()) < run.held) {
        run.waiting.insert(run.waiting.end(), piece.begin(), piece.end());
        return;
    }
    if (run.waiting.empty()) return run.parse(piece);
    run.waiting.insert(run.waiting.end(), piece.begin(), piece.end());
    run.parse(run.waiting);
    run.waiting.clear();
}

void XMLScan::finish() {
    if (!run_) start();
    struct Reset {  // the next pass starts afresh
        std::unique_ptr<Run>& run;
        ~Reset() { run.reset(); }
    } reset{run_};
    if (!run_->waiting.empty() && !run_->failure && !run_->malformed) run_->parse(run_->waiting);
    if (!run_->failure && !run_->malformed && XML_Parse(run_->parser.get(), "", 0, XML_TRUE) != XML_STATUS_OK)
        run_->malformed = true;
    if (run_->failure) throw SpreadsheetError(*run_->failure);
    if (run_->malformed) throw SpreadsheetError(SpreadsheetError::Code::unreadable);
}

void XMLScan::parse(std::span<const std::uint8_t> part) {
    run_.reset();
    feed(part);
    finish();
}

}  // namespace tirelo
