/*
 * Checks how a vault stores, orders, edits, trashes and searches its lines, through a LegacyVault
 * whose -> reaches the vault and whose store is a recording spy. A line is stored as a sealed
 * witness holding its identifier and a sealed payload holding its kind, value, depth and versions,
 * with its dates of creation, update and rank beside them. Tests read those records behind the
 * vault with recordOf(), or write broken ones through inner(), to see how decoding and editing
 * treat them. The call-count tests show which operations write and which stop early because
 * nothing would change.
 */
#include <gtest/gtest.h>

#include <functional>

#include "TireloCore/crypto/TireloError.h"
#include "tests/core/vault/LegacyVault.h"
#include "tests/support/Expect.h"
#include "tests/support/Tamper.h"

namespace tirelo {
namespace {

using test::StoreOperation;
using Op = StoreOperation;
using std::nullopt;

const Date now(720000000);

Uuid idFrom(const char* text) { return *Uuid::parse(text); }

// Reloads the records and returns a reference into a static vector, so the reference holds only
// until the next call; take a copy to keep a record longer. The identifier must be in the store,
// as the search result is dereferenced directly.
const StoredLine& recordOf(test::LegacyVault& v, const Uuid& id) {
    static std::vector<StoredLine> records;
    records = v.store->inner().loadLines();
    return *std::find_if(records.begin(), records.end(), [&](const StoredLine& r) { return r.id == id; });
}

TEST(VaultLines, EmptyStoreListsNothingAndPurgesAnything) {
    test::LegacyVault v;
    EXPECT_TRUE(v->loadLines().empty());
    EXPECT_TRUE(v->visibleLines().empty());
    EXPECT_TRUE(v->trashedLines().empty());
    EXPECT_THROW_EQ(v->line(Uuid::random()), TireloError::lineNotFound);
    EXPECT_NO_THROW(v->purgeLine(Uuid::random()));
}

TEST(VaultLines, InsertedLinesReadBackInRankAndTrashOrder) {
    test::LegacyVault v;
    auto family = v->createFamily("Banque");
    // Depth is kept for groups and cut at zero: 2 stays 2, the -2 below becomes 0, and the 3 given
    // to a login is dropped to 0.
    auto group = v->insertLine(LineKind::group, "Comptes", nullopt, now, Date(30), 2);
    auto deepLogin = v->insertLine(LineKind::login, "moi", nullopt, now, Date(10), 3);
    auto flatGroup = v->insertLine(LineKind::group, "Plat", nullopt, now, Date(40), -2);
    // Without a rank, the line is ordered by its creation date, here 720000000, which puts it
    // after the ranks 10, 30 and 40.
    auto familyLine = v->insertLine(LineKind::family, "Banque", family.id, now, nullopt, 0);
    EXPECT_EQ(deepLogin.depth, 0);
    EXPECT_EQ(flatGroup.depth, 0);
    EXPECT_EQ(group.depth, 2);
    EXPECT_EQ(familyLine.orderedAt, now);
    EXPECT_EQ(familyLine.createdAt, now);

    EXPECT_EQ(v->loadLines(), (std::vector<Line>{deepLogin, group, flatGroup, familyLine}));
    EXPECT_EQ(v->line(group.id), group);
    EXPECT_THROW_EQ(v->insertLine(LineKind::family, "X", Uuid::random(), now, nullopt, 0),
                    TireloError::familyNotFound);
    EXPECT_EQ(v->loadLines().size(), 4u);

    // Equal ranks and equal deletion dates fall back to the identifier text.
    Line a(idFrom("B0000000-0000-0000-0000-000000000000"), LineKind::comment, "a", nullopt, {}, Date(5), now,
           now, Date(1), 0, false);
    // b has the smaller identifier but is saved after a, and latest has the greatest identifier
    // but the newest deletion date. Neither saving order nor identifier order alone gives the
    // expected trash: latest, then b, then a.
    Line b = a;
    b.id = idFrom("A0000000-0000-0000-0000-000000000000");
    Line latest = a;
    latest.id = idFrom("C0000000-0000-0000-0000-000000000000");
    latest.deletedAt = Date(9);
    for (const auto& l : {a, b, latest}) v->saveLine(l);
    auto trashed = v->trashedLines();
    ASSERT_EQ(trashed.size(), 3u);
    EXPECT_EQ(trashed[0].id, latest.id);
    EXPECT_EQ(trashed[1].id, b.id);
    EXPECT_EQ(trashed[2].id, a.id);
    auto loaded = v->loadLines();
    // The whole list still includes trashed lines, and rank 5 puts them ahead of rank 10.
    // visibleLines() leaves them out, hence 4 of the 7.
    EXPECT_EQ(loaded[0].id, b.id);
    EXPECT_EQ(loaded[1].id, a.id);
    EXPECT_EQ(v->visibleLines().size(), 4u);
}

TEST(VaultLines, DecodingMarksDamageButNeverFails) {
    test::LegacyVault v;
    const auto id = Uuid::random();
    auto witness = v->seal(json::Json(id.uuidString()));
    auto otherWitness = v->seal(json::Json(Uuid::random().uuidString()));
    // This payload has no depth; decoding fills in 0 instead of calling it damaged.
    auto bare = v->seal(json::parse(R"({"kind":"group","value":"G","versions":[]})"));
    auto entryPayload = v->seal(json::parse(R"({"fields":{"login":"moi"},"versions":[]})"));
    const auto key = *v->dataKey();
    struct Case {
        const char* name;
        Bytes witness, payload;
        bool damaged;
        LineKind kind;
        std::string value;
    };
    // Each box is judged apart. The witness has to open under the vault's key, but the identifier
    // inside is not compared, so another line's witness passes. A witness that fails marks the
    // line damaged yet leaves its payload readable ("G"); a payload that fails gives an empty
    // description line instead.
    const Case cases[] = {
        {"payload without depth", witness, bare, false, LineKind::group, "G"},
        {"witness of another identifier", otherWitness, bare, false, LineKind::group, "G"},
        {"witness under another key", test::resealUnderForeignKey(witness, key), bare, true, LineKind::group,
         "G"},
        {"an entry's payload", witness, entryPayload, true, LineKind::description, ""},
        {"payload under another key", witness, test::resealUnderForeignKey(bare, key), true,
         LineKind::description, ""},
        {"payload as a witness", witness, witness, true, LineKind::description, ""},
    };
    for (const auto& c : cases) {
        StoredLine record{id, c.witness, c.payload, Date(1), Date(2), Date(3)};
        auto line = v->decodeLine(record);
        EXPECT_EQ(line.isDamaged, c.damaged) << c.name;
        EXPECT_EQ(line.kind, c.kind) << c.name;
        EXPECT_EQ(line.value, c.value) << c.name;
        EXPECT_EQ(line.depth, 0) << c.name;
        EXPECT_EQ(line.id, id);
        EXPECT_EQ(line.createdAt, Date(1));
        EXPECT_EQ(line.updatedAt, Date(2));
        EXPECT_EQ(line.orderedAt, Date(3));
    }
}

TEST(VaultLines, SavingKeepsTheStoredCreationDateAndAlwaysWritesTheDepth) {
    test::LegacyVault v;
    auto line = v->insertLine(LineKind::comment, "note", nullopt, now, Date(7), 0);
    // All three dates are changed, but the record keeps now as its creation date: saving an
    // existing line takes that one from the store.
    line.createdAt = Date(1);
    line.updatedAt = Date(2);
    line.orderedAt = Date(3);
    v->saveLine(line);
    const auto& record = recordOf(v, line.id);
    EXPECT_EQ(record.createdAt, now);
    EXPECT_EQ(record.updatedAt, Date(2));
    EXPECT_EQ(record.orderedAt, Date(3));
    EXPECT_EQ(v->openString(record.witnessCiphertext), line.id.uuidString());
    auto payload = ContentCipher::openJson(record.payloadCiphertext, *v->dataKey());
    EXPECT_EQ(payload.at("depth"), 0);

    auto damaged = line;
    damaged.isDamaged = true;
    EXPECT_THROW_EQ(v->saveLine(damaged), TireloError::corruptedData);
}

TEST(VaultLines, EditsKeepAHistoryAndWriteOnlyChanges) {
    test::LegacyVault v;
    auto family = v->createFamily("Banque");
    auto line = v->insertLine(LineKind::family, "Banque", family.id, now, nullopt, 0);

    v.store->clearCalls();
    // Neither kind nor value changes, so nothing is saved in spite of the new date.
    v->editLine(line.id, LineKind::family, "Banque", Date(1));
    v->editLine(line.id, LineKind::family, "Banque", Date(1));
    EXPECT_EQ(v.store->count(Op::saveLine), 0);

    v->editLine(line.id, LineKind::family, "Banques", Date(2));
    EXPECT_EQ(v->line(line.id).familyID, family.id);
    // Changing the kind away from family also drops the link to the family. Each version holds the
    // pair that was replaced, dated by the edit that replaced it: "Banque" carries Date(2), not
    // the date it was written.
    v->editLine(line.id, LineKind::group, "Banques", Date(3));
    auto edited = v->line(line.id);
    EXPECT_FALSE(edited.familyID);
    EXPECT_EQ(edited.updatedAt, Date(3));
    EXPECT_EQ(edited.versions, (std::vector<LineVersion>{{LineKind::family, "Banque", Date(2)},
                                                         {LineKind::family, "Banques", Date(3)}}));

    // Restoring the first of two versions appends the pair it replaces.
    v->restoreLineVersion(line.id, 0, Date(4));
    auto restored = v->line(line.id);
    EXPECT_EQ(restored.kind, LineKind::family);
    EXPECT_EQ(restored.value, "Banque");
    ASSERT_EQ(restored.versions.size(), 3u);
    EXPECT_EQ(restored.versions[2], (LineVersion{LineKind::group, "Banques", Date(4)}));
    // With three versions the valid positions are 0 to 2; both neighbours of that range are
    // refused.
    for (std::int64_t bad : {-1, 3}) {
        EXPECT_THROW_EQ(v->restoreLineVersion(line.id, bad, Date(5)), TireloError::lineNotFound);
    }

    v->trashLine(line.id, Date(6));
    v->trashLine(line.id, Date(7));
    EXPECT_EQ(v->line(line.id).deletedAt, Date(6));

    auto group = v->insertLine(LineKind::group, "G", nullopt, now, nullopt, 1);
    // The group starts at depth 1, so reaching 0 proves that -4 was cut to zero and not ignored.
    v->setGroupDepth(group.id, -4, Date(8));
    EXPECT_EQ(v->line(group.id).depth, 0);
    EXPECT_THROW_EQ(v->setGroupDepth(line.id, 2, Date(8)), TireloError::lineNotFound);
    v->reorderLine(group.id, Date(99), Date(9));
    EXPECT_EQ(v->line(group.id).orderedAt, Date(99));
    EXPECT_EQ(v->line(group.id).updatedAt, Date(9));
}

TEST(VaultLines, StoreCallsOfEachOperation) {
    test::LegacyVault v;
    auto family = v->createFamily("Banque");
    auto login = v->insertLine(LineKind::login, "moi", nullopt, now, nullopt, 0);
    v->editLine(login.id, LineKind::login, "toi", Date(1));
    auto group = v->insertLine(LineKind::group, "G", nullopt, now, nullopt, 0);
    // Each reads the one record it works on.
    const std::vector<Op> read = {Op::loadLine}, write = {Op::loadLine, Op::loadLine, Op::saveLine};
    struct Case {
        const char* name;
        std::function<void()> run;
        std::vector<Op> expected;
    };
    // The order matters, as the cases share one login and one group. Each "same" case repeats the
    // call before it, so it finds its value already in place and stops after reading. Restoring
    // reads once for the version and then goes on like an edit: three reads and a save, or two
    // reads when "moi" is already back.
    const Case cases[] = {
        {"save", [&] { v->saveLine(v->line(login.id)); }, write},
        {"insert",
         [&] { v->insertLine(LineKind::comment, "c", nullopt, now, nullopt, 0); },
         {Op::loadLine, Op::saveLine}},
        {"insert in a family",
         [&] { v->insertLine(LineKind::family, "F", family.id, now, nullopt, 0); },
         {Op::loadFamilies, Op::loadLine, Op::saveLine}},
        {"reorder", [&] { v->reorderLine(login.id, Date(50), Date(2)); }, write},
        {"reorder, same rank", [&] { v->reorderLine(login.id, Date(50), Date(2)); }, read},
        {"depth", [&] { v->setGroupDepth(group.id, 1, Date(2)); }, write},
        {"depth, same", [&] { v->setGroupDepth(group.id, 1, Date(2)); }, read},
        {"edit", [&] { v->editLine(login.id, LineKind::login, "nous", Date(2)); }, write},
        {"edit, same", [&] { v->editLine(login.id, LineKind::login, "nous", Date(2)); }, read},
        {"restore",
         [&] { v->restoreLineVersion(login.id, 0, Date(3)); },
         {Op::loadLine, Op::loadLine, Op::loadLine, Op::saveLine}},
        {"restore, same", [&] { v->restoreLineVersion(login.id, 0, Date(3)); }, {Op::loadLine, Op::loadLine}},
        {"trash", [&] { v->trashLine(login.id, Date(4)); }, write},
        {"trash again", [&] { v->trashLine(login.id, Date(5)); }, read},
        {"purge", [&] { v->purgeLine(login.id); }, {Op::deleteLine}},
    };
    for (const auto& c : cases) {
        v.store->clearCalls();
        c.run();
        EXPECT_EQ(v.store->operations(), c.expected) << c.name;
    }
}

TEST(VaultLines, DamagedLinesCanOnlyBeReadAndPurged) {
    test::LegacyVault v;
    auto line = v->insertLine(LineKind::login, "moi", nullopt, now, nullopt, 0);
    // A copy, because recordOf() is called again below and refills its vector.
    auto record = recordOf(v, line.id);
    record.payloadCiphertext = test::flipByte(record.payloadCiphertext, 20);
    v.store->inner().saveLine(record);
    ASSERT_TRUE(v->line(line.id).isDamaged);
    const std::function<void()> changes[] = {
        [&] { v->reorderLine(line.id, Date(1), Date(1)); },
        [&] { v->setGroupDepth(line.id, 1, Date(1)); },
        [&] { v->editLine(line.id, LineKind::comment, "x", Date(1)); },
        [&] { v->restoreLineVersion(line.id, 0, Date(1)); },
        [&] { v->trashLine(line.id, Date(1)); },
        [&] { v->saveLine(v->line(line.id)); },
    };
    // Damage is reported ahead of a wrong kind: setGroupDepth() gives corruptedData here, though a
    // sound line that is not a group gives lineNotFound.
    for (const auto& change : changes) EXPECT_THROW_EQ(change(), TireloError::corruptedData);
    EXPECT_EQ(recordOf(v, line.id), record);
    v->purgeLine(line.id);
    EXPECT_TRUE(v->loadLines().empty());
}

TEST(VaultLines, LockedVaultTouchesNoStore) {
    test::LegacyVault v;
    auto family = v->createFamily("Banque");
    auto line = v->insertLine(LineKind::login, "moi", nullopt, now, nullopt, 0);
    v->lock();
    v.store->clearCalls();
    const std::function<void()> operations[] = {
        [&] { v->loadLines(); },
        [&] { v->visibleLines(); },
        [&] { v->trashedLines(); },
        [&] { v->line(line.id); },
        [&] { v->saveLine(line); },
        [&] { v->insertLine(LineKind::login, "x", nullopt, now, nullopt, 0); },
        [&] { v->insertLine(LineKind::family, "x", family.id, now, nullopt, 0); },
        [&] { v->editLine(line.id, LineKind::login, "x", now); },
        [&] { v->trashLine(line.id, now); },
        [&] { v->purgeLine(line.id); },
        [&] { v->page("moi"); },
    };
    // Even the insertion into a family, which otherwise starts by loading the families, is refused
    // before its first read.
    for (const auto& operation : operations) EXPECT_THROW_EQ(operation(), TireloError::vaultLocked);
    EXPECT_TRUE(v.store->calls().empty());
}

TEST(VaultLines, SearchKeepsTheOutlineAroundWhatMatches) {
    test::LegacyVault v;
    auto bank = v->createFamily("Banque");
    // Each added line gets the next rank, so the order of the calls below is the order of the
    // outline.
    double rank = 0;
    auto add = [&](LineKind kind, const char* value, std::optional<Uuid> family = nullopt) {
        return v->insertLine(kind, value, family, now, Date(++rank), 0);
    };
    auto loose = add(LineKind::comment, "avant tout");
    // The line's own text differs from the name of its family, so the query "banque" can match
    // only through the family.
    auto bankLine = add(LineKind::family, "ignoré", bank.id);
    auto comptes = add(LineKind::group, "Comptes courants");
    auto note = add(LineKind::description, "agence");
    auto login = add(LineKind::login, "moi");
    auto password = add(LineKind::password, "Secret-Garde");
    auto comment = add(LineKind::comment, "clé de l'épargne");
    auto otherFamily = add(LineKind::family, "Loisirs");
    auto club = add(LineKind::group, "Club");
    auto clubLogin = add(LineKind::login, "membre");
    // Holds the searched word but goes to the trash, so it must stay out of the "epargne" results.
    auto trashed = add(LineKind::comment, "épargne cachée");
    v->trashLine(trashed.id, now);
    auto all = v->visibleLines();
    auto ids = [](const std::vector<Line>& lines) {
        std::vector<Uuid> out;
        for (const auto& l : lines) out.push_back(l.id);
        return out;
    };
    struct Case {
        const char* query;
        std::vector<Line> expected;
    };
    // Case and accents are ignored: "epargne" finds "clé de l'épargne". A hit brings the lines
    // that lead to it, here the family, the group and the login, but not the neighbouring note or
    // password. A hit on a family or group name brings the visible lines under it as well. "avant
    // tout" precedes the first family, so it comes alone.
    const Case cases[] = {
        {"   \n", all},
        {"secret", {}},                                                     // only a password holds it
        {"COURANTS", {bankLine, comptes, note, login, password, comment}},  // a group's name
        {"epargne", {bankLine, comptes, login, comment}},                   // inside a login block
        {"banque", {bankLine, comptes, note, login, password, comment}},    // the family's own name
        {"loisirs", {otherFamily, club, clubLogin}},                        // a family line without family
        {"TOUT", {loose}},
        {"agence", {bankLine, comptes, note}},
        {"MEMBRE", {otherFamily, club, clubLogin}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(v->page(c.query)), ids(c.expected)) << c.query;
}

}  // namespace
}  // namespace tirelo
