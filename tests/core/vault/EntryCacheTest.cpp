#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "TireloCore/vault/EntryCache.h"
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

// A listing made through another cache (by a worker) and taken whole by swapping counts as the
// store's content, and the cache given back is the one taken.
// A listing a worker made through a new cache tells every record as rewritten; measured against
// the cache read before, only the records written since are left.
TEST_F(EntryCacheTest, ARewrittenListMeasuredAgainstAnEarlierCacheTellsOnlyWhatWasWritten) {
    Vault vault = createVault();
    const Entry kept = vault.createEntry({{EntryField::subject, "Banque"}}, std::nullopt, Date(1));
    const Entry changed = vault.createEntry({{EntryField::subject, "Club"}}, std::nullopt, Date(2));
    const Entry trashed = vault.createEntry({{EntryField::subject, "Mutuelle"}}, std::nullopt, Date(3));
    EntryCache earlier;
    std::vector<Entry> none;
    std::vector<Entry> listed = vault.entries(earlier, none);
    vault.updateEntry(changed.id(), {{EntryField::subject, "Club de sport"}}, Date(4));
    vault.trashEntry(trashed.id(), Date(5));
    const Entry added = vault.createEntry({{EntryField::subject, "Impôts"}}, std::nullopt, Date(6));
    EntryCache made;
    std::vector<Entry> again = vault.entries(made, none);
    EXPECT_EQ(made.rewritten().size(), 4u);
    made.rewrittenSince(earlier);
    std::vector<Uuid> told = made.rewritten();
    std::sort(told.begin(), told.end());
    std::vector<Uuid> expected = {changed.id(), trashed.id(), added.id()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(told, expected);
    EXPECT_EQ(again.size(), 3u);
    EXPECT_NE(std::find_if(again.begin(), again.end(), [&](const Entry& e) { return e.id() == kept.id(); }),
              again.end());
}

TEST_F(EntryCacheTest, AListingTakenBySwappingCachesIsTheStoresContent) {
    spy->forwardsChangeStamp = true;
    Vault vault = createVault();
    vault.createEntry({{EntryField::subject, "Banque"}}, std::nullopt, Date(1));
    EntryCache held;
    std::vector<Entry> none;
    std::vector<Entry> heldList = vault.entries(held, none);
    vault.createEntry({{EntryField::subject, "Club"}}, std::nullopt, Date(2));
    EXPECT_FALSE(vault.listingUnchanged(held, heldList));
    EntryCache made;
    std::vector<Entry> madeList = vault.entries(made, none);
    held.swap(made);
    EXPECT_TRUE(vault.listingUnchanged(held, madeList));
    EXPECT_FALSE(vault.listingUnchanged(made, madeList));
    EXPECT_EQ(made.size(), 1u);
    spy->clearCalls();
    EXPECT_EQ(vault.entries(held, madeList).size(), 2u);
    EXPECT_EQ(spy->count(test::StoreOperation::loadLines), 0);
}

// Random edits, each followed by the listing brought up to date by the entry written alone, now
// and then by a whole listing through the same cache: each list is the full decoding, and the
// steps told turn the previous list's order into the new one.
TEST_F(EntryCacheTest, AListingBroughtUpToDateByTheEntriesWrittenIsTheFullDecoding) {
    spy->forwardsChangeStamp = true;
    Vault vault = createVault();
    const Family family = vault.createFamily("Travail");
    std::mt19937 random(7);
    EntryCache cache;
    std::vector<Entry> listed;
    std::vector<Entry> none;
    listed = vault.entries(cache, none);
    std::vector<Uuid> ids;
    Date now(720000000);
    const auto pick = [&] {
        return ids[std::uniform_int_distribution<std::size_t>(0, ids.size() - 1)(random)];
    };
    for (int step = 0; step < 400; ++step) {
        now = now.addingSeconds(1);
        const int action = ids.empty() ? 0 : std::uniform_int_distribution<int>(0, 8)(random);
        const std::string text = "valeur " + std::to_string(step % 7);
        std::vector<Uuid> written;
        switch (action) {
            case 0:
            case 1: {
                // Ordered anywhere in the list, not only at its end.
                const Date ordered(720000000 + std::uniform_int_distribution<int>(0, step + 1)(random));
                ids.push_back(
                    vault.createEntry({{EntryField::subject, text}}, std::nullopt, now, ordered).id());
                written.push_back(ids.back());
                break;
            }
            case 2:
                written.push_back(pick());
                vault.updateEntry(written[0], {{EntryField::subject, text}}, now);
                break;
            case 3:
                written.push_back(pick());
                vault.moveEntry(written[0], step % 2 ? std::optional(family.id) : std::nullopt, now);
                break;
            case 4:
                written.push_back(pick());
                vault.trashEntry(written[0], now);
                break;
            case 5:
                written.push_back(pick());
                vault.restoreEntry(written[0], now);
                break;
            case 6:
                written.push_back(pick());
                vault.purgeEntry(written[0]);
                std::erase(ids, written[0]);
                break;
            case 7:
                written.push_back(pick());
                vault.reorderEntry(
                    written[0], Date(720000000 + std::uniform_int_distribution<int>(0, step)(random)), now);
                break;
            default: break;  // nothing written
        }
        std::vector<Uuid> order;
        for (const Entry& entry : listed) order.push_back(entry.id());
        ASSERT_TRUE(vault.relisted(
            cache, listed, written,
            [&](const ListingStep& told) {
                if (told.from) {
                    ASSERT_EQ(order.at(*told.from), told.id);
                    order.erase(order.begin() + static_cast<std::ptrdiff_t>(*told.from));
                }
                if (told.to) order.insert(order.begin() + static_cast<std::ptrdiff_t>(*told.to), told.id);
            }))
            << "step " << step;
        test::expectSameEntries(listed, vault.entries(), step);
        std::vector<Uuid> shown;
        for (const Entry& entry : listed) shown.push_back(entry.id());
        EXPECT_EQ(order, shown) << "step " << step;
        if (HasFailure()) return;
        // The cache stands for the next whole listing, which then reads nothing.
        if (step % 50 == 0) {
            spy->clearCalls();
            listed = vault.entries(cache, listed);
            EXPECT_EQ(spy->count(test::StoreOperation::loadLines), 0) << "step " << step;
        }
    }
    // A list other than the last one is not brought up to date.
    std::vector<Entry> other;
    EXPECT_FALSE(vault.relisted(cache, other, {}, [](const ListingStep&) {}));
}

// A step applied to a vector kept beside the listing: the element at `from` goes, the value comes
// in at `to`, and for a move those between shift by one toward the place it left.
TEST(ListingStepTest, AStepAppliedToAParallelVector) {
    using Values = std::vector<std::string>;
    const Values start = {"a", "b", "c", "d", "e"};
    struct Case {
        const char* name;
        std::optional<std::size_t> from, to;
        Values expected;
    };
    const std::vector<Case> cases = {
        {"in at the start", std::nullopt, 0, {"X", "a", "b", "c", "d", "e"}},
        {"in between", std::nullopt, 2, {"a", "b", "X", "c", "d", "e"}},
        {"in at the end", std::nullopt, 5, {"a", "b", "c", "d", "e", "X"}},
        {"out at the start", 0, std::nullopt, {"b", "c", "d", "e"}},
        {"out between", 2, std::nullopt, {"a", "b", "d", "e"}},
        {"out at the end", 4, std::nullopt, {"a", "b", "c", "d"}},
        {"changed in place", 2, 2, {"a", "b", "X", "d", "e"}},
        {"moved on", 1, 3, {"a", "c", "d", "X", "e"}},
        {"moved back", 3, 1, {"a", "X", "b", "c", "e"}},
        {"first to last", 0, 4, {"b", "c", "d", "e", "X"}},
        {"last to first", 4, 0, {"X", "a", "b", "c", "d"}},
        {"no step", std::nullopt, std::nullopt, {"a", "b", "c", "d", "e"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Values parallel = start;
        applyListingStep(parallel, ListingStep{Uuid::random(), c.from, c.to}, std::string("X"));
        EXPECT_EQ(parallel, c.expected);
    }
}

}  // namespace
}  // namespace tirelo
