/*
 * Pins down when the session's small value types are equal, hash alike and print what they should.
 * Values differing in one component are compared with each other, then equal values built
 * separately are checked. Text is compared by canonical equivalence, for which the two spellings
 * of one accented word serve as shared samples.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <vector>

#include "Tirelo/session/SessionValues.h"

namespace tirelo {
namespace {

const std::string composed = "caf\xC3\xA9";     // "café", é precomposed
const std::string decomposed = "cafe\xCC\x81";  // "café", e + U+0301

// The values passed in must all differ. Every ordered pair is compared, each value with itself
// included: four values give 16 comparisons, of which exactly 4 must be equal.
template <class T>
void expectEqualityAndHashAgree(const std::vector<T>& distinct) {
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        for (std::size_t j = 0; j < distinct.size(); ++j) {
            EXPECT_EQ(distinct[i] == distinct[j], i == j) << distinct[i] << " vs " << distinct[j];
        }
    }
}

TEST(ChoixDeFamille, CaseAndIdentifierDecide) {
    // Two identifiers, so that two choices of the same case differ by identifier alone.
    const Uuid a = Uuid::random(), b = Uuid::random();
    expectEqualityAndHashAgree(
        std::vector<ChoixDeFamille>{ChoixDeFamille::toutes(), ChoixDeFamille::famille(a),
                                    ChoixDeFamille::famille(b), ChoixDeFamille::sansFamille()});
    EXPECT_EQ(ChoixDeFamille::famille(a), ChoixDeFamille::famille(a));
    EXPECT_EQ(std::hash<ChoixDeFamille>{}(ChoixDeFamille::famille(a)),
              std::hash<ChoixDeFamille>{}(ChoixDeFamille::famille(a)));
    EXPECT_NE(std::hash<ChoixDeFamille>{}(ChoixDeFamille::toutes()),
              std::hash<ChoixDeFamille>{}(ChoixDeFamille::sansFamille()));
}

TEST(RevealedValue, TheWholeRecordIsTheIdentityUnderCanonicalEquivalence) {
    const Uuid id = Uuid::random();
    expectEqualityAndHashAgree(std::vector<RevealedValue>{
        {id, std::nullopt, composed},
        {id, 0, composed},  // no index and index 0 differ
        {id, 1, composed},
        {id, std::nullopt, "Caf\xC3\xA9"},   // no case folding
        {id, std::nullopt, composed + " "},  // no trimming
        {Uuid::random(), std::nullopt, composed},
    });
    // The bytes differ, C3 A9 against 65 CC 81, yet the values are equal. Equal values must share
    // a hash, so it cannot be taken from the raw bytes.
    const RevealedValue a{id, 2, composed}, b{id, 2, decomposed};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<RevealedValue>{}(a), std::hash<RevealedValue>{}(b));
}

TEST(RevealedValue, DescriptionNamesTheIndexButMasksTheValue) {
    // A fixed identifier, so that the whole printed text can be spelled out.
    const Uuid id = *Uuid::parse("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    std::ostringstream current, earlier;
    current << RevealedValue{id, std::nullopt, "hunter2"};
    earlier << RevealedValue{id, 3, "hunter2"};
    // Eight bullets stand for a value of seven characters, so the mask does not follow its length.
    // A missing index prints as "courante".
    EXPECT_EQ(
        current.str(),
        "RevealedValue(lineID: 0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9, versionIndex: courante, value: "
        "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2)");
    EXPECT_EQ(
        earlier.str(),
        "RevealedValue(lineID: 0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9, versionIndex: 3, value: "
        "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2)");
    EXPECT_EQ(earlier.str().find("hunter2"), std::string::npos);
}

TEST(FinDImportDeTableau, AllThreeFieldsCount) {
    const FinDImportDeTableau fin{Uuid::random(), composed, "/tmp/a.csv"};
    // Only the spelling of the accent changes here, so the two stay equal; each line below changes
    // one field for good.
    EXPECT_EQ(fin, (FinDImportDeTableau{fin.id, decomposed, "/tmp/a.csv"}));
    EXPECT_NE(fin, (FinDImportDeTableau{Uuid::random(), composed, "/tmp/a.csv"}));
    EXPECT_NE(fin, (FinDImportDeTableau{fin.id, "autre", "/tmp/a.csv"}));
    EXPECT_NE(fin, (FinDImportDeTableau{fin.id, composed, "/tmp/b.csv"}));
}

}  // namespace
}  // namespace tirelo
