/*
 * Checks the sealed box: a 12-byte nonce, the AES-256-GCM ciphertext, then a 16-byte tag, 28 bytes
 * more than the plaintext. Known answers fix that layout, and the in-place operations are then
 * held to the same bytes as the copying ones. Scripted random sources supply a known nonce where
 * the box must be predictable, and failing ones show what happens without a nonce. Sealing errors
 * keep their own type, while a box that cannot be opened, or opens to the wrong content, gives
 * corruptedData.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "TireloCore/base/Uuid.h"
#include "TireloCore/crypto/ContentCipher.h"
#include "TireloCore/crypto/VaultHeader.h"
#include "tests/support/Expect.h"
#include "tests/support/Random.h"
#include "tests/support/Tamper.h"

namespace tirelo {
namespace {

using test::randomKey;

// Reads two digits at a time, so "530f" gives 0x53 and 0x0F. An odd last digit is dropped, so the
// text needs an even length.
Bytes fromHex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// Requires exactly 32 bytes: any other size gives an empty optional, which must not be
// dereferenced.
SymmetricKey keyOf(const Bytes& bytes) { return *SymmetricKey::fromBytes(bytes); }

TEST(ContentCipher, BoxIsNonceThenAesGcmCiphertextThenTag) {
    // Known answers of AES-256-GCM with no associated data.
    struct Case {
        Bytes key, nonce, plaintext;
        std::string_view ciphertextAndTag;
    };
    Bytes counting(32), nonce(12);
    for (int i = 0; i < 32; ++i) counting[i] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 12; ++i) nonce[i] = static_cast<std::uint8_t>(100 + i);
    // The third plaintext is 11 bytes with its quotes, as é takes two, so its answer has 11 + 16 =
    // 27 bytes. The empty plaintext leaves the tag alone.
    const std::vector<Case> cases = {
        {Bytes(32), Bytes(12), {}, "530f8afbc74536b9a963b4f1c4cb738b"},
        {Bytes(32), Bytes(12), Bytes(16), "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
        {counting, nonce, bytesOf("\"Tirelo \xC3\xA9\""),
         "6a4fb7141c8539befdcb7d5415df8435bf1f5e54106adc099b1f30"},
    };
    for (const auto& c : cases) {
        // The scripted nonce makes the whole box predictable; with a random one only its length
        // could be compared.
        test::ScriptedRandomSource random(c.nonce);
        Bytes box = ContentCipher::sealData(c.plaintext, keyOf(c.key), random);
        Bytes expected = c.nonce;
        Bytes rest = fromHex(c.ciphertextAndTag);
        expected.insert(expected.end(), rest.begin(), rest.end());
        EXPECT_EQ(box, expected);
        EXPECT_EQ(ContentCipher::open(box, keyOf(c.key)), SecureBytes(c.plaintext));
        EXPECT_EQ(ContentCipher::openInPlace(Bytes(box), keyOf(c.key)), SecureBytes(c.plaintext));
        Bytes roomy = c.plaintext;
        // Reserving the overhead gives sealInPlace room to add the nonce and the tag within the
        // same buffer.
        roomy.reserve(roomy.size() + ContentCipher::overhead);
        test::ScriptedRandomSource again(c.nonce);
        EXPECT_EQ(ContentCipher::sealInPlace(std::move(roomy), keyOf(c.key), again), expected);
    }
    // A JSON string is sealed as its bare JSON text.
    test::ScriptedRandomSource random(nonce);
    Bytes box = ContentCipher::seal(json::Json("Tirelo \xC3\xA9"), keyOf(counting), random);
    // The first 12 bytes are the nonce. The rest equals the answer for the quoted text, so seal
    // adds no framing of its own around the JSON.
    EXPECT_EQ(Bytes(box.begin() + 12, box.end()), fromHex(cases[2].ciphertextAndTag));
}

TEST(ContentCipher, RoundTripsEveryLengthWith28BytesOfOverhead) {
    const auto key = randomKey();
    // Lengths around the 16-byte AES block, and one byte past 64 KiB.
    for (std::size_t length : {0, 1, 15, 16, 17, 1000, 65537}) {
        Bytes data(length);
        for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
        Bytes box = ContentCipher::sealData(data, key);
        EXPECT_EQ(box.size(), length + ContentCipher::overhead);
        EXPECT_EQ(ContentCipher::open(box, key), SecureBytes(data)) << length;
        // This comes last because the box is moved in and cannot be used afterwards.
        EXPECT_EQ(ContentCipher::openInPlace(std::move(box), key), SecureBytes(data)) << length;
    }
}

// In place, the work goes in 64 KiB pieces: lengths on both sides of a piece and of the nonce.
TEST(ContentCipher, InPlaceBoxesAreTheSameBoxes) {
    const auto key = randomKey();
    const std::size_t piece = 64 * 1024;
    // With the 12 bytes of the nonce, a plaintext of piece - 12 fills exactly one piece: 65,524 +
    // 12 = 65,536. Lengths 11 to 13 do the same around the nonce itself, where shifting the bytes
    // makes source and target overlap.
    for (std::size_t length :
         {std::size_t{0}, std::size_t{1}, std::size_t{11}, std::size_t{12}, std::size_t{13}, piece - 13,
          piece - 12, piece - 1, piece, piece + 1, piece + 12, 3 * piece + 5}) {
        for (bool roomy : {true, false}) {
            SCOPED_TRACE(std::to_string(length) + (roomy ? " with room" : " without room"));
            Bytes data(length);
            // i * 7 alone repeats every 256 bytes, so swapped 64 KiB pieces would look the same. i
            // / 251 grows by 261 or 262 over a piece, which shifts the byte by 5 or 6 and makes
            // such a swap visible.
            for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
            Bytes nonce(12, static_cast<std::uint8_t>(length));
            test::ScriptedRandomSource first(nonce), second(nonce);
            const Bytes expected = ContentCipher::sealData(data, key, first);

            Bytes buffer = data;
            if (roomy) buffer.reserve(length + ContentCipher::overhead);
            // The address is taken after reserve, which may move the buffer, and before the vector
            // is moved away.
            const std::uint8_t* place = buffer.data();
            Bytes box = ContentCipher::sealInPlace(std::move(buffer), key, second);
            EXPECT_EQ(box, expected);
            // Without reserved room the box may have to move to a larger buffer, so its address is
            // checked only when there was room.
            if (roomy && length > 0) {
                EXPECT_EQ(box.data(), place);
            }

            const std::uint8_t* boxPlace = box.data();
            SecureBytes plaintext = ContentCipher::openInPlace(std::move(box), key);
            EXPECT_EQ(plaintext, SecureBytes(data));
            if (length > 0) {
                // The plaintext starts where the nonce stood: opening shifts the bytes to the
                // front and hands over the same memory.
                EXPECT_EQ(plaintext.data(), boxPlace);
            }
        }
    }
    // A box that fails in its last piece gives nothing.
    Bytes large = ContentCipher::sealData(Bytes(2 * piece + 3, 0x41), key);
    // The tag is the last 16 bytes, so this flips the fourth byte from the end of the ciphertext.
    // GCM can judge the tag only after all the data, when earlier pieces are already decrypted,
    // and those must not reach the caller.
    EXPECT_THROW_EQ(ContentCipher::openInPlace(test::flipByte(large, large.size() - 20), key),
                    TireloError::corruptedData);
    test::FailingRandomSource noNonce;
    Bytes roomy(10);
    roomy.reserve(64);
    EXPECT_THROW(ContentCipher::sealInPlace(std::move(roomy), key, noNonce), CipherError);
}

TEST(ContentCipher, SealingTwiceGivesTwoBoxesThatBothOpen) {
    const auto key = randomKey();
    const json::Json value = {{"login", "léa"}, {"n", 3}};
    Bytes a = ContentCipher::seal(value, key);
    Bytes b = ContentCipher::seal(value, key);
    EXPECT_NE(a, b);
    // The nonces must differ, since repeating one under the same key breaks AES-GCM.
    EXPECT_NE(Bytes(a.begin(), a.begin() + 12), Bytes(b.begin(), b.begin() + 12));
    EXPECT_EQ(ContentCipher::openJson(a, key), value);
    EXPECT_EQ(ContentCipher::openJson(b, key), value);
}

TEST(ContentCipher, StringsOpenAsTheirText) {
    const auto key = randomKey();
    const Uuid id = Uuid::random();
    Bytes witness = ContentCipher::seal(json::Json(id.uuidString()), key);
    // 36 characters, 2 quotes and 28 bytes of overhead make 66.
    EXPECT_EQ(witness.size(), 66u);
    SecureBytes plaintext = ContentCipher::open(witness, key);
    EXPECT_EQ(plaintext.view(), "\"" + id.uuidString() + "\"");
    EXPECT_EQ(ContentCipher::openString(witness, key), id.uuidString());

    for (std::string name : {"Banque d'épargne  ", "\"cité\" \\ \n\t", "", "🔑 clé"}) {
        EXPECT_EQ(ContentCipher::openString(ContentCipher::seal(json::Json(name), key), key), name);
    }
}

TEST(ContentCipher, SealingErrorsPassUnchanged) {
    const auto key = randomKey();
    test::FailingRandomSource noNonce;
    EXPECT_THROW(ContentCipher::sealData(bytesOf("x"), key, noNonce), CipherError);
    EXPECT_THROW(ContentCipher::seal(json::Json("x"), key, noNonce), CipherError);
    // The value fails while being written as JSON, and the error arrives as DecodeError, not
    // turned into a cipher error.
    EXPECT_THROW(ContentCipher::seal(json::Json("\xFF"), key), json::DecodeError);

    // Longer than one AES-GCM call takes: refused before a byte is read.
    const std::uint8_t byte = 0;
    // The span claims INT_MAX + 1 bytes but only one exists, so the length must be checked before
    // the data is touched.
    std::span<const std::uint8_t> huge(&byte, static_cast<std::size_t>(INT_MAX) + 1);
    EXPECT_THROW(ContentCipher::sealData(huge, key), CipherError);
    // Taking off the 28 bytes of overhead leaves INT_MAX + 1 bytes of ciphertext, one too many.
    // When opening, even this is reported as corruptedData.
    EXPECT_THROW_EQ(ContentCipher::open(std::span(&byte, static_cast<std::size_t>(INT_MAX) + 29), key),
                    TireloError::corruptedData);
}

// Every way a box can fail to open, through every opening operation.
TEST(ContentCipher, MalformedBoxesAreCorruptedData) {
    const auto key = randomKey();
    const Bytes object = ContentCipher::seal(json::Json{{"salt", ""}}, key);
    const Bytes string = ContentCipher::seal(json::Json("texte"), key);

    // 27 bytes cannot hold a nonce and a tag. 28 can, as a box of nothing, so there it is the tag
    // that must fail. The swapped box keeps its length and all its bytes, so only their order
    // gives it away.
    std::vector<std::pair<std::string, Bytes>> boxes = {
        {"empty", {}},
        {"27 bytes", Bytes(string.begin(), string.begin() + 27)},
        {"28 zero bytes", Bytes(28)},
        {"one byte short", Bytes(string.begin(), string.end() - 1)},
        {"one byte more",
         [&] {
             Bytes b = string;
             b.push_back(0);
             return b;
         }()},
        {"foreign key", test::resealUnderForeignKey(string, key)},
        {"nonce and tag swapped",
         [&] {
             Bytes b(string.end() - 16, string.end());
             b.insert(b.end(), string.begin() + 12, string.end() - 16);
             b.insert(b.end(), string.begin(), string.begin() + 12);
             return b;
         }()},
    };
    // "texte" with its quotes is 7 bytes, so the box has 35 and each is flipped in turn: nonce,
    // ciphertext and tag are all covered.
    for (std::size_t i = 0; i < string.size(); ++i) {
        boxes.emplace_back("byte " + std::to_string(i) + " flipped", test::flipByte(string, i));
    }
    for (const auto& [what, box] : boxes) {
        SCOPED_TRACE(what);
        EXPECT_THROW_EQ(ContentCipher::open(box, key), TireloError::corruptedData);
        // openInPlace consumes its argument, so it gets a copy and the box stays whole for the
        // calls after it.
        EXPECT_THROW_EQ(ContentCipher::openInPlace(Bytes(box), key), TireloError::corruptedData);
        EXPECT_THROW_EQ(ContentCipher::openJson(box, key), TireloError::corruptedData);
        EXPECT_THROW_EQ(ContentCipher::openString(box, key), TireloError::corruptedData);
        EXPECT_THROW_EQ(ContentCipher::openAs<VaultEnvelope>(box, key), TireloError::corruptedData);
    }

    // Boxes that open, holding something other than what is expected.
    EXPECT_THROW_EQ(ContentCipher::openString(object, key), TireloError::corruptedData);
    EXPECT_THROW_EQ(ContentCipher::openAs<VaultEnvelope>(string, key), TireloError::corruptedData);
    // The object opens and parses, but has none of an envelope's fields besides salt.
    EXPECT_THROW_EQ(ContentCipher::openAs<VaultEnvelope>(object, key), TireloError::corruptedData);
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    // These boxes are properly sealed, so decryption succeeds and the failure comes from the JSON
    // reading, which must be turned into corruptedData as well. deep nests 100 arrays, past the
    // depth the parser takes.
    for (std::string plaintext : {"", "pas du json", "\"abc", "\"\xFF\"", "{\"a\":1}x", deep.c_str()}) {
        SCOPED_TRACE(plaintext);
        Bytes box = ContentCipher::sealData(bytesOf(plaintext), key);
        EXPECT_THROW_EQ(ContentCipher::openJson(box, key), TireloError::corruptedData);
        EXPECT_THROW_EQ(ContentCipher::openString(box, key), TireloError::corruptedData);
    }
}

}  // namespace
}  // namespace tirelo
