// The JSON reader: any bytes either parse or give DecodeError; what parses dumps and reads back
// as the same value. The pull reader passes and refuses the same bytes, and its tree is the parse's.
#include "TireloCore/base/Json.h"
#include "TireloCore/base/JsonReader.h"
#include "fuzz/FuzzSupport.h"

using namespace tirelo;

namespace {

bool pulls(std::span<const std::uint8_t> bytes, bool asTree, json::Json& tree) {
    try {
        json::Reader reader(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (asTree)
            tree = reader.readTree();
        else
            reader.skip();
        reader.finish();
        return true;
    } catch (const json::DecodeError&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    json::Json value;
    bool parsed = true;
    try {
        value = json::parse(std::span(data, size));
    } catch (const json::DecodeError&) {
        parsed = false;
    }
    json::Json pulled;
    FUZZ_CHECK(pulls(std::span(data, size), false, pulled) == parsed);
    FUZZ_CHECK(pulls(std::span(data, size), true, pulled) == parsed);
    if (!parsed) return 0;
    FUZZ_CHECK(pulled == value);
    std::string text = json::dump(value);
    json::Json again = json::parse(text);
    FUZZ_CHECK(again == value);
    FUZZ_CHECK(json::dump(again) == text);
    return 0;
}
