#pragma once

// The behaviour every VaultStore owes its callers, written once for all stores.
// Include this header in exactly one .cpp of a test binary and instantiate it there with a
// factory type, default-constructible, whose make() returns a fresh empty store:
//
//   struct MyStoreFactory { std::shared_ptr<VaultStore> make(); };
//   INSTANTIATE_TYPED_TEST_SUITE_P(MyStore, StoreContract, ::testing::Types<MyStoreFactory>);
//
// The factory lives as long as the test, so it may own what the store needs (a temporary file).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/store/VaultStore.h"
#include "tests/support/Expect.h"
#include "tests/support/Records.h"
#include "tests/support/SpyStore.h"

namespace tirelo::test {

template <class Factory>
class StoreContract : public ::testing::Test {
protected:
    Factory factory;
    std::shared_ptr<VaultStore> store = factory.make();

    template <class Record>
    static std::vector<Record> sortedById(std::vector<Record> records) {
        std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return records;
    }
    static StoredAttachment withoutContent(StoredAttachment attachment) {
        attachment.contentCiphertext.clear();
        return attachment;
    }
};

TYPED_TEST_SUITE_P(StoreContract);

TYPED_TEST_P(StoreContract, FreshStoreIsEmpty) {
    auto& store = *this->store;
    EXPECT_EQ(store.loadHeader(), std::nullopt);
    EXPECT_TRUE(store.loadFamilies().empty());
    EXPECT_TRUE(store.loadLines().empty());
    EXPECT_TRUE(store.loadAttachments().empty());
    EXPECT_EQ(store.loadAttachmentContent(Uuid::random()), std::nullopt);
}

TYPED_TEST_P(StoreContract, KeepsOneHeaderAndDeletesItAlone) {
    auto& store = *this->store;
    EXPECT_NO_THROW(store.deleteHeader());
    EXPECT_EQ(store.loadHeader(), std::nullopt);

    auto line = someLine();
    store.saveLine(line);
    store.saveHeader(someHeader(7));
    auto second = someHeader(6, true);
    store.saveHeader(second);
    EXPECT_EQ(store.loadHeader(), second);

    store.deleteHeader();
    EXPECT_EQ(store.loadHeader(), std::nullopt);
    EXPECT_EQ(store.loadLines(), std::vector{line});
    EXPECT_NO_THROW(store.deleteHeader());
}

// Every field comes back exactly: binary bytes (zeros included), empty byte strings, dates with
// fractions, zero and before the reference date.
TYPED_TEST_P(StoreContract, RecordsRoundTripExactly) {
    auto& store = *this->store;
    std::vector<StoredLine> lines{someLine(Uuid::random(), 1, Date(720000000.123456789)),
                                  StoredLine{Uuid::random(), {}, {}, Date(0), Date(-1.5), Date(-978307200)},
                                  StoredLine{Uuid::random(), someBytes(256, 0), someBytes(1, 0), Date(1e-300),
                                             Date(5e15 + 0.5), Date(-0.1)}};
    std::vector<StoredFamily> families{someFamily(), StoredFamily{Uuid::random(), {}}};
    std::vector<StoredAttachment> attachments{someAttachment(Uuid::random(), 1, Date(10.5)),
                                              someAttachment(Uuid::random(), 2, Date(-20), 0),
                                              someAttachment(Uuid::random(), 3, Date(30), (1 << 20) + 3)};
    for (const auto& line : lines) store.saveLine(line);
    for (const auto& family : families) store.saveFamily(family);
    for (const auto& attachment : attachments) store.saveAttachment(attachment);

    EXPECT_EQ(this->sortedById(store.loadLines()), this->sortedById(lines));
    EXPECT_EQ(this->sortedById(store.loadFamilies()), this->sortedById(families));
    std::vector<StoredAttachment> listed;
    for (const auto& attachment : attachments) listed.push_back(this->withoutContent(attachment));
    EXPECT_EQ(this->sortedById(store.loadAttachments()), this->sortedById(listed));
    for (const auto& attachment : attachments) {
        // An empty content is still a content: only an absent attachment gives nothing.
        EXPECT_EQ(store.loadAttachmentContent(attachment.id), attachment.contentCiphertext);
    }
}

TYPED_TEST_P(StoreContract, SavingUnderAStoredIdReplacesTheRecord) {
    auto& store = *this->store;
    auto id = Uuid::random();
    auto other = someLine();
    store.saveLine(other);
    store.saveLine(someLine(id, 1, Date(100)));
    auto second = someLine(id, 2, Date(200));
    store.saveLine(second);
    auto lines = this->sortedById(store.loadLines());
    ASSERT_EQ(lines.size(), 2u);
    auto& replaced = lines[lines[0].id == id ? 0 : 1];
    // Whether the first createdAt survives is the store's choice; everything else is the second's.
    EXPECT_TRUE(replaced.createdAt == Date(100) || replaced.createdAt == Date(200)) << replaced.createdAt;
    replaced.createdAt = second.createdAt;
    EXPECT_EQ(replaced, second);

    store.saveFamily(someFamily(id, 1));
    auto family = someFamily(id, 2);
    store.saveFamily(family);
    EXPECT_EQ(store.loadFamilies(), std::vector{family});

    store.saveAttachment(someAttachment(id, 1, Date(100), 50));
    auto attachment = someAttachment(id, 2, Date(100), 70);
    store.saveAttachment(attachment);
    EXPECT_EQ(store.loadAttachments(), std::vector{this->withoutContent(attachment)});
    EXPECT_EQ(store.loadAttachmentContent(id), attachment.contentCiphertext);
}

TYPED_TEST_P(StoreContract, DeletionsReportAbsenceOnlyWhereTheContractSays) {
    auto& store = *this->store;
    // One identifier under all three kinds: each deletion reaches its own kind only.
    auto id = Uuid::random();
    auto family = someFamily(id);
    auto line = someLine(id);
    auto attachment = someAttachment(id);
    store.saveFamily(family);
    store.saveLine(line);
    store.saveAttachment(attachment);

    auto unknown = Uuid::random();
    EXPECT_THROW_EQ(store.deleteFamily(unknown), TireloError::familyNotFound);
    EXPECT_THROW_EQ(store.deleteLine(unknown), TireloError::lineNotFound);
    EXPECT_NO_THROW(store.deleteAttachment(unknown));
    EXPECT_EQ(store.loadFamilies(), std::vector{family});
    EXPECT_EQ(store.loadLines(), std::vector{line});
    EXPECT_EQ(store.loadAttachments(), std::vector{this->withoutContent(attachment)});

    store.deleteLine(id);
    EXPECT_TRUE(store.loadLines().empty());
    EXPECT_THROW_EQ(store.deleteLine(id), TireloError::lineNotFound);
    EXPECT_EQ(store.loadFamilies(), std::vector{family});
    EXPECT_EQ(store.loadAttachmentContent(id), attachment.contentCiphertext);

    store.deleteFamily(id);
    EXPECT_TRUE(store.loadFamilies().empty());
    EXPECT_THROW_EQ(store.deleteFamily(id), TireloError::familyNotFound);

    store.deleteAttachment(id);
    EXPECT_TRUE(store.loadAttachments().empty());
    EXPECT_EQ(store.loadAttachmentContent(id), std::nullopt);
    EXPECT_NO_THROW(store.deleteAttachment(id));
}

// The one-record read gives exactly what picking the line out of the listing gives, after
// saves, replacements and deletions, and nothing for an identifier only other kinds hold.
TYPED_TEST_P(StoreContract, OneLineReadAgreesWithTheListing) {
    auto& store = *this->store;
    auto expectAgreement = [&](const Uuid& id) {
        std::optional<StoredLine> picked;
        for (const auto& line : store.loadLines())
            if (line.id == id) picked = line;
        EXPECT_EQ(store.loadLine(id), picked) << id;
    };
    std::vector<StoredLine> lines{someLine(Uuid::random(), 1, Date(720000000.123456789)),
                                  StoredLine{Uuid::random(), {}, {}, Date(0), Date(-1.5), Date(-978307200)},
                                  StoredLine{Uuid::random(), someBytes(256, 0), someBytes(1, 0), Date(1e-300),
                                             Date(5e15 + 0.5), Date(-0.1)}};
    for (const auto& line : lines) store.saveLine(line);
    for (const auto& line : lines) {
        expectAgreement(line.id);
        EXPECT_EQ(store.loadLine(line.id), line);
    }
    store.saveLine(someLine(lines[0].id, 9, Date(5)));
    expectAgreement(lines[0].id);
    store.deleteLine(lines[1].id);
    expectAgreement(lines[1].id);
    EXPECT_EQ(store.loadLine(lines[1].id), std::nullopt);

    const Uuid elsewhere = Uuid::random();
    store.saveFamily(someFamily(elsewhere));
    store.saveAttachment(someAttachment(elsewhere));
    EXPECT_EQ(store.loadLine(elsewhere), std::nullopt);
    expectAgreement(lines[2].id);
}

// The same for families: a lookup gives what the listing holds, after replacement and deletion.
TYPED_TEST_P(StoreContract, OneFamilyReadAgreesWithTheListing) {
    auto& store = *this->store;
    auto family = someFamily(), empty = StoredFamily{Uuid::random(), {}};
    store.saveFamily(family);
    store.saveFamily(empty);
    EXPECT_EQ(store.loadFamily(family.id), family);
    EXPECT_EQ(store.loadFamily(empty.id), empty);
    auto replaced = someFamily(family.id, 2);
    store.saveFamily(replaced);
    EXPECT_EQ(store.loadFamily(family.id), replaced);
    store.deleteFamily(empty.id);
    EXPECT_EQ(store.loadFamily(empty.id), std::nullopt);
    // An identifier only other kinds hold names no family.
    auto line = someLine();
    store.saveLine(line);
    store.saveAttachment(someAttachment(line.id));
    EXPECT_EQ(store.loadFamily(line.id), std::nullopt);
    EXPECT_EQ(store.loadFamilies(), std::vector{replaced});
}

// What a scope writes is there after it, nested scopes included, and reads inside it see it.
TYPED_TEST_P(StoreContract, OneCommitKeepsWhatItsWorkWrote) {
    auto& store = *this->store;
    auto family = someFamily();
    auto gone = someLine();
    store.saveLine(gone);
    auto line = someLine();
    auto attachment = someAttachment();
    auto header = someHeader(7, true);
    store.inOneCommit([&] {
        store.saveHeader(header);
        store.saveFamily(family);
        store.inOneCommit([&] {
            store.saveLine(line);
            store.deleteLine(gone.id);
            EXPECT_EQ(store.loadLines(), std::vector{line});
        });
        store.saveAttachment(attachment);
        // A failure that changes nothing leaves the scope whole.
        EXPECT_THROW_EQ(store.deleteFamily(Uuid::random()), TireloError::familyNotFound);
        EXPECT_EQ(store.loadLine(line.id), line);
        EXPECT_EQ(store.loadAttachmentContent(attachment.id), attachment.contentCiphertext);
    });
    EXPECT_EQ(store.loadHeader(), header);
    EXPECT_EQ(store.loadFamilies(), std::vector{family});
    EXPECT_EQ(store.loadLines(), std::vector{line});
    EXPECT_EQ(store.loadAttachments(), std::vector{this->withoutContent(attachment)});
    EXPECT_EQ(store.loadAttachmentContent(attachment.id), attachment.contentCiphertext);
}

// An exception anywhere in a scope, a nested one's included, leaves every record and the header
// as they were: replaced ones, deleted ones and new ones alike.
TYPED_TEST_P(StoreContract, AFailedCommitLeavesEverythingAsItWas) {
    struct Case {
        const char* name;
        int failAfter;  // writes done before the exception
        bool header;    // whether a header was there before
    };
    for (const Case& c : {Case{"at once", 0, true}, Case{"after the header", 1, true},
                          Case{"half-way", 4, true}, Case{"in the nested scope", 8, true},
                          Case{"at the end", 10, true}, Case{"without a header", 10, false}}) {
        SCOPED_TRACE(c.name);
        TypeParam factory;
        auto shared = factory.make();
        auto& store = *shared;
        auto line = someLine(), otherLine = someLine();
        auto family = someFamily();
        auto attachment = someAttachment(), otherAttachment = someAttachment();
        if (c.header) store.saveHeader(someHeader(7));
        store.saveLine(line);
        store.saveLine(otherLine);
        store.saveFamily(family);
        store.saveAttachment(attachment);
        store.saveAttachment(otherAttachment);
        auto header = store.loadHeader();
        auto lines = this->sortedById(store.loadLines());
        auto attachments = this->sortedById(store.loadAttachments());

        int done = 0;
        auto step = [&](auto write) {
            if (done++ == c.failAfter) throw StoreFailure("half-way");
            write();
        };
        EXPECT_THROW_EQ(store.inOneCommit([&] {
            step([&] { store.saveHeader(someHeader(6, true)); });
            step([&] { store.saveLine(someLine(line.id, 9, Date(5))); });
            step([&] { store.deleteLine(otherLine.id); });
            step([&] { store.saveLine(someLine()); });
            step([&] { store.deleteFamily(family.id); });
            step([&] { store.saveFamily(someFamily()); });
            step([&] { store.saveAttachment(someAttachment(attachment.id, 9, Date(5), 300)); });
            store.inOneCommit([&] {
                step([&] { store.deleteAttachment(otherAttachment.id); });
                step([&] { store.saveAttachment(someAttachment()); });
            });
            step([&] { store.deleteHeader(); });
            step([] {});
        }),
                        StoreFailure("half-way"));

        EXPECT_EQ(store.loadHeader(), header);
        EXPECT_EQ(this->sortedById(store.loadLines()), lines);
        EXPECT_EQ(store.loadFamilies(), std::vector{family});
        EXPECT_EQ(this->sortedById(store.loadAttachments()), attachments);
        EXPECT_EQ(store.loadAttachmentContent(attachment.id), attachment.contentCiphertext);
        EXPECT_EQ(store.loadAttachmentContent(otherAttachment.id), otherAttachment.contentCiphertext);
        // The store goes on: the next scope and the next single write commit as usual.
        store.inOneCommit([&] { store.deleteLine(line.id); });
        store.deleteLine(otherLine.id);
        EXPECT_TRUE(store.loadLines().empty());
    }
}

REGISTER_TYPED_TEST_SUITE_P(StoreContract, FreshStoreIsEmpty, KeepsOneHeaderAndDeletesItAlone,
                            RecordsRoundTripExactly, SavingUnderAStoredIdReplacesTheRecord,
                            DeletionsReportAbsenceOnlyWhereTheContractSays, OneLineReadAgreesWithTheListing,
                            OneFamilyReadAgreesWithTheListing, OneCommitKeepsWhatItsWorkWrote,
                            AFailedCommitLeavesEverythingAsItWas);

}  // namespace tirelo::test
