// The sealed box. The first byte picks what the rest is: a box to open (nothing but
// corruptedData may come of bytes no one sealed), or a plaintext to seal, open, tamper with and
// read as each sealed record.
#include "TireloCore/crypto/ContentCipher.h"
#include "TireloCore/crypto/VaultHeader.h"
#include "TireloCore/legacy/Line.h"
#include "TireloCore/model/Attachment.h"
#include "TireloCore/model/Entry.h"
#include "fuzz/FuzzSupport.h"

using namespace tirelo;

namespace {

template <class Operation>
bool corrupted(Operation&& operation) {
    try {
        operation();
    } catch (const TireloError& error) {
        FUZZ_CHECK(error == TireloError::corruptedData);
        return true;
    }
    return false;
}

void openForeign(std::span<const std::uint8_t> box) {
    const auto& key = fuzz::fuzzKey();
    FUZZ_CHECK(corrupted([&] { (void)ContentCipher::open(box, key); }));
    FUZZ_CHECK(corrupted([&] { (void)ContentCipher::openInPlace(Bytes(box.begin(), box.end()), key); }));
    FUZZ_CHECK(corrupted([&] { (void)ContentCipher::openJson(box, key); }));
}

template <class Record>
void readAs(const Bytes& box) {
    try {
        (void)ContentCipher::openAs<Record>(box, fuzz::fuzzKey());
    } catch (const TireloError& error) {
        FUZZ_CHECK(error == TireloError::corruptedData);
    }
}

void sealAndOpen(std::span<const std::uint8_t> plaintext, std::uint8_t where) {
    const auto& key = fuzz::fuzzKey();
    fuzz::FixedRandom random;
    const Bytes box = ContentCipher::sealData(plaintext, key, random);
    FUZZ_CHECK(box.size() == plaintext.size() + ContentCipher::overhead);
    FUZZ_CHECK(ContentCipher::open(box, key) == SecureBytes(plaintext));

    Bytes roomy(plaintext.begin(), plaintext.end());
    roomy.reserve(roomy.size() + ContentCipher::overhead);
    Bytes inPlace = ContentCipher::sealInPlace(std::move(roomy), key, random);
    FUZZ_CHECK(ContentCipher::openInPlace(std::move(inPlace), key) == SecureBytes(plaintext));

    // One bit changed anywhere and the box no longer opens.
    Bytes tampered = box;
    tampered[(where * 7919u) % tampered.size()] ^= static_cast<std::uint8_t>(1u << (where % 8));
    openForeign(tampered);

    // The plaintext read as each sealed record: either the record or corruptedData.
    try {
        (void)ContentCipher::openString(box, key);
    } catch (const TireloError& error) {
        FUZZ_CHECK(error == TireloError::corruptedData);
    }
    readAs<EntryPayload>(box);
    readAs<LinePayload>(box);
    readAs<AttachmentHeader>(box);
    readAs<VaultEnvelope>(box);

    // A JSON value seals as its compact text.
    try {
        const json::Json value = json::parse(plaintext);
        FUZZ_CHECK(ContentCipher::openJson(ContentCipher::seal(value, key, random), key) == value);
    } catch (const json::DecodeError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        openForeign(rest);
    } else {
        sealAndOpen(rest, data[0]);
    }
    return 0;
}
