// Base64: decoding accepts only the strict padded standard form, so whatever decodes encodes
// back to the very same text; and every byte string survives encoding.
#include "TireloCore/base/Base64.h"
#include "fuzz/FuzzSupport.h"

using namespace tirelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::textOf(data, size);
    if (auto decoded = base64::decode(text)) {
        FUZZ_CHECK(base64::encode(*decoded) == text);
    }
    const std::string encoded = base64::encode(std::span(data, size));
    FUZZ_CHECK(encoded.size() % 4 == 0);
    auto back = base64::decode(encoded);
    FUZZ_CHECK(back && *back == Bytes(data, data + size));
    return 0;
}
