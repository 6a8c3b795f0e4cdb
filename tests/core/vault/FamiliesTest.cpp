/*
 * Checks how a vault lists, creates and renames families, and which names count as the same. The
 * tests act through the vault, then compare the names it lists or the store calls the spy noted.
 * Records that the vault would not write itself are put straight into the inner store. Calls are
 * cleared just before the step being counted, because the setup writes to the store too.
 */
#include <gtest/gtest.h>

#include "TireloCore/crypto/TireloError.h"
#include "tests/support/Expect.h"
#include "tests/support/Tamper.h"
#include "tests/support/VaultFixture.h"

namespace tirelo {
namespace {

using test::StoreOperation;

class FamiliesTest : public test::VaultFixture {
protected:
    Vault vault = createVault();

    // Damaged families show as a fixed marker, so one comparison covers both the order and which
    // records could not be read.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const Family& f : vault.families()) out.push_back(f.isDamaged ? "<damaged>" : f.name);
        return out;
    }
    void storeFamily(const Uuid& id, std::string_view name) {
        spy->inner().saveFamily({id, vault.seal(json::Json(std::string(name)))});
    }
};

// The third case mixes a decomposed and a precomposed accent in one word, and the fourth needs
// full case folding, since one letter matches two. Spaces and missing letters still make names
// differ, and an empty name matches only another empty one.
TEST(FamilyNames, MatchIgnoringCaseAndAccentsOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool match;
    } cases[] = {
        {"Banque", "banque", true},
        {"Été", "ete", true},
        {"e\xCC\x81t\xC3\xA9", "ÉTÉ", true},
        {"Straße", "STRASSE", true},
        {"Mes comptes", "Mescomptes", false},
        {"Banque", "Banques", false},
        {"", "", true},
        {"", "a", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Family::namesMatch(c.a, c.b), c.match) << c.a << " / " << c.b;
}

TEST_F(FamiliesTest, ListsDamagedFirstThenByLocalisedNumericNameKeepingStoreOrderForTies) {
    vault.createFamily("Compte 10");
    vault.createFamily("compte 2");
    vault.createFamily("Écoles");
    vault.createFamily("banque");
    // Two ways to be damaged: a name sealed under another key, and a payload that opens but holds
    // a number instead of text. Both sort ahead of the readable names. Digits compare by value, so
    // "compte 2" comes before "Compte 10".
    spy->inner().saveFamily({Uuid::random(), ContentCipher::seal(json::Json("Perdue"), test::randomKey())});
    spy->inner().saveFamily({Uuid::random(), vault.seal(json::Json(42))});
    EXPECT_EQ(names(), (std::vector<std::string>{"<damaged>", "<damaged>", "banque", "compte 2", "Compte 10",
                                                 "Écoles"}));
}

TEST_F(FamiliesTest, NamesThatCollateTheSameKeepTheStoreOrder) {
    Vault& other = vault;
    auto a = Uuid::parse("00000000-0000-0000-0000-000000000001").value();
    auto b = Uuid::parse("00000000-0000-0000-0000-000000000002").value();
    spy->inner().saveFamily({a, other.seal(json::Json("Perso"))});
    spy->inner().saveFamily({b, other.seal(json::Json("Perso"))});
    // The expected order is read back from the store instead of being assumed from the
    // identifiers, so the test holds whichever way the store orders its records.
    auto loaded = spy->inner().loadFamilies();
    std::vector<Uuid> storeOrder;
    for (const auto& r : loaded)
        if (r.id == a || r.id == b) storeOrder.push_back(r.id);
    std::vector<Uuid> listed;
    for (const Family& f : other.families())
        if (f.id == a || f.id == b) listed.push_back(f.id);
    EXPECT_EQ(listed, storeOrder);
}

TEST_F(FamiliesTest, CreateTrimsChecksTheNameFirstAndRefusesAMatchingName) {
    spy->clearCalls();
    // The no-break space counts as blank too. The name is refused before the store is read, hence
    // no calls at all.
    EXPECT_THROW_EQ(vault.createFamily(" \n\t\u00A0"), TireloError::familyNameEmpty);
    EXPECT_TRUE(spy->calls().empty());

    Family created = vault.createFamily("  Banque en ligne \n");
    EXPECT_EQ(created.name, "Banque en ligne");
    EXPECT_FALSE(created.isDamaged);
    // The families are loaded first to look for a matching name, and the new one is saved only
    // after that.
    EXPECT_EQ(spy->operations(), (std::vector{StoreOperation::loadFamilies, StoreOperation::saveFamily}));
    ASSERT_EQ(vault.families().size(), 1u);
    EXPECT_EQ(vault.families()[0], created);

    spy->clearCalls();
    EXPECT_THROW_EQ(vault.createFamily("BANQUE EN LIGNE"), TireloError::familyNameTaken);
    EXPECT_THROW_EQ(vault.createFamily("Banqué en ligne"), TireloError::familyNameTaken);
    EXPECT_EQ(spy->count(StoreOperation::saveFamily), 0);
    // Spaces inside a name are significant, so this one is free although it differs from the taken
    // name by a single space.
    EXPECT_EQ(vault.createFamily("Banque enligne").name, "Banque enligne");
}

TEST_F(FamiliesTest, LockedVaultTouchesNoStore) {
    Family family = vault.createFamily("Perso");
    vault.lock();
    spy->clearCalls();
    EXPECT_THROW_EQ(vault.families(), TireloError::vaultLocked);
    EXPECT_THROW_EQ(vault.createFamily("Travail"), TireloError::vaultLocked);
    // A blank name reports the lock and not the empty name: the lock is checked before the name.
    EXPECT_THROW_EQ(vault.createFamily("   "), TireloError::vaultLocked);
    EXPECT_THROW_EQ(vault.renameFamily(family.id, "Travail"), TireloError::vaultLocked);
    EXPECT_TRUE(spy->calls().empty());
}

TEST_F(FamiliesTest, RenameChecksInOrderAndWritesOnlyARealChange) {
    Family perso = vault.createFamily("Perso");
    vault.createFamily("Travail");

    // This call is wrong in two ways, blank name and unknown family, and the blank name is
    // reported.
    EXPECT_THROW_EQ(vault.renameFamily(Uuid::random(), "  "), TireloError::familyNameEmpty);
    EXPECT_THROW_EQ(vault.renameFamily(Uuid::random(), "Autre"), TireloError::familyNotFound);
    EXPECT_THROW_EQ(vault.renameFamily(perso.id, "TRAVAIL"), TireloError::familyNameTaken);

    spy->clearCalls();
    // Trimmed, the name equals the stored one, so nothing is written.
    vault.renameFamily(perso.id, " Perso ");
    EXPECT_EQ(spy->count(StoreOperation::saveFamily), 0);

    // A change of case is a real change and is saved. The family's own current name must not count
    // as taken here, though it matches the new one.
    vault.renameFamily(perso.id, "PERSO");
    EXPECT_EQ(spy->count(StoreOperation::saveFamily), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"PERSO", "Travail"}));

    // A canonically equal text (decomposed accent) is the same name.
    vault.renameFamily(perso.id, "Pers\xC3\xA9");
    spy->clearCalls();
    vault.renameFamily(perso.id, "Perse\xCC\x81");
    EXPECT_EQ(spy->count(StoreOperation::saveFamily), 0);
}

