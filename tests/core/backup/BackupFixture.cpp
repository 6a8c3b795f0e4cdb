/*
 * Supplies the vault contents that the backup tests share. The fixed store and the fixed document
 * describe the same records, one as stored values and one as exported JSON, so a change to either
 * needs the matching change in the other. The remaining helpers fill a store with arbitrary
 * records, alter a document through its parsed form, and imitate a store whose listing and
 * contents disagree.
 */
#include "tests/core/backup/BackupFixture.h"

#include <algorithm>

#include "TireloCore/base/Base64.h"

namespace tirelo::test {

namespace {
// Dereferences the parse result without a test, so the text must be a well-formed UUID.
Uuid id(const char* text) { return *Uuid::parse(text); }
}  // namespace

std::shared_ptr<InMemoryVaultStore> goldenStore() {
    auto store = std::make_shared<InMemoryVaultStore>();
    Bytes salt(16), recoverySalt(16);
    // The salts hold 0 to 15 and 16 to 31, so that exchanging the two envelopes would change the
    // document.
    for (int i = 0; i < 16; ++i) {
        salt[i] = static_cast<std::uint8_t>(i);
        recoverySalt[i] = static_cast<std::uint8_t>(16 + i);
    }
    VaultHeader header;
    header.version = 7;
    // FB FF FB encodes to "+//7" in Base64, and the document writes each solidus as "\/", giving
    // "+\/\/7". These bytes therefore test the escaping as well as the encoding.
    header.envelope = VaultEnvelope{salt, 1, 8192, Bytes{0xFB, 0xFF, 0xFB, 0xFF, 0xFB, 0xFF}};
    header.recoveryEnvelope = VaultEnvelope{recoverySalt, 20, 1073741824, Bytes{0xFF, 0xFE, 0xFD}};
    store->saveHeader(header);
    // The dates are createdAt, updatedAt and orderedAt, in that order. This line is saved first
    // but comes second in the document, which sorts by identifier. The next one is given in lower
    // case and exported in upper case.
    store->saveLine(StoredLine{id("6F9619FF-8B86-D011-B42D-00C04FC964FF"), bytesOf("w1"), Bytes{},
                               Date(788918400), Date(788918400), Date(1e-05)});
    store->saveLine(StoredLine{id("0a1b2c3d-4e5f-6789-abcd-ef0123456789"), bytesOf("w2"),
                               Bytes{0xFB, 0xEF, 0xFF}, Date(0), Date(-86400.5), Date(788918400.125)});
    store->saveFamily(StoredFamily{id("C0FFEE00-0000-4000-8000-000000000001"), bytesOf("nom?")});
    store->saveAttachment(StoredAttachment{id("11111111-2222-4333-8444-555555555555"), bytesOf("hdr"),
                                           Bytes{0xFB, 0xFF, 0xFE}, Date(31.5)});
    return store;
}

// Members stand in alphabetical order in each object, with no white space between them. The
// header's extern declaration gives this constant external linkage; a namespace-level const would
// otherwise be private to this source.
const std::string goldenDocument =
    R"({"attachments":[{"contentCiphertext":"+\/\/+","createdAt":31.5,"headerCiphertext":"aGRy",)"
    R"("id":"11111111-2222-4333-8444-555555555555"}],"families":[{"id":"C0FFEE00-0000-4000-8000-000000000001",)"
    R"("nameCiphertext":"bm9tPw=="}],"format":"tirelo-backup","header":{"envelope":{"memLimit":8192,)"
    R"("opsLimit":1,"salt":"AAECAwQFBgcICQoLDA0ODw==","wrappedKey":"+\/\/7\/\/v\/"},"recoveryEnvelope":)"
    R"({"memLimit":1073741824,"opsLimit":20,"salt":"EBESExQVFhcYGRobHB0eHw==","wrappedKey":"\/\/79"},)"
    R"("version":7},"lines":[{"createdAt":0,"id":"0A1B2C3D-4E5F-6789-ABCD-EF0123456789",)"
    R"("orderedAt":788918400.125,"payloadCiphertext":"++\/\/","updatedAt":-86400.5,"witnessCiphertext":"dzI="},)"
    R"({"createdAt":788918400,"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","orderedAt":1e-05,)"
    R"("payloadCiphertext":"","updatedAt":788918400,"witnessCiphertext":"dzE="}],"version":7})";

// Identifiers are random, so two fills never give a text that can be fixed in advance: tests
// compare with an export of the same store. The attachments are dated 720000001 and 720000002.
void fillVault(VaultStore& store, std::int64_t version) {
    store.saveHeader(someHeader(version, true));
    for (std::uint8_t seed = 1; seed <= 3; ++seed) store.saveLine(someLine(Uuid::random(), seed));
    for (std::uint8_t seed = 1; seed <= 2; ++seed) store.saveFamily(someFamily(Uuid::random(), seed));
    for (std::uint8_t seed = 1; seed <= 2; ++seed) {
        store.saveAttachment(someAttachment(Uuid::random(), seed, Date(720000000 + seed), 300));
    }
}

// The changed value is not checked here, so a test can remove members or give them a wrong type
// and still get a document to read.
Bytes edited(const Bytes& document, const std::function<void(json::Json&)>& change) {
    json::Json value = json::parse(document);
    change(value);
    Bytes out;
    json::appendSorted(out, value);
    return out;
}

// The listing still forwards to the inner store, so a lost attachment is listed while its content
// is nullopt.
std::optional<Bytes> ContentLosingStore::loadAttachmentContent(const Uuid& id) {
    if (std::find(lost.begin(), lost.end(), id) != lost.end()) return std::nullopt;
    return inner.loadAttachmentContent(id);
}

}  // namespace tirelo::test
