/*
 * Checks the conversion of a legacy vault's ordered lines into entries. An outline is built
 * through the line operations together with the entries it should give, the vault is converted,
 * and the result is read back and compared without identifiers. Other tests cover empty, current
 * and locked vaults, a failure at each store call in turn, the count of lines left out, and the
 * safety copy that comes before any change. The version in the header, stored and in memory, tells
 * whether a vault is still to be converted.
 */
#include <gtest/gtest.h>

#include <map>

#include "TireloCore/backup/BackupError.h"
#include "TireloCore/crypto/ContentCipher.h"
#include "TireloCore/crypto/TireloError.h"
#include "tests/core/vault/LegacyVault.h"
#include "tests/support/Expect.h"
#include "tests/support/Tamper.h"
#include "tests/support/TestFolder.h"

namespace tirelo {
namespace {

using std::nullopt;
using test::StoreOperation;

// Differs from the date given to the lines, so an entry that kept a line's own date would be
// noticed.
const Date conversion(730000000);
const Date earlier(700000000);

// An entry without its identifier: fields, family name, order date and the other dates.
struct Made {
    std::map<std::string, std::string> fields;
    std::string family;
    double orderedAt;

    friend bool operator==(const Made&, const Made&) = default;
    // Lets a failed comparison print the entries in readable form.
    friend std::ostream& operator<<(std::ostream& out, const Made& m) {
        out << "{";
        for (const auto& [k, v] : m.fields) out << k << "=" << v << " ";
        return out << "family=" << m.family << " at=" << m.orderedAt << "}";
    }
};

// What a converted vault is measured against: names by family identifier, the entries in listing
// order, and the number of family records, which conversion must leave unchanged.
struct Outline {
    std::map<Uuid, std::string> familyNames;
    std::vector<Made> expected;
    std::size_t familyRecords = 0;
};

// A small outline with every rule of the walk in it, built through the line operations.
Outline buildOutline(test::LegacyVault& v) {
    Outline o;
    auto bank = v->createFamily("Banque");
    auto leisure = v->createFamily("Loisirs");
    o.familyNames = {{bank.id, "Banque"}, {leisure.id, "Loisirs"}};
    o.familyRecords = 2;
    // The rank is the line's order date in seconds, so it reappears as the order date of the entry
    // that the line starts.
    auto add = [&](double rank, LineKind kind, const char* value, std::int64_t depth = 0,
                   std::optional<Uuid> family = nullopt) {
        return v->insertLine(kind, value, family, earlier, Date(rank), depth);
    };
    // Comes before any family or group, so its entry has neither family nor subject.
    add(1, LineKind::login, "perdu");
    add(2, LineKind::family, "Banque", 0, bank.id);
    // Has no fields of its own before the next group, yet still gives an entry holding just its
    // subject.
    add(3, LineKind::group, "A", 0);
    // One level below A, so its subject is the path of both names. The entry takes the rank of
    // this group line, 4, not that of its first field, 5.
    add(4, LineKind::group, "B", 1);
    auto edited = add(5, LineKind::login, "ancien");
    v->editLine(edited.id, LineKind::login, " moi ",
                earlier.addingSeconds(1));  // history is not carried over
    add(6, LineKind::password, "pw");
    // Trimmed and used as the url. The address in the next line finds the url filled and goes into
    // the comment, joined to "deux mots" by a line break.
    add(7, LineKind::description, "  https://banque.example  ");
    add(8, LineKind::comment, "https://second.example");
    add(9, LineKind::comment, "  deux mots  ");
    // Blank once trimmed, so it adds nothing to the entry.
    add(10, LineKind::description, "   ");
    // The entry already has a login, so a second one starts a new entry under the same path, at
    // rank 11.
    add(11, LineKind::login, "autre");
    // Stays in the comment although this entry has no url yet.
    add(12, LineKind::comment, "HTTPS://CAPS.example");
    // Same depth as B, so it replaces B in the path and keeps A above it.
    add(13, LineKind::group, "B2", 1);
    add(14, LineKind::login, "x2");
    // Back at depth 0, which drops A from the path. Its one line is trashed, so the entry is left
    // with the subject alone.
    add(15, LineKind::group, "C", 0);
    auto trashed = add(16, LineKind::login, "jeté");
    v->trashLine(trashed.id, earlier);
    // A new family also ends the current group: the entry at rank 18 has no subject.
    add(17, LineKind::family, "Loisirs", 0, leisure.id);
    add(18, LineKind::comment, "http://club.example/a b");
    // A family line without an identifier ends the current family, so the entry at rank 20 belongs
    // to none.
    add(19, LineKind::family, "sans famille");
    add(20, LineKind::password, "seul");
    add(21, LineKind::group, " \n ", 0);  // a draft of blanks makes no entry
    // Altered in the inner store after being written, so it can no longer be read. It must not
    // appear among the expected entries.
    auto damaged = add(22, LineKind::login, "illisible");
    auto record = v.store->inner().loadLines();
    for (auto r : record) {
        if (r.id != damaged.id) continue;
        r.payloadCiphertext = test::flipByte(r.payloadCiphertext, 3);
        v.store->inner().saveLine(r);
    }

    const std::string path = "A \xE2\x80\xBA B";
    // Twenty-two lines give eight entries. The last number of each is the rank of the line that
    // started it.
    o.expected = {
        {{{"login", "perdu"}}, "", 1},
        {{{"subject", "A"}}, "Banque", 3},
        {{{"subject", path},
          {"login", "moi"},
          {"password", "pw"},
          {"url", "https://banque.example"},
          {"comment", "https://second.example\ndeux mots"}},
         "Banque",
         4},
        {{{"subject", path}, {"login", "autre"}, {"comment", "HTTPS://CAPS.example"}}, "Banque", 11},
        {{{"subject", "A \xE2\x80\xBA B2"}, {"login", "x2"}}, "Banque", 13},
        {{{"subject", "C"}}, "Banque", 15},
        {{{"comment", "http://club.example/a b"}}, "Loisirs", 18},
        {{{"password", "seul"}}, "", 20},
    };
    return o;
}

// Checks here what is the same for every converted entry: both dates are those of the conversion,
// with no history and no deletion date. The rest is returned in listing order, so comparing the
// vectors checks the order too.
std::vector<Made> madeEntries(test::LegacyVault& v, const Outline& o) {
    std::vector<Made> out;
    for (const auto& e : v->entries()) {
        EXPECT_FALSE(e.isDamaged) << "a record left that is not an entry";
        EXPECT_EQ(e.createdAt, conversion);
        EXPECT_EQ(e.updatedAt, conversion);
        EXPECT_TRUE(e.versions.empty());
        EXPECT_FALSE(e.deletedAt);
        Made m{{}, e.familyID ? o.familyNames.at(*e.familyID) : "", e.orderedAt.secondsSinceReference()};
        for (const auto& [field, value] : e.fields) m.fields[std::string(field.rawValue())] = value;
        out.push_back(m);
    }
    return out;
}

void expectConverted(test::LegacyVault& v, const Outline& o) {
    EXPECT_EQ(madeEntries(v, o), o.expected);
    // The stored header and the one held by the open vault are checked separately, since one could
    // be raised without the other.
    EXPECT_EQ(v.store->inner().loadHeader()->version, VaultHeader::currentVersion);
    EXPECT_EQ(v->header().version, VaultHeader::currentVersion);
    EXPECT_FALSE(v->needsMigration());
    EXPECT_EQ(v.store->inner().loadFamilies().size(), o.familyRecords);
}

TEST(Conversion, TurnsAnOutlineIntoEntries) {
    test::LegacyVault v;
    auto outline = buildOutline(v);
    const auto header = *v.store->inner().loadHeader();
    v->migrateToEntries(conversion);
    expectConverted(v, outline);
    // The envelope is carried over unchanged, so the same password still opens the vault.
    EXPECT_EQ(v.store->inner().loadHeader()->envelope, header.envelope);
}

TEST(Conversion, VaultsWithoutLiveLinesEndEmptyInTheCurrentFormat) {
    // First a vault with no lines at all, then one whose lines are all trashed. Trashed records
    // must be gone from the store as well.
    for (bool withTrashedLines : {false, true}) {
        test::LegacyVault v;
        if (withTrashedLines) {
            for (auto kind : {LineKind::group, LineKind::login}) {
                auto line = v->insertLine(kind, "x", nullopt, earlier, nullopt, 0);
                v->trashLine(line.id, earlier);
            }
        }
        v->migrateToEntries(conversion);
        EXPECT_TRUE(v.store->inner().loadLines().empty());
        EXPECT_EQ(v.store->inner().loadHeader()->version, VaultHeader::currentVersion);
    }
}

TEST(Conversion, LeavesAVaultInTheCurrentFormatAlone) {
    auto store = std::make_shared<test::SpyStore>();
    auto vault = Vault::create(store, "mdp", KdfParams::cheapest());
    Entry entry(Uuid::random(), {{EntryField::login, "moi"}}, nullopt, {}, nullopt, earlier, earlier, earlier,
                false);
    vault.saveEntry(entry);
    store->clearCalls();
    vault.migrateToEntries(conversion);
    // Not even a read is made: the header already held by the vault is enough to decide.
    EXPECT_TRUE(store->calls().empty());
    ASSERT_EQ(vault.entries().size(), 1u);
    EXPECT_EQ(vault.entries()[0].fields, entry.fields);
}

TEST(Conversion, LockedVaultReadsNothing) {
    test::LegacyVault v;
    v->insertLine(LineKind::login, "moi", nullopt, earlier, nullopt, 0);
    v->lock();
    v.store->clearCalls();
    EXPECT_THROW_EQ(v->migrateToEntries(conversion), TireloError::vaultLocked);
    EXPECT_TRUE(v.store->calls().empty());
}

TEST(Conversion, InterruptedAtAnyStoreCallLosesNothingWhenRunAgain) {
    // A first, undisturbed run records the sequence of store calls. Each call is then made to fail
    // in turn, on a freshly built vault.
    std::vector<StoreOperation> calls;
    {
        test::LegacyVault v;
        buildOutline(v);
        v.store->clearCalls();
        v->migrateToEntries(conversion);
        calls = v.store->operations();
    }
    // Guards against a near-empty recording, with which the loop below would pass while testing
    // next to nothing.
    ASSERT_GT(calls.size(), 10u);
    for (std::size_t k = 0; k < calls.size(); ++k) {
        SCOPED_TRACE(::testing::Message() << "failing call " << k << " (" << calls[k] << ")");
        test::LegacyVault v;
        auto outline = buildOutline(v);
        // Turns the position in the whole sequence into a position among calls of the same
        // operation. With load, save, save and k = 2, the failing call is the second save.
        const int nth =
            static_cast<int>(std::count(calls.begin(), calls.begin() + static_cast<long>(k) + 1, calls[k]));
        v.store->failOn(calls[k], nth, test::StoreFailure());
        EXPECT_THROW_EQ(v->migrateToEntries(conversion), test::StoreFailure());
        // Nothing is ever converted twice, and the vault's header follows the stored one.
        EXPECT_EQ(v->header().version, Vault::legacyVersion);
        // Neither header may show the new version before every store call has succeeded, or the
        // second run would take the vault for converted and skip it.
        EXPECT_EQ(v.store->inner().loadHeader()->version, Vault::legacyVersion);
        v.store->clearFailures();
        v->migrateToEntries(conversion);
        expectConverted(v, outline);
    }
}

// Records of an older vault that do not open as lines, each as a user's file could hold it.
std::vector<std::pair<const char*, Bytes>> unreadablePayloads(test::LegacyVault& v) {
    const auto key = *v->dataKey();
    // Takes valid JSON only, because the text is parsed before sealing. The payload that is not
    // JSON is therefore sealed below as raw bytes.
    const auto sealed = [&](const char* payload) { return v->seal(json::parse(payload)); };
    const std::string notJson = "login: moi";
    return {
        {"a kind in the wrong case", sealed(R"({"kind":"Login","value":"moi","versions":[]})")},
        {"a number as value", sealed(R"({"kind":"login","value":5,"versions":[]})")},
        {"a bad family identifier",
         sealed(R"({"kind":"login","value":"moi","familyID":"banque","versions":[]})")},
        {"a payload that is not JSON",
         ContentCipher::sealData(
             std::span(reinterpret_cast<const std::uint8_t*>(notJson.data()), notJson.size()), key)},
        {"a box not sealed under the key",
         test::resealUnderForeignKey(sealed(R"({"kind":"login","value":"moi","versions":[]})"), key)},
        {"an empty payload", Bytes{}},
    };
}

TEST(Conversion, CountsWhatItLeavesOutAndCopiesTheStoreBeforeAnyChange) {
    for (bool withLeftOut : {true, false}) {
        SCOPED_TRACE(withLeftOut ? "unreadable and trashed lines" : "every line readable");
        test::LegacyVault v;
        v->insertLine(LineKind::login, "moi", nullopt, earlier, Date(1), 0);
        v->insertLine(LineKind::password, "pw", nullopt, earlier, Date(2), 0);
        std::size_t unreadable = 0;
        if (withLeftOut) {
            auto thrown = v->insertLine(LineKind::login, "jeté", nullopt, earlier, Date(3), 0);
            v->trashLine(thrown.id, earlier);
            for (const auto& [name, payload] : unreadablePayloads(v)) {
                const Uuid id = Uuid::random();
                v.store->saveLine(
                    {id, v->seal(json::Json(id.uuidString())), payload, earlier, earlier, Date(4)});
                // Makes sure that each payload really reads as damaged, so the count expected
                // below stands for what it claims.
                EXPECT_TRUE(v->decodeLine(*v.store->loadLine(id)).isDamaged) << name;
                ++unreadable;
            }
        }
        v.store->clearCalls();
        test::TestFolder folder;
        const auto outcome = v->migrateToEntries(conversion, folder.rescue);
        EXPECT_EQ(outcome.damagedLines, static_cast<std::int64_t>(unreadable));
        EXPECT_EQ(outcome.trashedLines, withLeftOut ? 1 : 0);
        // A store held in memory has no file to copy: the conversion goes on without one.
        EXPECT_EQ(outcome.safetyCopy, nullopt);
        EXPECT_TRUE(test::filesIn(folder.rescue).empty());
        ASSERT_FALSE(v.store->calls().empty());
        // The copy is asked for before anything is read or written, even from a store that has no
        // file.
        EXPECT_EQ(v.store->calls().front().operation, StoreOperation::writeCopy);
        EXPECT_EQ(v.store->count(StoreOperation::writeCopy), 1);
        // The login and the password join in one entry. With lines left out, nine records (two
        // readable, one trashed, six unreadable) come down to this one.
        EXPECT_EQ(v.store->inner().loadLines().size(), 1u);
        ASSERT_EQ(v->entries().size(), 1u);
    }
}

TEST(Conversion, ConvertsNothingWhenTheCopyCannotBeMade) {
    test::LegacyVault v;
    v->insertLine(LineKind::login, "moi", nullopt, earlier, Date(1), 0);
    const auto before = v.store->inner().loadLines();
    test::TestFolder folder;
    v.store->failOn(StoreOperation::writeCopy, 1, test::StoreFailure());
    v.store->clearCalls();
    // The store's own error comes out as a backup error, which tells the caller that the copy
    // failed and not the conversion.
    EXPECT_THROW_EQ(v->migrateToEntries(conversion, folder.rescue), BackupError::safetyCopyNotWritten);
    // The failed copy is the sole store call: the conversion stops there, with lines and header as
    // they were.
    EXPECT_EQ(v.store->operations(), std::vector{StoreOperation::writeCopy});
    EXPECT_TRUE(v->needsMigration());
    EXPECT_EQ(v.store->inner().loadHeader()->version, Vault::legacyVersion);
    EXPECT_EQ(v.store->inner().loadLines(), before);
}

}  // namespace
}  // namespace tirelo