// A store that lists a family twice: it is listed once, and its name still counts as taken.
TEST_F(FamiliesTest, AFamilyTheStoreListsTwiceIsListedOnce) {
    const Family perso = vault.createFamily("Perso");
    vault.createFamily("Travail");
    spy->listedTwice = {perso.id};
    EXPECT_EQ(names(), (std::vector<std::string>{"Perso", "Travail"}));
    EXPECT_THROW_EQ(vault.createFamily("perso"), TireloError::familyNameTaken);
    // The new name must replace the old one in the listing even while the store gives the record
    // twice.
    vault.renameFamily(perso.id, "Maison");
    EXPECT_EQ(names(), (std::vector<std::string>{"Maison", "Travail"}));
}

TEST_F(FamiliesTest, RenamingADamagedFamilyMakesItReadable) {
    Uuid id = Uuid::random();
    // Ten bytes that do not open as a sealed name. Renaming finds the family by its identifier and
    // seals a fresh name over them, so the old content need not be readable.
    spy->inner().saveFamily({id, Bytes(10, 0)});
    ASSERT_TRUE(vault.families().at(0).isDamaged);
    vault.renameFamily(id, "Retrouvée");
    EXPECT_EQ(vault.families().at(0), (Family{id, "Retrouvée", false}));
}

}  // namespace
}  // namespace tirelo
