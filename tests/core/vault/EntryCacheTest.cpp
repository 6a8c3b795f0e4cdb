#include <gtest/gtest.h>

#include "tests/support/RandomEdits.h"
#include "tests/support/VaultFixture.h"

namespace tirelo {
namespace {

class EntryCacheTest : public test::VaultFixture {};

// The spy hands on the in-memory store's change stamp, so that listings with nothing written
// between them are answered without reading the store.
TEST_F(EntryCacheTest, AListingThroughTheCacheIsTheFullDecodingAfterRandomEdits) {
    spy->forwardsChangeStamp = true;
    Vault vault = createVault();
    test::checkListingsAfterRandomEdits(vault, spy->inner(), 300, 4);
}

TEST_F(EntryCacheTest, AListingWithNothingWrittenSinceDoesNotReadTheStore) {
    spy->forwardsChangeStamp = true;
    Vault vault = createVault();
    vault.createEntry({{EntryField::subject, "Banque"}}, std::nullopt, Date(1));
    EntryCache cache;
    std::vector<Entry> listed;
    listed = vault.entries(cache, listed);
    spy->clearCalls();
    listed = vault.entries(cache, listed);
    EXPECT_EQ(spy->count(test::StoreOperation::loadLines), 0);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].title(), "Banque");
    // A list given back other than the last one is read again.
    std::vector<Entry> other;
    EXPECT_EQ(vault.entries(cache, other).size(), 1u);
    EXPECT_EQ(spy->count(test::StoreOperation::loadLines), 1);
}

}  // namespace
}  // namespace tirelo
