#include <gtest/gtest.h>

#include <thread>

#include "TireloCore/crypto/TireloError.h"
#include "tests/support/Expect.h"
#include "tests/support/Records.h"
#include "tests/support/SpyStore.h"

namespace tirelo::test {
namespace {

using Op = StoreOperation;

TEST(SpyStore, RecordsCallsAndFailsTheChosenOneWithoutForwardingIt) {
    SpyStore spy;
    auto first = someLine(), second = someLine(), third = someLine();
    spy.saveLine(first);
    spy.failOn(Op::saveLine, 2, StoreFailure("disk full"));
    spy.failOn(Op::deleteAttachment, 1, TireloError::corruptedData);
    spy.saveLine(second);
    EXPECT_THROW_EQ(spy.saveLine(third), StoreFailure("disk full"));
    EXPECT_THROW_EQ(spy.deleteAttachment(first.id), TireloError::corruptedData);
    spy.saveLine(third);  // a failure fires once
    spy.loadHeader();

    EXPECT_EQ(spy.calls(), (std::vector<StoreCall>{{Op::saveLine, first.id},
                                                   {Op::saveLine, second.id},
                                                   {Op::saveLine, third.id},
                                                   {Op::deleteAttachment, first.id},
                                                   {Op::saveLine, third.id},
                                                   {Op::loadHeader, std::nullopt}}));
    EXPECT_EQ(spy.count(Op::saveLine), 4);
    EXPECT_EQ(spy.inner().loadLines().size(), 3u);

    spy.clearCalls();
    spy.failOn(Op::loadLines, 1, StoreFailure());
    spy.clearFailures();
    EXPECT_EQ(spy.loadLines().size(), 3u);
    EXPECT_EQ(spy.operations(), std::vector{Op::loadLines});
}

// A failure armed inside a scope undoes the scope's earlier writes in the inner store.
TEST(SpyStore, ForwardsScopesAndCountsTheOuterOnes) {
    SpyStore spy;
    auto kept = someLine();
    spy.saveLine(kept);
    spy.failOn(Op::saveLine, 3, StoreFailure("disk full"));
    EXPECT_THROW_EQ(spy.inOneCommit([&] {
        spy.saveLine(someLine());
        spy.inOneCommit([&] { spy.deleteLine(kept.id); });
        spy.saveLine(someLine());
        spy.saveLine(someLine());
    }),
                    StoreFailure("disk full"));
    EXPECT_EQ(spy.inner().loadLines(), std::vector{kept});
    EXPECT_EQ(spy.scopes(), 1);
    EXPECT_EQ(spy.count(Op::saveLine), 4);
}

// A worker calls the spy while the test's thread calls and reads it: every call is recorded, on
// the thread that made it.
TEST(SpyStore, RecordsTheCallsOfTwoThreads) {
    SpyStore spy;
    constexpr int each = 20000;
    std::thread worker([&] {
        for (int i = 0; i < each; ++i) spy.loadHeader();
    });
    for (int i = 0; i < each; ++i) {
        spy.loadLines();
        (void)spy.count(Op::loadHeader);
    }
    worker.join();
    EXPECT_EQ(spy.count(Op::loadHeader), each);
    EXPECT_EQ(spy.count(Op::loadLines), each);
    EXPECT_EQ(spy.countOnMainThread(Op::loadLines), each);
    EXPECT_EQ(spy.countOnMainThread(Op::loadHeader), 0);
}

}  // namespace
}  // namespace tirelo::test
