#include <gtest/gtest.h>

#include <thread>
#include <unordered_map>

#include "TireloCore/store/InMemoryVaultStore.h"
#include "tests/support/Records.h"
#include "tests/support/StoreContract.h"

namespace tirelo::test {
namespace {

struct InMemoryFactory {
    std::shared_ptr<VaultStore> make() { return std::make_shared<InMemoryVaultStore>(); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(InMemory, StoreContract, ::testing::Types<InMemoryFactory>);

TEST(InMemoryVaultStore, ListsAttachmentsByCreationDateWithoutContents) {
    InMemoryVaultStore store;
    auto later = someAttachment(Uuid::random(), 1, Date(200));
    auto earlier = someAttachment(Uuid::random(), 2, Date(100));
    auto earliest = someAttachment(Uuid::random(), 3, Date(-5));
    store.saveAttachment(later);
    store.saveAttachment(earlier);
    store.saveAttachment(earliest);

    auto listed = store.loadAttachments();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].id, earliest.id);
    EXPECT_EQ(listed[1].id, earlier.id);
    EXPECT_EQ(listed[2].id, later.id);
    for (const auto& attachment : listed) EXPECT_TRUE(attachment.contentCiphertext.empty());
    EXPECT_EQ(store.loadAttachmentContent(later.id), later.contentCiphertext);
}

// Dates given against the map's own order, so that the listing is sorted only if the store
// sorts it. The map's order shows with equal dates: those keep it.
TEST(InMemoryVaultStore, ListsByDateWhateverOrderTheMapKeeps) {
    std::vector<Uuid> ids;
    for (int i = 0; i < 40; ++i) ids.push_back(Uuid::random());
    InMemoryVaultStore sameDates;
    for (const auto& id : ids) sameDates.saveAttachment(someAttachment(id, 1, Date(0)));
    std::vector<Uuid> mapOrder;
    for (const auto& listed : sameDates.loadAttachments()) mapOrder.push_back(listed.id);
    ASSERT_EQ(mapOrder.size(), ids.size());

    std::unordered_map<Uuid, double> dateOf;
    for (std::size_t i = 0; i < mapOrder.size(); ++i)
        dateOf[mapOrder[i]] = static_cast<double>(mapOrder.size() - i);
    InMemoryVaultStore store;
    for (const auto& id : ids) store.saveAttachment(someAttachment(id, 1, Date(dateOf[id])));
    std::vector<Uuid> listed;
    for (const auto& attachment : store.loadAttachments()) listed.push_back(attachment.id);
    EXPECT_EQ(listed, std::vector<Uuid>(mapOrder.rbegin(), mapOrder.rend()));
}

TEST(InMemoryVaultStore, ReplacingARecordTakesItsCreationDateToo) {
    InMemoryVaultStore store;
    auto id = Uuid::random();
    store.saveLine(someLine(id, 1, Date(100)));
    store.saveLine(someLine(id, 1, Date(200)));
    EXPECT_EQ(store.loadLines(), std::vector{someLine(id, 1, Date(200))});
    store.saveAttachment(someAttachment(id, 1, Date(100)));
    store.saveAttachment(someAttachment(id, 1, Date(200)));
    ASSERT_EQ(store.loadAttachments().size(), 1u);
    EXPECT_EQ(store.loadAttachments()[0].createdAt, Date(200));
}

TEST(InMemoryVaultStore, CallsFromSeveralThreadsAreEachComplete) {
    InMemoryVaultStore store;
    constexpr int threads = 8, perThread = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&store, t] {
            for (int i = 0; i < perThread; ++i) {
                auto line = someLine(Uuid::random(), static_cast<std::uint8_t>(t));
                store.saveLine(line);
                store.saveAttachment(someAttachment(line.id, 1, Date(i)));
                EXPECT_FALSE(store.loadLines().empty());
                EXPECT_FALSE(store.loadAttachments().empty());
                EXPECT_THROW(store.deleteFamily(line.id), TireloError);
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(store.loadLines().size(), std::size_t{threads * perThread});
    EXPECT_EQ(store.loadAttachments().size(), std::size_t{threads * perThread});
}

}  // namespace
}  // namespace tirelo::test
