// The web link gate and the text shapes. A link the gate lets through is plain printable ASCII,
// keeps an allowed scheme and its host, and passes the gate again unchanged; the shapes keep
// their own promises on any text.
#include <algorithm>

#include "TireloCore/text/Text.h"
#include "TireloCore/text/TextShape.h"
#include "TireloCore/text/WebLink.h"
#include "fuzz/FuzzSupport.h"

using namespace tirelo;

namespace {

bool printableAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

void checkLink(std::string_view text) {
    const auto link = WebLink::url(text);
    if (!link) return;
    FUZZ_CHECK(printableAscii(link->text));
    FUZZ_CHECK(printableAscii(link->host) && !link->host.empty());
    FUZZ_CHECK(WebLink::allowedSchemes().contains(lowered(link->scheme)));
    FUZZ_CHECK(link->text.starts_with(link->scheme + "://"));
    FUZZ_CHECK(link->text.find(link->host) != std::string::npos);
    FUZZ_CHECK(WebLink::url(link->text) == link);
}

// The shapes judge the trimmed text.
void checkShapes(std::string_view text) {
    const std::string trimmed = text::trimmed(text);
    if (TextShape::looksLikeEmail(text)) {
        FUZZ_CHECK(std::count(trimmed.begin(), trimmed.end(), '@') == 1);
        FUZZ_CHECK(!text::containsWhiteSpace(trimmed));
    }
    if (TextShape::looksLikeURL(text)) FUZZ_CHECK(!text::containsWhiteSpace(trimmed));
    if (auto labels = TextShape::domainLabels(text)) {
        FUZZ_CHECK(labels->size() >= 2);
        for (const auto& label : *labels) {
            FUZZ_CHECK(!label.empty());
            FUZZ_CHECK(std::all_of(label.begin(), label.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            }));
        }
    }
    if (auto host = TextShape::host(text)) {
        FUZZ_CHECK(!host->empty());
        FUZZ_CHECK(lowered(*host) == *host);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::textOf(data, size);
    checkLink(text);
    checkShapes(text);
    return 0;
}
