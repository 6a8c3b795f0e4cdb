// The JSON reader: any bytes either parse or give DecodeError; what parses dumps and reads back
// as the same value.
#include "TireloCore/base/Json.h"
#include "fuzz/FuzzSupport.h"

using namespace tirelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    json::Json value;
    try {
        value = json::parse(std::span(data, size));
    } catch (const json::DecodeError&) {
        return 0;
    }
    std::string text = json::dump(value);
    json::Json again = json::parse(text);
    FUZZ_CHECK(again == value);
    FUZZ_CHECK(json::dump(again) == text);
    return 0;
}
