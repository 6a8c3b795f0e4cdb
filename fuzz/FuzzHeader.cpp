// The vault header and its envelopes, as the store and an archive hold them: the header either
// decodes or gives DecodeError, re-encodes to the same header, and its envelopes open under the
// seed vault's password or fail with the envelope's own errors.
#include "TireloCore/crypto/Envelope.h"
#include "TireloCore/crypto/KeyDerivation.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/crypto/VaultHeader.h"
#include "fuzz/FuzzSupport.h"

using namespace tirelo;

namespace {

void open(const VaultEnvelope& envelope) {
    // Within the limits, a derivation may cost a gigabyte: only the cheapest ones are tried.
    if (envelope.opsLimit > 2 || envelope.memLimit > 65536) return;
    try {
        SymmetricKey key = Envelope::open(envelope, fuzz::fuzzPassword);
        FUZZ_CHECK(key.bytes().size() == SymmetricKey::size);
    } catch (const TireloError& error) {
        FUZZ_CHECK(error == TireloError::wrongPassword || error == TireloError::derivationFailed);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VaultHeader header;
    try {
        header = VaultHeader::decode(std::span(data, size));
    } catch (const json::DecodeError&) {
        return 0;
    }
    const std::string text = header.encode();
    const VaultHeader again =
        VaultHeader::decode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    FUZZ_CHECK(again == header);
    FUZZ_CHECK(again.encode() == text);
    open(header.envelope);
    if (header.recoveryEnvelope) open(*header.recoveryEnvelope);
    return 0;
}
