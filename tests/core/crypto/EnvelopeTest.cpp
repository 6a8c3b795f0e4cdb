/*
 * Checks the path from a password to a data key: KeyDerivation turns the password and a salt into
 * a wrapping key, and Envelope seals the data key under it and stores the salt and the limits
 * beside it. Opening derives again from those stored values and then opens the wrapped key. The
 * tests keep two failures apart: parameters that cannot be used give derivationFailed, and a
 * wrapped key that does not open to 32 bytes gives wrongPassword. Most use the cheapest limits,
 * since each derivation is slow by design.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <thread>
#include <vector>

#include "TireloCore/crypto/ContentCipher.h"
#include "TireloCore/crypto/Envelope.h"
#include "TireloCore/crypto/KeyDerivation.h"
#include "tests/support/Expect.h"
#include "tests/support/Random.h"
#include "tests/support/Tamper.h"

namespace tirelo {
namespace {

using test::randomKey;
constexpr KdfParams cheap = KdfParams::cheapest();

TEST(KeyDerivation, AcceptsExactlyTheDocumentedRanges) {
    struct Case {
        std::int64_t ops, mem;
        bool accepted;
    };
    // The ends of both ranges are accepted, 1 to 20 passes and 8 KiB to 1 GiB of memory, and the
    // values one step outside are refused. The negative and the largest 64-bit values show that
    // the check holds before any narrowing or change of sign.
    for (const auto& c : std::vector<Case>{{1, 8192, true},
                                           {20, 1073741824, true},
                                           {9, 268435456, true},
                                           {0, 8192, false},
                                           {21, 8192, false},
                                           {-1, 8192, false},
                                           {1, 8191, false},
                                           {1, 1073741825, false},
                                           {1, -8192, false},
                                           {INT64_MAX, INT64_MAX, false}}) {
        EXPECT_EQ(KeyDerivation::accepts(c.ops, c.mem), c.accepted) << c.ops << " " << c.mem;
    }
    // The inner parentheses are needed: without them the macro would split its arguments at the
    // comma inside the braces.
    EXPECT_EQ((KdfParams{KeyDerivation::opsLimit, KeyDerivation::memLimit}), KdfParams::production());
}

TEST(KeyDerivation, IsArgon2id13OverThePasswordBytesAsGiven) {
    const Bytes salt = KeyDerivation::makeSalt();
    ASSERT_EQ(salt.size(), 16u);
    EXPECT_NE(KeyDerivation::makeSalt(), salt);

    const std::string password = "caf\xC3\xA9 ";
    std::uint8_t expected[32];
    // libsodium is called directly with the same inputs, so the expected key does not come from
    // the code under test.
    ASSERT_EQ(crypto_pwhash(expected, 32, password.data(), password.size(), salt.data(), 2, 16384,
                            crypto_pwhash_ALG_ARGON2ID13),
              0);
    const auto key = KeyDerivation::deriveKey(password, salt, 2, 16384);
    EXPECT_EQ(key, *SymmetricKey::fromBytes(expected));

    // Every input counts; nothing is normalised or trimmed.
    const Bytes otherSalt = KeyDerivation::makeSalt();
    // Each call changes one input: é as e with a combining accent, the trailing space dropped,
    // another salt, one more pass, twice the memory. The first looks the same on screen, but its
    // bytes differ, so the key must too.
    for (const auto& other : {KeyDerivation::deriveKey("cafe\xCC\x81 ", salt, 2, 16384),
                              KeyDerivation::deriveKey("caf\xC3\xA9", salt, 2, 16384),
                              KeyDerivation::deriveKey(password, otherSalt, 2, 16384),
                              KeyDerivation::deriveKey(password, salt, 3, 16384),
                              KeyDerivation::deriveKey(password, salt, 2, 32768)}) {
        EXPECT_NE(other, key);
    }
    // An empty password is accepted and gives the same key each time.
    EXPECT_EQ(KeyDerivation::deriveKey("", salt, 1, 8192), KeyDerivation::deriveKey("", salt, 1, 8192));
}

TEST(KeyDerivation, RefusesBadSaltOrLimitsAndUnfilledSalts) {
    const Bytes salt(16, 7);
    struct Case {
        std::size_t saltLength;
        std::int64_t ops, mem;
    };
    // Each row breaks a single rule and keeps the others valid, so a failure points to the rule
    // that was missed.
    for (const auto& c : std::vector<Case>{{15, 1, 8192},
                                           {17, 1, 8192},
                                           {0, 1, 8192},
                                           {16, 0, 8192},
                                           {16, 21, 8192},
                                           {16, 1, 8191},
                                           {16, 1, 1073741825}}) {
        EXPECT_THROW_EQ(KeyDerivation::deriveKey("pw", Bytes(c.saltLength, 7), c.ops, c.mem),
                        TireloError::derivationFailed);
    }
    test::FailingRandomSource failing;
    EXPECT_THROW_EQ(KeyDerivation::makeSalt(failing), TireloError::derivationFailed);
}

TEST(KeyDerivation, DerivesTheSameKeyFromManyThreadsAtOnce) {
    const Bytes salt(16, 3);
    const auto expected = KeyDerivation::deriveKey("parallèle", salt, 1, 8192);
    std::vector<std::thread> threads;
    // Ints and not bools, because std::vector<bool> packs its elements into shared bytes and
    // writes from several threads would race. Here each thread writes to an element of its own.
    std::vector<int> same(8, 0);
    for (int i = 0; i < 8; ++i) {
        // i is captured by value, as the loop changes it while the threads run.
        threads.emplace_back(
            [&, i] { same[i] = KeyDerivation::deriveKey("parallèle", salt, 1, 8192) == expected; });
    }
    // All threads must be joined before the results are read, and before the vector is destroyed:
    // destroying a joinable std::thread ends the program.
    for (auto& t : threads) t.join();
    EXPECT_EQ(same, std::vector<int>(8, 1));
}

TEST(Envelope, OpensWithItsPasswordOnly) {
    const auto dataKey = randomKey();
    for (std::string password : {"mot de passe", "", "caf\xC3\xA9"}) {
        VaultEnvelope envelope = Envelope::seal(dataKey, password, cheap);
        EXPECT_EQ(envelope.salt.size(), 16u);
        EXPECT_EQ(envelope.opsLimit, 1);
        EXPECT_EQ(envelope.memLimit, 8192);
        // A 12-byte nonce, the 32-byte key and a 16-byte tag.
        EXPECT_EQ(envelope.wrappedKey.size(), 60u);
        EXPECT_EQ(Envelope::open(envelope, password), dataKey);
        for (std::string other : {"mot de passe ", "x", "cafe\xCC\x81"}) {
            if (other != password)
                EXPECT_THROW_EQ(Envelope::open(envelope, other), TireloError::wrongPassword);
        }
    }
    VaultEnvelope a = Envelope::seal(dataKey, "pw", cheap);
    VaultEnvelope b = Envelope::seal(dataKey, "pw", cheap);
    // Each envelope draws its own salt, so the same password gives different wrapping keys and two
    // envelopes do not show that they share a password or a data key.
    EXPECT_NE(a.salt, b.salt);
    EXPECT_NE(a.wrappedKey, b.wrappedKey);
    EXPECT_EQ(Envelope::open(b, "pw"), dataKey);
    // An envelope opens with its own accepted limits, whatever new envelopes use.
    VaultEnvelope other = Envelope::seal(dataKey, "pw", {3, 16384});
    EXPECT_EQ(other.opsLimit, 3);
    EXPECT_EQ(Envelope::open(other, "pw"), dataKey);
}

TEST(Envelope, ParametersOutOfRangeFailDerivationBeforeTheKeyIsTried) {
    const VaultEnvelope good = Envelope::seal(randomKey(), "pw", cheap);
    // Returns a copy of the good envelope with one change made, so each case differs from a
    // working envelope in one field.
    auto with = [&](auto change) {
        VaultEnvelope e = good;
        change(e);
        return e;
    };
    for (const auto& envelope :
         {with([](auto& e) { e.salt.pop_back(); }), with([](auto& e) { e.salt.push_back(0); }),
          with([](auto& e) { e.opsLimit = 0; }), with([](auto& e) { e.opsLimit = 21; }),
          with([](auto& e) { e.memLimit = 8191; }), with([](auto& e) { e.memLimit = 1073741825; })}) {
        // The password is right in every case, so wrongPassword here would mislead the caller: the
        // parameters are at fault and no key was derived.
        EXPECT_THROW_EQ(Envelope::open(envelope, "pw"), TireloError::derivationFailed);
    }
    for (KdfParams params :
         {KdfParams{0, 8192}, KdfParams{21, 8192}, KdfParams{1, 8191}, KdfParams{1, 1073741825}}) {
        EXPECT_THROW_EQ(Envelope::seal(randomKey(), "pw", params), TireloError::derivationFailed);
    }
}

TEST(Envelope, DamagedOrMisshapenWrappedKeysAreWrongPassword) {
    const auto dataKey = randomKey();
    const VaultEnvelope good = Envelope::seal(dataKey, "pw", cheap);
    // Derives the wrapping key as opening does, so the cases below can hold boxes that decrypt
    // correctly but carry the wrong content.
    const auto wrappingKey = KeyDerivation::deriveKey("pw", good.salt, good.opsLimit, good.memLimit);
    auto withWrapped = [&](Bytes wrapped) {
        VaultEnvelope e = good;
        e.wrappedKey = std::move(wrapped);
        return e;
    };
    // Byte 0 lies in the nonce and byte 30 in the ciphertext, which runs from 12 to 43. The last
    // three cases pass the tag check and fail on the length of what they hold.
    std::vector<std::pair<std::string, VaultEnvelope>> cases = {
        {"empty", withWrapped({})},
        {"27 bytes", withWrapped(Bytes(good.wrappedKey.begin(), good.wrappedKey.begin() + 27))},
        {"last byte dropped", withWrapped(Bytes(good.wrappedKey.begin(), good.wrappedKey.end() - 1))},
        {"first byte flipped", withWrapped(test::flipByte(good.wrappedKey, 0))},
        {"middle byte flipped", withWrapped(test::flipByte(good.wrappedKey, 30))},
        {"foreign key", withWrapped(test::resealUnderForeignKey(good.wrappedKey, wrappingKey))},
        // Well sealed under the right key, but not a 32-byte key.
        {"31-byte key", withWrapped(ContentCipher::sealData(Bytes(31, 1), wrappingKey))},
        {"33-byte key", withWrapped(ContentCipher::sealData(Bytes(33, 1), wrappingKey))},
        {"empty key", withWrapped(ContentCipher::sealData(Bytes{}, wrappingKey))},
    };
    for (const auto& [what, envelope] : cases) {
        SCOPED_TRACE(what);
        // A failed tag does not say whether the key or the box is wrong, so damage and a wrong
        // password share one error.
        EXPECT_THROW_EQ(Envelope::open(envelope, "pw"), TireloError::wrongPassword);
    }
}

TEST(Envelope, RandomFailuresNeverGiveAnEnvelope) {
    test::FailingRandomSource noSalt;
    EXPECT_THROW_EQ(Envelope::seal(randomKey(), "pw", cheap, noSalt), TireloError::derivationFailed);
    // The argument lets one request succeed before the failures start. The salt is drawn first and
    // is filled, so the failure falls on the nonce and comes out as CipherError, not
    // derivationFailed.
    test::FailingRandomSource noNonce(1);
    EXPECT_THROW(Envelope::seal(randomKey(), "pw", cheap, noNonce), CipherError);
}

TEST(Envelope, SlowProductionEnvelopeIsWrittenWithTheProductionCostAndOpens) {
    const auto dataKey = randomKey();
    // Without explicit parameters the production cost applies: 9 passes over 256 MiB, once to seal
    // and once to open.
    VaultEnvelope envelope = Envelope::seal(dataKey, "mot de passe maître");
    EXPECT_EQ(envelope.opsLimit, 9);
    EXPECT_EQ(envelope.memLimit, 268435456);
    EXPECT_EQ(Envelope::open(envelope, "mot de passe maître"), dataKey);
}

}  // namespace
}  // namespace tirelo
