#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "TireloCore/store/StoredRecords.h"
#include "TireloCore/store/VaultStore.h"
#include "TireloCore/vault/EntryCache.h"
#include "TireloCore/vault/Vault.h"

namespace tirelo::test {

// Every member, not only the identity the lists compare.
inline void expectSameEntries(const std::vector<Entry>& cached, const std::vector<Entry>& full, int step) {
    ASSERT_EQ(cached.size(), full.size()) << "step " << step;
    for (std::size_t i = 0; i < full.size(); ++i) {
        const Entry& a = cached[i];
        const Entry& b = full[i];
        EXPECT_EQ(a.id(), b.id()) << "step " << step;
        EXPECT_TRUE(a.payload() == b.payload()) << "step " << step;
        EXPECT_EQ(a.createdAt, b.createdAt);
        EXPECT_EQ(a.updatedAt, b.updatedAt);
        EXPECT_EQ(a.orderedAt, b.orderedAt);
        EXPECT_EQ(a.isDamaged, b.isDamaged) << "step " << step;
    }
}

// Random edits through the vault and behind its back, each followed by none, one or more
// listings through one cache: each listing must be the full decoding of the store. `behind`
// writes records as another program would (the same store, or a second connection to its file).
inline void checkListingsAfterRandomEdits(Vault& vault, VaultStore& behind, int steps, unsigned seed) {
    const Family family = vault.createFamily("Travail");
    std::mt19937 random(seed);
    EntryCache cache;
    std::vector<Entry> listed;
    std::map<Uuid, StoredLine> lastRecords;  // as the last listing read them
    std::vector<Uuid> ids;
    Date now(720000000);
    const auto pick = [&] {
        return ids[std::uniform_int_distribution<std::size_t>(0, ids.size() - 1)(random)];
    };
    for (int step = 0; step < steps; ++step) {
        now = now.addingSeconds(1);
        const int action = ids.empty() ? 0 : std::uniform_int_distribution<int>(0, 9)(random);
        const std::string text = "valeur " + std::to_string(step);
        switch (action) {
            case 0:
            case 1:
                ids.push_back(vault
                                  .createEntry({{EntryField::subject, text}, {EntryField::password, text}},
                                               std::nullopt, now)
                                  .id());
                break;
            case 2: {
                const Entry current = vault.entry(pick());
                if (!current.isDamaged) vault.updateEntry(current.id(), {{EntryField::password, text}}, now);
                break;
            }
            case 3: {
                const Entry current = vault.entry(pick());
                if (!current.isDamaged)
                    vault.moveEntry(current.id(), step % 2 ? std::optional(family.id) : std::nullopt, now);
                break;
            }
            case 4: vault.trashEntry(pick(), now); break;
            case 5: {
                const Entry current = vault.entry(pick());
                if (current.deletedAt) vault.restoreEntry(current.id(), now);
                break;
            }
            case 6: {
                const Uuid id = pick();
                vault.purgeEntry(id);
                std::erase(ids, id);
                break;
            }
            case 9: break;  // nothing written: the next listings must still be right
            default: {
                // The record rewritten behind the vault's back, its dates kept: only its bytes tell.
                const Uuid id = pick();
                for (StoredLine line : behind.loadLines()) {
                    if (line.id != id) continue;
                    if (action == 7) {
                        line.payloadCiphertext.back() ^= 0x01;
                    } else {
                        line.orderedAt = now;
                    }
                    behind.saveLine(line);
                }
            }
        }
        // A damaged entry sent to the trash is gone for good.
        ids.clear();
        for (const StoredLine& line : behind.loadLines()) ids.push_back(line.id);
        const int listings = std::uniform_int_distribution<int>(0, 2)(random);
        for (int l = 0; l < listings; ++l) {
            // Now and then the holder gives back something else than the last list.
            const int given = std::uniform_int_distribution<int>(0, 9)(random);
            if (given == 0) listed.clear();
            if (given == 1) std::reverse(listed.begin(), listed.end());
            listed = vault.entries(cache, listed);
            expectSameEntries(listed, vault.entries(), step);
            // Told rewritten: exactly the records new or changed since the last listing.
            std::vector<Uuid> rewritten;
            std::map<Uuid, StoredLine> records;
            for (StoredLine& line : behind.loadLines()) {
                const auto before = lastRecords.find(line.id);
                const bool same = before != lastRecords.end() && before->second.createdAt == line.createdAt &&
                                  before->second.updatedAt == line.updatedAt &&
                                  before->second.orderedAt == line.orderedAt &&
                                  before->second.payloadCiphertext == line.payloadCiphertext &&
                                  before->second.witnessCiphertext == line.witnessCiphertext;
                if (!same) rewritten.push_back(line.id);
                const Uuid id = line.id;
                records.emplace(id, std::move(line));
            }
            lastRecords = std::move(records);
            std::vector<Uuid> told = cache.rewritten();
            std::sort(told.begin(), told.end());
            std::sort(rewritten.begin(), rewritten.end());
            EXPECT_EQ(told, rewritten) << "step " << step;
            if (::testing::Test::HasFailure()) return;
        }
    }
    EXPECT_GT(cache.size(), 0u);
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    std::vector<Entry> none;
    expectSameEntries(vault.entries(cache, none), vault.entries(), -1);
}

}  // namespace tirelo::test
