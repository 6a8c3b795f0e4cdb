// The free-text form of an entry: any text reads as exactly the four fields, which write back
// as text and preview without fault, the password always masked.
#include "Tirelo/session/TexteLibreDeFiche.h"
#include "TireloCore/base/Bytes.h"
#include "fuzz/FuzzSupport.h"

using namespace tirelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const EntryFields fields = TexteLibreDeFiche::analyser(fuzz::textOf(data, size));
    FUZZ_CHECK(fields.size() == 4 && !fields.contains(EntryField::subject));
    const std::string written = TexteLibreDeFiche::texte(fields);
    (void)TexteLibreDeFiche::analyser(written);
    for (const auto& row : TexteLibreDeFiche::champsCompris(fields)) {
        FUZZ_CHECK(row.champ != EntryField::subject);
        if (row.champ == EntryField::password) FUZZ_CHECK(row.texte == secretMask);
    }
    // Previews of a value as it was typed, not only as the parser left it.
    EntryFields typed{{EntryField::comment, std::string(fuzz::textOf(data, size))}};
    (void)TexteLibreDeFiche::apercu(EntryField::comment, typed);
    return 0;
}
