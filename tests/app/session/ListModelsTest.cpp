/*
 * Checks the two list models that show the session's entries and families, and the row-syncing
 * base under them, by changing what they show and comparing three things: the rows they end with,
 * the signals they sent on the way, and what persistent indexes then point to. Session tests
 * unlock a session, build a model on it, attach a fatal QAbstractItemModelTester and a signal
 * counter, then change the session and read the model back. The random and many-run tests drive
 * the syncing directly through a small model over a plain vector of identifiers. The counter must
 * be attached, or cleared, just before the change under test, since its counts add up until then.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QMetaEnum>
#include <QPersistentModelIndex>
#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/EntriesListModel.h"
#include "Tirelo/session/FamiliesModel.h"
#include "Tirelo/session/IdentifierRows.h"
#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {
namespace {

// The row signals a model sent, and whether it was ever reset.
struct RowSignals {
    // `layouts` counts finished layout changes, and `reset` is a count, so sums such as inserted +
    // moved + reset equal to 0 show that none of those signals came.
    int inserted = 0, removed = 0, moved = 0, layouts = 0, reset = 0, changed = 0;
    QList<int> lastRoles;
    std::vector<int> changedRows;  // by dataChanged for every role: the entries that changed

    // The connections capture the address of this object and have no context object, so they last
    // as long as the model. Counting therefore belongs to the object built here; a copy of it
    // would hold numbers but receive nothing.
    explicit RowSignals(QAbstractItemModel& model) {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this] { ++inserted; });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this] { ++removed; });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, [this] { ++moved; });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, [this] { ++layouts; });
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { ++reset; });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
                             ++changed;
                             // Roles are noted before the early return, so a change limited to
                             // some roles shows up in `lastRoles` and `changed` but adds nothing
                             // to `changedRows`. An empty role list is Qt's way of saying that
                             // every role may have changed.
                             lastRoles = roles;
                             if (!roles.isEmpty()) return;
                             for (int r = first.row(); r <= last.row(); ++r) changedRows.push_back(r);
                         });
    }
    // Assigning a default object sets the counters to zero and empties the lists, while the
    // connections stay: they belong to the model and still point at this same object, so counting
    // goes on from zero.
    void clear() { *this = RowSignals(); }
    RowSignals() = default;
    RowSignals& operator=(const RowSignals& other) = default;
};

// Reads the identifiers through the model, row by row, so that a test compares what a view would
// see and not the session's list. Each row must have an identifier, as the optional is
// dereferenced unchecked.
std::vector<Uuid> rows(const EntriesListModel& model) {
    std::vector<Uuid> out;
    for (int r = 0; r < model.rowCount(); ++r) out.push_back(*model.identifier(r));
    return out;
}

class ListModelsTest : public SessionFixture {
protected:
    // Writes straight to the vault and then refreshes, because the session's lists learn of the
    // entry only through that refresh. The session must already be unlocked. Dates go up with each
    // call, 101, 102, 103 and so on, so no two entries made here share a creation date.
    Entry add(std::string title, std::optional<Uuid> family = std::nullopt, std::string password = "secret") {
        Entry made = session().vault()->createEntry(
            {{EntryField::subject, std::move(title)}, {EntryField::password, std::move(password)}}, family,
            Date(100 + ++made_));
        session().refresh();
        return made;
    }

private:
    int made_ = 0;
};

TEST_F(ListModelsTest, EntriesFollowKeystrokesAndTheSortByIdentifier) {
    VaultSession& s = unlockedSession();
    const Entry alpha = add("alpha"), beta = add("beta"), gamma = add("gamma"), alpine = add("alpine");
    EntriesListModel model(s);
    // In fatal mode the tester aborts the program at the first signal that does not fit the row
    // counts, so an inconsistent model stops here rather than as a wrong comparison later. It is
    // declared after the model, and so destroyed before it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    RowSignals seen(model);
    ASSERT_EQ(rows(model), entries::fichesAffichees(s));
    // In title order the rows are alpha, alpine, beta, gamma, so this index starts on row 1. It
    // still has row 1 after the filter, and goes to row 2 under the descending sort.
    QPersistentModelIndex selected = model.index(model.rowOf(alpine.id()));

    // Typing narrows the list by removals only; the selection follows its row.
    s.setQuery("a");
    s.setQuery("al");
    EXPECT_EQ(rows(model), (std::vector{alpha.id(), alpine.id()}));
    EXPECT_EQ(seen.removed, 1);  // "beta" and "gamma", neighbours: one run
    EXPECT_EQ(seen.inserted + seen.moved + seen.reset, 0);
    EXPECT_EQ(selected.row(), 1);

    // Erasing brings the rows back as insertions, the sort as one layout change.
    seen.clear();
    s.setQuery("");
    EXPECT_EQ(rows(model), entries::fichesAffichees(s));
    EXPECT_EQ(seen.inserted, 1);
    EXPECT_EQ(seen.removed + seen.moved + seen.layouts + seen.reset, 0);
    seen.clear();
    s.setTriDescendant(true);
    EXPECT_EQ(rows(model), (std::vector{gamma.id(), beta.id(), alpine.id(), alpha.id()}));
    EXPECT_EQ(seen.layouts, 1);
    EXPECT_EQ(seen.inserted + seen.removed + seen.moved + seen.reset, 0);
    EXPECT_EQ(model.data(selected, EntriesListModel::IdentifierRole).toString().toStdString(),
              alpine.id().uuidString());
}

TEST_F(ListModelsTest, EntriesRolesAndTheirChanges) {
    VaultSession& s = unlockedSession();
    const Family travail = s.vault()->createFamily("Travail");
    const Entry banque = add("Banque", travail.id, "motsecret");
    // This entry has a comment and nothing else, which is what makes its WithoutIdentifiersRole
    // true below. It goes to the vault directly, without the helper, hence the refresh that
    // follows.
    const Entry note =
        session().vault()->createEntry({{EntryField::comment, "une note"}}, std::nullopt, Date(50));
    s.refresh();
    EntriesListModel model(s);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A plain index, not a persistent one: it stays usable through the next steps because none of
    // them moves this row. The renaming to "Banque postale" keeps its place, as the signal counts
    // below confirm.
    const QModelIndex row = model.index(model.rowOf(banque.id()));
    EXPECT_EQ(model.data(row, EntriesListModel::TitleRole).toString(), "Banque");
    EXPECT_EQ(model.data(row).toString(), "Banque");
    EXPECT_EQ(model.data(row, EntriesListModel::FamilyNameRole).toString(), "Travail");
    EXPECT_EQ(model.data(row, EntriesListModel::DisplayedPasswordRole).toString().toStdString(),
              Entry::passwordMask);
    EXPECT_FALSE(model.data(row, EntriesListModel::DamagedRole).toBool());
    EXPECT_FALSE(model.data(row, EntriesListModel::WithoutIdentifiersRole).toBool());
    EXPECT_TRUE(
        model.data(model.index(model.rowOf(note.id())), EntriesListModel::WithoutIdentifiersRole).toBool());
    EXPECT_FALSE(model.data(row, EntriesListModel::ExpandedRole).toBool());
    // Pins the name as well as the value of the role, since QML delegates reach a role by its
    // name.
    EXPECT_EQ(model.roleNames().value(EntriesListModel::DisplayedPasswordRole), "valeurAffichee");

    RowSignals seen(model);
    // Each of the next three changes touches one thing the row shows, so the model must announce
    // exactly one role for each. `lastRoles` keeps the latest signal's roles, which is why it is
    // read straight after each change.
    revelations::basculerLaRevelation(s, banque.id(), std::nullopt, "motsecret");
    EXPECT_EQ(model.data(row, EntriesListModel::DisplayedPasswordRole).toString(), "motsecret");
    EXPECT_EQ(seen.lastRoles, QList<int>{EntriesListModel::DisplayedPasswordRole});
    s.setSecretsDeplies({banque.id()});
    EXPECT_TRUE(model.data(row, EntriesListModel::ExpandedRole).toBool());
    EXPECT_EQ(seen.lastRoles, QList<int>{EntriesListModel::ExpandedRole});
    families::renommerLaFamille(s, travail.id, "Bureau");
    EXPECT_EQ(model.data(row, EntriesListModel::FamilyNameRole).toString(), "Bureau");
    EXPECT_EQ(seen.lastRoles, QList<int>{EntriesListModel::FamilyNameRole});

    // A save changes its own row only; a deletion removes it.
    seen.clear();
    s.vault()->updateEntry(banque.id(), {{EntryField::subject, "Banque postale"}}, Date(900));
    s.refresh();
    EXPECT_EQ(seen.changedRows, std::vector{row.row()});
    EXPECT_EQ(model.data(row).toString(), "Banque postale");
    EXPECT_EQ(seen.inserted + seen.removed + seen.moved + seen.reset, 0);
    entries::supprimerLaFiche(s, note.id(), Date(901));
    EXPECT_EQ(seen.removed, 1);
    access::lock(s, true);
    // Locking leaves the model alive with no rows, and the tester, still attached, checks the
    // signals that take them away.
    EXPECT_EQ(model.rowCount(), 0);
}

// A saved title that puts its entry elsewhere in the title order moves that one row, either way,
// whatever the distance: no layout change of the whole list, and what a view holds follows.
TEST_F(ListModelsTest, ATitleThatChangesPlaceMovesItsRowAlone) {
    VaultSession& s = unlockedSession();
    std::vector<Entry> made;
    for (const char* title : {"alpha", "beta", "delta", "gamma", "omega"}) made.push_back(add(title));
    EntriesListModel model(s);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    struct Case {
        std::size_t entry;
        const char* title;
    };
    // The cases build on each other, with `entry` an index into the creation order. "beta" becomes
    // "zeta" and goes from row 1 to row 4; the same entry becomes "aaron" and goes to row 0;
    // "omega" becomes "epsilon", row 4 to 3; "alpha" becomes "epsilon"'s follower "foxtrot", row 1
    // to 3. Moves down and up, long and short, are thus covered.
    const std::vector<Case> cases = {{1, "zeta"}, {1, "aaron"}, {4, "epsilon"}, {0, "foxtrot"}};
    double at = 1000;
    RowSignals seen(model);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const Uuid id = made[c.entry].id();
        QPersistentModelIndex moving = model.index(model.rowOf(id));
        // "delta" is never renamed, but its row shifts as others pass over it, for example from 2
        // to 1 when "beta" leaves from above. Its index shows that bystanders are followed as well
        // as the moved row.
        QPersistentModelIndex other = model.index(model.rowOf(made[2].id()));
        seen.clear();
        drafts::ouvrirLaFiche(s, id);
        s.brouillon()->setChamp(EntryField::subject, c.title);
        drafts::enregistrerLeBrouillon(s, Date(at += 10));
        // The draft is gone once its save has succeeded; going on with one still open would
        // compare rows that the new title never reached.
        ASSERT_EQ(s.brouillon(), nullptr);
        EXPECT_EQ(rows(model), entries::fichesAffichees(s));
        EXPECT_EQ(seen.moved, 1);
        EXPECT_EQ(seen.layouts + seen.inserted + seen.removed + seen.reset, 0);
        EXPECT_EQ(model.identifier(moving.row()), id);
        EXPECT_EQ(model.identifier(other.row()), made[2].id());
        // Read through the persistent index, so it checks both that the index followed the row and
        // that the row shows the new title.
        EXPECT_EQ(model.data(moving).toString().toStdString(), c.title);
    }
}

// Any old and new orders of identifiers: the rows end as wanted, through signals the tester
// accepts, and a persistent index on a row that stays still names its identifier.
class SyncedRows final : public IdentifierRows {
public:
    // This vector is the model's whole state: rowCount and data read it, and syncRows receives it
    // by reference. Its size must agree with each row signal at the moment it is sent, or the
    // tester aborts.
    std::vector<Uuid> rows;
    int fixed = 0;  // rows before the identifiers, as the families' model has
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : fixed + static_cast<int>(rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole) return {};
        // Model rows and vector positions differ by `fixed`: with two fixed rows, model row 5 is
        // `rows[3]`. Fixed rows get a text of their own that carries no identifier.
        if (index.row() < fixed) return QStringLiteral("fixe %1").arg(index.row());
        return QString::fromStdString(rows[static_cast<std::size_t>(index.row() - fixed)].uuidString());
    }
    void sync(const std::vector<Uuid>& wanted) { syncRows(rows, wanted, fixed); }
    // Synced to `wanted` while a view holds every `step`th row: the rows end as wanted and each held
    // index stays on its identifier, or goes with it.
    void syncHolding(const std::vector<Uuid>& wanted, std::size_t step, int round) {
        std::vector<std::pair<QPersistentModelIndex, Uuid>> held;
        for (std::size_t r = 0; r < rows.size(); r += step)
            held.emplace_back(index(static_cast<int>(r)), rows[r]);
        sync(wanted);
        ASSERT_EQ(rows, wanted) << "round " << round;
        for (const auto& [index, id] : held) {
            const bool stays = std::find(wanted.begin(), wanted.end(), id) != wanted.end();
            ASSERT_EQ(index.isValid(), stays) << "round " << round;
            if (stays) {
                // Looks the identifier up at the index's new row, so an index that stayed valid
                // but slid onto a neighbour fails here.
                ASSERT_EQ(rows[static_cast<std::size_t>(index.row())], id) << "round " << round;
            }
        }
    }
};

TEST_F(ListModelsTest, RandomReorderingsEndAsWanted) {
    // A fixed seed makes the choices the same on each run with a given standard library, so a
    // failing round number can be found again. The identifiers themselves are new each time.
    std::mt19937 random(19);
    std::vector<Uuid> pool;
    for (int i = 0; i < 30; ++i) pool.push_back(Uuid::random());
    SyncedRows model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (int round = 0; round < 200; ++round) {
        std::vector<Uuid> wanted = pool;
        std::shuffle(wanted.begin(), wanted.end(), random);
        // Cutting the shuffled pool to a random length, from 0 to 30, mixes removals, insertions
        // and moves in one sync, and includes the empty and the full list. Each round starts from
        // the rows the round before left.
        wanted.resize(std::uniform_int_distribution<std::size_t>(0, pool.size())(random));
        model.syncHolding(wanted, 3, round);
        // An ASSERT inside syncHolding leaves only that function, so the failure must be checked
        // here to stop the rounds.
        ASSERT_FALSE(HasFatalFailure());
    }
}

// A filter's keystrokes keep the list's order: each change is removals only or insertions only,
// in runs, and every row that stays keeps its persistent index.
TEST_F(ListModelsTest, FilterLikeChangesAreRunsOfRemovalsOrInsertions) {
    std::mt19937 random(23);
    std::vector<Uuid> pool;
    for (int i = 0; i < 40; ++i) pool.push_back(Uuid::random());
    SyncedRows model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    RowSignals seen(model);
    for (int round = 0; round < 300; ++round) {
        // Narrower or wider than the rows now, as typing or erasing makes it.
        const bool narrower = round % 2 == 0;
        std::vector<Uuid> wanted;
        // Going through the pool in order keeps `wanted` in that order too, so two successive
        // lists never differ by a move. That is what makes removals alone, or insertions alone,
        // enough.
        for (const Uuid& id : pool) {
            const bool shown = std::find(model.rows.begin(), model.rows.end(), id) != model.rows.end();
            const bool flip = std::uniform_int_distribution<int>(0, 3)(random) == 0;
            // The conditional splits as `narrower ? (shown && !flip) : (shown || flip)`. A
            // narrower round drops about a quarter of the rows shown; a wider one keeps them all
            // and lets in about a quarter of the hidden ones. The first round narrows an empty
            // list and changes nothing.
            if (narrower ? shown && !flip : shown || flip) wanted.push_back(id);
        }
        std::vector<std::pair<QPersistentModelIndex, Uuid>> held;
        for (std::size_t r = 0; r < model.rows.size(); ++r)
            held.emplace_back(model.index(static_cast<int>(r)), model.rows[r]);
        seen.clear();
        model.sync(wanted);
        ASSERT_EQ(model.rows, wanted) << "round " << round;
        // With 40 identifiers, one change has at most 20 separate runs, few enough that each is
        // sent as its own signal. Lists with sixty runs or more, in the test after this one, get a
        // single layout change instead.
        EXPECT_EQ(seen.layouts + seen.moved + seen.reset, 0) << "round " << round;
        EXPECT_EQ(narrower ? seen.inserted : seen.removed, 0) << "round " << round;
        for (const auto& [index, id] : held) {
            const bool stays = std::find(wanted.begin(), wanted.end(), id) != wanted.end();
            ASSERT_EQ(index.isValid(), stays) << "round " << round;
            if (stays) {
                ASSERT_EQ(model.rows[static_cast<std::size_t>(index.row())], id) << "round " << round;
            }
        }
    }
}

// Rows that come or go in many runs, as a family deleted or an import lets them in: one layout
// change, with no row signal per run; the rows end as wanted, every persistent index and the
// selection and current row stay on their identifiers, those of rows gone are let go, and the
// fixed rows before the identifiers stay.
TEST_F(ListModelsTest, ManyRunsOfRowsComeAsOneLayoutChangeThatKeepsTheSelection) {
    std::vector<Uuid> pool;
    for (int i = 0; i < 300; ++i) pool.push_back(Uuid::random());
    // Leaves out the positions whose remainder is `from` and keeps the rest: `every(3, 1)` drops
    // 1, 4, 7 and so on, so 200 of the 300 remain, in pool order. `from` must be less than `step`,
    // or nothing is dropped.
    const auto every = [&](int step, int from) {
        std::vector<Uuid> out;
        for (std::size_t i = 0; i < pool.size(); ++i)
            if (static_cast<int>(i) % step != from) out.push_back(pool[i]);
        return out;
    };
    struct Case {
        const char* name;
        int fixed;
        std::vector<Uuid> before, after;
    };
    // Against `every(3, 1)`, the positions with remainder 0 go, those with remainder 1 come, and
    // those with remainder 2 stay but in the opposite order, so one change has all three kinds at
    // once.
    std::vector<Uuid> reversed = every(3, 0);
    std::reverse(reversed.begin(), reversed.end());
    const std::vector<Case> cases = {
        {"every third row goes", 0, pool, every(3, 1)},
        {"a row comes after every other", 0, every(2, 1), pool},
        {"after fixed rows, rows come", 2, every(4, 0), pool},
        {"after fixed rows, rows go", 2, pool, every(5, 2)},
        {"rows go and come in many runs", 0, every(3, 0), every(3, 1)},
        {"rows go and come, the others in a new order", 1, every(3, 1), reversed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncedRows model;
        // Set before anything is synced or observed, since rowCount includes it and a later change
        // would alter the row count without a signal. The first filling also comes before the
        // tester and the counter, so it is not counted.
        model.fixed = c.fixed;
        model.sync(c.before);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QItemSelectionModel selection(&model);
        // Valid only for indexes at or past the fixed rows: the subtraction would go negative on a
        // fixed row or on an invalid index.
        const auto identifierAt = [&](const QModelIndex& index) {
            return model.rows[static_cast<std::size_t>(index.row() - c.fixed)];
        };
        // What a view holds: every row, the fixed ones too, a few selected rows and the current one.
        std::vector<QPersistentModelIndex> held;
        for (int row = 0; row < model.rowCount(); ++row) held.emplace_back(model.index(row));
        std::set<Uuid> selected;
        // Every tenth row is selected, some of which go and some of which stay when the change
        // removes rows, so both outcomes for a selected row are met.
        for (std::size_t i = 0; i < c.before.size(); i += 10) {
            selection.select(model.index(c.fixed + static_cast<int>(i)), QItemSelectionModel::Select);
            selected.insert(c.before[i]);
        }
        const auto stays = [&](const Uuid& id) {
            return std::find(c.after.begin(), c.after.end(), id) != c.after.end();
        };
        // The current row has to be one that stays, or there would be no identifier to find again
        // at the end. The search starts halfway down. With `every(3, 0)` before, position 100 is
        // pool entry 151, which goes in `every(3, 1)`, so it steps on to 101, pool entry 152,
        // which stays.
        std::size_t currentRow = c.before.size() / 2;
        while (!stays(c.before[currentRow])) ++currentRow;
        const Uuid current = c.before[currentRow];
        // NoUpdate moves the current index without touching the selection, so `selected` remains a
        // true record of it.
        selection.setCurrentIndex(model.index(c.fixed + static_cast<int>(currentRow)),
                                  QItemSelectionModel::NoUpdate);
        RowSignals seen(model);

        model.sync(c.after);
        ASSERT_EQ(model.rows, c.after);
        EXPECT_EQ(seen.layouts, 1);
        EXPECT_EQ(seen.inserted + seen.removed + seen.moved + seen.reset, 0);
        for (std::size_t r = 0; r < held.size(); ++r) {
            if (static_cast<int>(r) < c.fixed) {
                EXPECT_EQ(held[r].row(), static_cast<int>(r));
                continue;
            }
            // `held` has one index per model row, in row order, so entry r is the old row r, and
            // taking off the fixed rows gives its position in the old list.
            const Uuid id = c.before[r - static_cast<std::size_t>(c.fixed)];
            ASSERT_EQ(held[r].isValid(), stays(id)) << "row " << r;
            if (held[r].isValid()) {
                EXPECT_EQ(identifierAt(held[r]), id) << "row " << r;
            }
        }
        std::set<Uuid> stillSelected;
        for (const QModelIndex& index : selection.selectedIndexes())
            stillSelected.insert(identifierAt(index));
        std::set<Uuid> expected;
        for (const Uuid& id : selected)
            if (stays(id)) expected.insert(id);
        // Equality of the sets checks both directions: selected rows that stay are still selected,
        // and rows that just came have not been drawn into the selection by landing between
        // selected ones.
        EXPECT_EQ(stillSelected, expected);
        // Must hold before the next line, which would otherwise look up row -1.
        ASSERT_TRUE(selection.currentIndex().isValid());
        EXPECT_EQ(identifierAt(selection.currentIndex()), current);
    }
}

// Random changes of many rows, in and out and reordered, among identifiers enough for many runs:
// the rows end as wanted and what a view holds stays on its identifier.
TEST_F(ListModelsTest, RandomChangesOfManyRowsEndAsWanted) {
    std::mt19937 random(41);
    std::vector<Uuid> pool;
    for (int i = 0; i < 400; ++i) pool.push_back(Uuid::random());
    SyncedRows model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (int round = 0; round < 60; ++round) {
        // Each identifier in or out at random, some rounds in a new order too.
        std::vector<Uuid> wanted;
        // Each identifier is in with a chance of two in three, so from one round to the next many
        // of the 400 go and come, scattered over the list.
        for (const Uuid& id : pool)
            if (std::uniform_int_distribution<int>(0, 2)(random) != 0) wanted.push_back(id);
        // Rounds 2, 5, 8 and so on are shuffled, and the round after each one returns to pool
        // order, which is a reordering as well. Rounds 1, 4, 7 keep the order and only add and
        // remove.
        if (round % 3 == 2) std::shuffle(wanted.begin(), wanted.end(), random);
        model.syncHolding(wanted, 2, round);
        ASSERT_FALSE(HasFatalFailure());
    }
}

// Lists that give an identifier more than once, handed straight to the rows: they end as wanted,
// through signals the tester accepts, whichever way the change goes.
TEST_F(ListModelsTest, ListsGivingAnIdentifierTwiceEndAsWanted) {
    std::vector<Uuid> p;
    for (int i = 0; i < 6; ++i) p.push_back(Uuid::random());
    struct Case {
        const char* name;
        std::vector<Uuid> before, after;
    };
    const std::vector<Case> cases = {
        {"a row twice, the list reordered", {p[0], p[1], p[2], p[1], p[3]}, {p[3], p[2], p[1], p[0]}},
        {"a row twice, reordered with rows coming", {p[1], p[0], p[1]}, {p[4], p[0], p[5], p[1]}},
        {"a row twice goes once", {p[0], p[1], p[2], p[1]}, {p[0], p[2], p[1]}},
        {"a wanted row twice", {p[0], p[1], p[2]}, {p[2], p[1], p[0], p[1]}},
        {"twice in both, elsewhere", {p[1], p[0], p[1], p[2]}, {p[2], p[1], p[3], p[1], p[0]}},
        {"three times, then none", {p[2], p[2], p[0], p[2]}, {p[0], p[1]}},
    };
    for (const Case& c : cases) {
        // Persistent indexes are not compared here: an identifier present twice does not name a
        // single row, so just the final lists are checked, with the tester judging the signals.
        SCOPED_TRACE(c.name);
        SyncedRows model;
        model.sync(c.before);
        ASSERT_EQ(model.rows, c.before);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.sync(c.after);
        EXPECT_EQ(model.rows, c.after);
        // Syncing back runs each case in reverse too, so "a row twice goes once" also covers one
        // row becoming two.
        model.sync(c.before);
        EXPECT_EQ(model.rows, c.before);
    }
    std::mt19937 random(29);
    SyncedRows model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (int round = 0; round < 300; ++round) {
        std::vector<Uuid> wanted(std::uniform_int_distribution<std::size_t>(0, 10)(random));
        // Up to ten rows are drawn from four identifiers, so a list of five or more is certain to
        // repeat one.
        for (Uuid& id : wanted) id = p[std::uniform_int_distribution<std::size_t>(0, 3)(random)];
        model.sync(wanted);
        ASSERT_EQ(model.rows, wanted) << "round " << round;
    }
}

// The session's list giving one entry twice: the rows stay those shown through new lists, a sort
// and a filter, and the rows told changed are rows of the model.
TEST_F(ListModelsTest, AListGivingAnEntryTwiceKeepsTheRowsShown) {
    VaultSession& s = unlockedSession();
    for (const char* title : {"alpha", "beta", "gamma", "delta", "epsilon"}) add(title);
    EntriesListModel model(s);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    RowSignals seen(model);
    // A copy, changed apart from the session's own list, so that setFiches still has the old list
    // to compare the new one with. Two of the five entries are given a second time, which makes
    // seven rows.
    std::vector<Entry> twice = s.fiches();
    twice.push_back(twice[1]);
    twice.push_back(twice[3]);
    s.setFiches(twice);
    ASSERT_EQ(rows(model), entries::fichesAffichees(s));
    ASSERT_EQ(model.rowCount(), 7);
    // These run in order on the list the one before left. The renaming must come first, because
    // its map knows just the five original titles and `at` throws on any other.
    const std::vector<std::function<void()>> changes = {
        [&] {
            // New titles that turn the order round, and new dates.
            const std::map<std::string, std::string> renamed = {{"alpha", "omega"},
                                                                {"beta", "kappa"},
                                                                {"delta", "iota"},
                                                                {"epsilon", "eta"},
                                                                {"gamma", "chi"}};
            std::vector<Entry> later = s.fiches();
            for (Entry& fiche : later) {
                // In alphabetical order the old titles become omega, kappa, iota, eta, chi, which
                // is descending, so the title order is exactly reversed. Both copies of a doubled
                // entry get the same title and date, as each is looked up by its title.
                fiche.fields[EntryField::subject] = renamed.at(fiche.title());
                fiche.updatedAt = fiche.updatedAt.addingSeconds(1000);
            }
            s.setFiches(std::move(later));
        },
        [&] { s.setTriDescendant(true); },
        [&] {
            std::vector<Entry> later = s.fiches();
            for (Entry& fiche : later) fiche.updatedAt = fiche.updatedAt.addingSeconds(1000);
            later.erase(later.begin());
            s.setFiches(std::move(later));
        },
        [&] { s.setQuery("a"); },
        [&] { s.setTriDescendant(false); },
        [&] {
            std::vector<Entry> later = s.fiches();
            std::reverse(later.begin(), later.end());
            later.back().updatedAt = later.back().updatedAt.addingSeconds(1000);
            s.setFiches(std::move(later));
        },
        [&] { s.setQuery(""); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        seen.clear();
        changes[i]();
        // Going on past a difference, as a view would: the next change must not read past the rows.
        EXPECT_EQ(rows(model), entries::fichesAffichees(s));
        // Duplicates make it possible for an identifier to lead to a position beyond the rows
        // shown, so each row told changed is held against the current count.
        for (const int row : seen.changedRows) EXPECT_LT(row, model.rowCount());
    }
}

// The rows told changed are exactly those whose entry's update date moved, whether the new list
// keeps the old order with a few entries added or removed, or with many, or moves some, or is
// shuffled whole; past a few runs of them, one span from the first to the last.
TEST_F(ListModelsTest, ChangedRowsAreTheEntriesWhoseDateMovedInAnyListOrder) {
    VaultSession& s = unlockedSession();
    for (int i = 0; i < 120; ++i) add("fiche " + std::to_string(i));
    EntriesListModel model(s);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::mt19937 random(7);
    RowSignals seen(model);
    // Its identifier is new, so the comparison with the old dates does not find it: a fresh entry
    // arrives by insertion and is not expected among the changed rows, even when the date step
    // lands on it.
    const auto fresh = [] {
        return Entry(Uuid::random(), {{EntryField::subject, "nouvelle"}}, std::nullopt, {}, std::nullopt,
                     Date(5), Date(5), Date(5), false);
    };
    const auto at = [](std::vector<Entry>& list, std::size_t i) {
        return list.begin() + static_cast<std::ptrdiff_t>(i);
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<Entry>&)> change;
        std::size_t datesEvery;  // every so many entries of the new list, from the fourth, have a new date
        bool span;
    };
    // The cases run one after another on the same session, each starting from the list the
    // previous one left, so their order sets the sizes: the positions used, up to 40 and up to 30,
    // must exist in the list they reach.
    const std::vector<Case> cases = {
        {"one out and one in, in order",
         [&](std::vector<Entry>& next) {
             next.erase(at(next, 10));
             next.insert(at(next, 40), fresh());
         },
         7, false},
        {"every other row changed",
         [&](std::vector<Entry>& next) {
             // The rows are asked of the model while it still shows the old list. Of 120 rows the
             // even ones, 0 to 118, get a new date: sixty separate rows, announced as one span of
             // 119, odd rows between them included.
             for (Entry& fiche : next)
                 if (model.rowOf(fiche.id()) % 2 == 0) fiche.updatedAt = fiche.updatedAt.addingSeconds(1000);
         },
         0, true},
        {"one out and one in, shuffled",
         [&](std::vector<Entry>& next) {
             next.erase(at(next, 10));
             next.insert(at(next, 40), fresh());
             std::shuffle(next.begin(), next.end(), random);
         },
         7, false},
        {"many out",
         [&](std::vector<Entry>& next) {
             // Goes from the end to the start, so that erasing an entry does not shift the
             // positions still to be visited. Of 120 entries, forty go.
             for (std::size_t i = next.size(); i-- > 0;)
                 if (i % 3 == 1) next.erase(at(next, i));
         },
         7, false},
        {"many out and many in",
         [&](std::vector<Entry>& next) {
             // Backwards for the same reason, which holds for insertions too. Multiples of 3 are
             // erased, and a fresh entry is put before each remaining multiple of 5: position 10
             // gains a neighbour, position 15 just goes.
             for (std::size_t i = next.size(); i-- > 0;) {
                 if (i % 3 == 0)
                     next.erase(at(next, i));
                 else if (i % 5 == 0)
                     next.insert(at(next, i), fresh());
             }
         },
         7, false},
        {"moved on and moved back",
         [&](std::vector<Entry>& next) {
             // The first rotation takes the entry at 5 to position 29 and shifts those between
             // back by one. The second brings the entry now at 25, formerly at 26, forward to
             // position 2. A comparison walking both lists together thus meets one entry late and
             // one early.
             std::rotate(at(next, 5), at(next, 6), at(next, 30));
             std::rotate(at(next, 2), at(next, 25), at(next, 26));
         },
         4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<Uuid, Date> before;
        for (const Entry& fiche : s.fiches()) before.emplace(fiche.id(), fiche.updatedAt);
        std::vector<Entry> next = s.fiches();
        c.change(next);
        // Dates are moved after the list has been changed, so the positions count in the new list.
        // With a step of 7 these are 3, 10, 17 and so on; a step of 0 leaves the dates to the case
        // itself.
        for (std::size_t i = 3; c.datesEvery > 0 && i < next.size(); i += c.datesEvery)
            next[i].updatedAt = next[i].updatedAt.addingSeconds(1000);
        std::vector<Uuid> moved;
        for (const Entry& fiche : next) {
            const auto was = before.find(fiche.id());
            // Kept are entries present before and after whose date differs; those that just came
            // have no old date to compare.
            if (was != before.end() && !(was->second == fiche.updatedAt)) moved.push_back(fiche.id());
        }
        seen.clear();
        s.setFiches(std::move(next));
        std::set<int> expected;
        // Asked after setFiches, since the rows told changed are numbered in the new list.
        for (const Uuid& id : moved) expected.insert(model.rowOf(id));
        // An empty set would let the case pass without testing anything, and the span below needs
        // a first and a last row.
        ASSERT_FALSE(expected.empty());
        if (c.span) {
            std::set<int> span;
            for (int r = *expected.begin(); r <= *expected.rbegin(); ++r) span.insert(r);
            expected = span;
            EXPECT_EQ(seen.changed, 1);
        }
        EXPECT_EQ(std::set<int>(seen.changedRows.begin(), seen.changedRows.end()), expected);
        // The sets could agree while a row was announced twice; equal sizes rule that out.
        EXPECT_EQ(seen.changedRows.size(), expected.size());
        EXPECT_EQ(rows(model), entries::fichesAffichees(s));
    }
}

TEST_F(ListModelsTest, FamiliesRowsCountsAndChoice) {
    VaultSession& s = unlockedSession();
    const Family travail = s.vault()->createFamily("Travail");
    add("a", travail.id);
    add("b", travail.id);
    add("c");
    FamiliesModel model(s);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 3);
    struct Row {
        QString title;
        qint64 count;
        ChoixDeFamille choice;
    };
    // The first two rows are always there, whatever families exist: the whole list, then the
    // entries without a family. Families follow. The counts overlap by design, 3 being the 1
    // without a family plus the 2 of "Travail".
    const std::vector<Row> expected = {{"Tous les secrets", 3, ChoixDeFamille::toutes()},
                                       {"Sans famille", 1, ChoixDeFamille::sansFamille()},
                                       {"Travail", 2, ChoixDeFamille::famille(travail.id)}};
    for (int r = 0; r < 3; ++r) {
        const QModelIndex index = model.index(r);
        EXPECT_EQ(model.data(index).toString(), expected[r].title) << r;
        EXPECT_EQ(model.data(index, FamiliesModel::CountRole).toLongLong(), expected[r].count) << r;
        EXPECT_EQ(model.data(index, FamiliesModel::ChoiceRole).value<ChoixDeFamille>(), expected[r].choice)
            << r;
        EXPECT_EQ(model.rowOf(expected[r].choice), r);
    }
    EXPECT_TRUE(model.data(model.index(0), FamiliesModel::ChosenRole).toBool());

    RowSignals seen(model);
    families::choisirLaFamille(s, "Maison");  // created, then chosen
    EXPECT_EQ(seen.inserted, 1);
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_TRUE(model.data(model.index(model.rowOf(s.choixDeFamille())), FamiliesModel::ChosenRole).toBool());
    EXPECT_FALSE(model.data(model.index(0), FamiliesModel::ChosenRole).toBool());
    // The expected 3 needs the last listed entry to be "c", the one outside the family; filing "a"
    // or "b" again would leave the count at 2.
    entries::rangerLaFiche(s, s.fiches().back().id(), travail.id, Date(700));
    EXPECT_EQ(
        model.data(model.index(model.rowOf(ChoixDeFamille::famille(travail.id))), FamiliesModel::CountRole)
            .toLongLong(),
        3);
    seen.clear();
    families::supprimerLaFamille(s, travail.id);
    EXPECT_EQ(seen.removed, 1);
    EXPECT_EQ(seen.inserted + seen.moved + seen.reset, 0);
    EXPECT_EQ(model.rowOf(ChoixDeFamille::famille(travail.id)), -1);
    // Deleting the family does not delete its entries: the three that were in "Travail" are now
    // counted in the row for entries without a family.
    EXPECT_EQ(model.data(model.index(1), FamiliesModel::CountRole).toLongLong(), 3);
}

// Needs no vault, so it does without the fixture. The names come from Qt's meta-object data, and
// the stream operator must give the same ones, which is what GoogleTest prints when a comparison
// of stages fails.
TEST(StageTest, PrintsByName) {
    const QMetaEnum stages = QMetaEnum::fromType<VaultSession::Stage>();
    EXPECT_STREQ(stages.valueToKey(static_cast<int>(VaultSession::Stage::waitingForCloud)),
                 "waitingForCloud");
    EXPECT_STREQ(stages.valueToKey(static_cast<int>(VaultSession::Stage::unlocked)), "unlocked");
    std::ostringstream out;
    out << VaultSession::Stage::locked;
    EXPECT_EQ(out.str(), "locked");
}

}  // namespace
}  // namespace tirelo::test
