#include "Tirelo/session/EntriesListModel.h"

#include <algorithm>
#include <optional>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionEntries.h"

namespace tirelo {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

EntriesListModel::EntriesListModel(VaultSession& session, QObject* parent)
    : IdentifierRows(parent), session_(session) {
    connect(&session_, &VaultSession::fichesChanged, this, &EntriesListModel::followFiches);
    for (auto changed : {&VaultSession::queryChanged, &VaultSession::choixDeFamilleChanged,
                         &VaultSession::triDescendantChanged}) {
        connect(&session_, changed, this, [this] { reload(false); });
    }
    connect(&session_, &VaultSession::revealedValuesChanged, this,
            [this] { rolesChanged({DisplayedPasswordRole}); });
    connect(&session_, &VaultSession::secretsDepliesChanged, this, [this] { rolesChanged({ExpandedRole}); });
    connect(&session_, &VaultSession::familiesChanged, this, [this] { rolesChanged({FamilyNameRole}); });
    reload(true);
}

int EntriesListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant EntriesListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Uuid& id = rows_[static_cast<std::size_t>(index.row())];
    const Entry* fiche = session_.fiche(id);
    if (!fiche) return {};
    switch (role) {
        case IdentifierRole: return qt(id.uuidString());
        case Qt::DisplayRole:
        case TitleRole: return qt(fiche->title());
        case FamilyNameRole:
            return qt(entries::nomDeFamille(session_, fiche->familyID).value_or(std::string()));
        case DisplayedPasswordRole:
            return qt(entries::valeurAffichee(session_, EntryField::password, *fiche));
        case DamagedRole: return fiche->isDamaged;
        case WithoutIdentifiersRole: return entries::ficheSansIdentifiants(session_, id);
        case ExpandedRole: return session_.secretsDeplies().contains(id);
        default: return {};
    }
}

QHash<int, QByteArray> EntriesListModel::roleNames() const {
    return {
        {Qt::DisplayRole, "display"},
        {IdentifierRole, "identifiant"},
        {TitleRole, "titre"},
        {FamilyNameRole, "nomDeFamille"},
        {DisplayedPasswordRole, "valeurAffichee"},
        {DamagedRole, "endommagee"},
        {WithoutIdentifiersRole, "sansIdentifiants"},
        {ExpandedRole, "depliee"},
    };
}

std::optional<Uuid> EntriesListModel::identifier(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return std::nullopt;
    return rows_[static_cast<std::size_t>(row)];
}

int EntriesListModel::rowOf(const Uuid& id) const {
    const auto found = std::find(rows_.begin(), rows_.end(), id);
    return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

void EntriesListModel::followFiches() {
    // One entry written: its row alone moves, comes or goes, and nothing else is compared.
    const VaultSession::FichesChange& change = session_.fichesChange();
    if (change.steps && change.steps->size() == 1 && followStep(change.steps->front())) return;
    reload(true, &change.rewritten);
}

bool EntriesListModel::followStep(const ListingStep& step) {
    // `seen_` is the session's list before the step: the step applies to it as it did to the list.
    const std::vector<Entry>& fiches = session_.fiches();
    if (seen_.size() + (step.to ? 1 : 0) != fiches.size() + (step.from ? 1 : 0)) return false;
    if (step.from && (*step.from >= seen_.size() || seen_[*step.from].first != step.id)) return false;
    if (step.to && (*step.to >= fiches.size() || fiches[*step.to].id() != step.id)) return false;
    const auto positionOf = [&](const Uuid& id) -> std::optional<std::size_t> {
        const Entry* fiche = session_.fiche(id);
        if (!fiche) return std::nullopt;
        return static_cast<std::size_t>(fiche - fiches.data());
    };
    const auto old = std::find(rows_.begin(), rows_.end(), step.id);
    const bool hadRow = old != rows_.end();
    const auto oldRow = static_cast<std::size_t>(old - rows_.begin());
    const bool shown = step.to && entries::isShown(session_, *step.to);
    // Its place among the other rows, which keep their order: they are the entries not written.
    std::size_t newRow = 0;
    if (shown) {
        std::size_t lo = 0;
        std::size_t hi = rows_.size() - (hadRow ? 1 : 0);
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            const std::optional<std::size_t> other =
                positionOf(rows_[hadRow && mid >= oldRow ? mid + 1 : mid]);
            if (!other) return false;
            if (entries::shownBefore(session_, *other, *step.to))
                lo = mid + 1;
            else
                hi = mid;
        }
        newRow = lo;
    }

    applyListingStep(seen_, step,
                     step.to ? std::optional(std::pair(step.id, fiches[*step.to].updatedAt)) : std::nullopt);
    // The same step among the rows.
    const ListingStep rowStep{step.id, hadRow ? std::optional(oldRow) : std::nullopt,
                              shown ? std::optional(newRow) : std::nullopt};
    const auto qtRow = [](std::size_t row) { return static_cast<int>(row); };
    if (!shown) {
        if (hadRow) {
            beginRemoveRows(QModelIndex(), qtRow(oldRow), qtRow(oldRow));
            applyListingStep(rows_, rowStep);
            endRemoveRows();
        }
        return true;
    }
    if (!hadRow) {
        beginInsertRows(QModelIndex(), qtRow(newRow), qtRow(newRow));
        applyListingStep(rows_, rowStep, step.id);
        endInsertRows();
        return true;
    }
    if (newRow != oldRow) {
        // Qt names the destination by the row it goes before, in the list before the move.
        const std::size_t before = newRow > oldRow ? newRow + 1 : newRow;
        beginMoveRows(QModelIndex(), qtRow(oldRow), qtRow(oldRow), QModelIndex(), qtRow(before));
        applyListingStep(rows_, rowStep, step.id);
        endMoveRows();
    }
    Q_EMIT dataChanged(index(qtRow(newRow)), index(qtRow(newRow)));
    return true;
}

void EntriesListModel::reload(bool entriesChanged, const std::vector<Uuid>* rewritten) {
    const std::vector<const Entry*> shown = entries::fichesAfficheesEnListe(session_);
    std::vector<Uuid> wanted;
    wanted.reserve(shown.size());
    for (const Entry* fiche : shown) wanted.push_back(fiche->id());
    syncRows(rows_, wanted);
    // A new filter, family or order shows the same entries: no row's entry changed.
    if (!entriesChanged) return;
    // The entries whose update date moved since the last reload that saw the entries, by their
    // place in the list. Both lists are in the session's order, which a change mostly keeps: they
    // are walked together, and an entry out of step is found through the session's own index, so
    // that no map of either list is made here.
    const std::vector<Entry>& fiches = session_.fiches();
    const auto see = [&] {
        seen_.clear();
        seen_.reserve(fiches.size());
        for (const Entry& fiche : fiches) seen_.emplace_back(fiche.id(), fiche.updatedAt);
    };
    // No entry was seen before (the list's first listing, an unlock's): every row is new, and none
    // changed, whatever the listing says was rewritten.
    if (seen_.empty()) return see();
    std::vector<char> changed(fiches.size(), 0);
    bool anyChanged = false;
    std::size_t found = 0;  // old entries found in the new list
    const auto compare = [&](std::size_t k, std::size_t at) {
        ++found;
        if (seen_[k].second == fiches[at].updatedAt) return;
        changed[at] = 1;
        anyChanged = true;
    };
    // Out of step with the next old entry in step: gone, or moved on alone; told apart at the end.
    std::vector<std::size_t> skipped;
    std::size_t next = 0;  // where the old entry is expected in the new list
    for (std::size_t k = 0; k < seen_.size(); ++k) {
        const Uuid& id = seen_[k].first;
        if (next < fiches.size() && fiches[next].id() == id) {
            compare(k, next++);
            continue;
        }
        if (k + 1 < seen_.size() && next < fiches.size() && fiches[next].id() == seen_[k + 1].first) {
            skipped.push_back(k);
            continue;
        }
        const Entry* now = session_.fiche(id);
        if (!now) continue;  // gone: its row, if it had one, was just removed
        const auto at = static_cast<std::size_t>(now - fiches.data());
        // Entries came or moved before it: the walk goes on after it.
        if (at > next) next = at + 1;
        compare(k, at);
    }
    // With every new entry found, those skipped are gone (a deletion of many costs no lookup).
    if (found < fiches.size()) {
        for (const std::size_t k : skipped) {
            if (const Entry* now = session_.fiche(seen_[k].first))
                compare(k, static_cast<std::size_t>(now - fiches.data()));
        }
    }
    // Rewritten under the same date: only the records told it.
    if (rewritten) {
        for (const Uuid& id : *rewritten) {
            if (const Entry* fiche = session_.fiche(id)) {
                changed[static_cast<std::size_t>(fiche - fiches.data())] = 1;
                anyChanged = true;
            }
        }
    }
    see();
    if (!anyChanged) return;
    // Those rows (the rows are now the entries shown, in order), in runs of neighbours; past a few
    // runs, as one span from the first to the last, which a view reads again where it shows it.
    const auto rowChanged = [&](std::size_t row) {
        return changed[static_cast<std::size_t>(shown[row] - fiches.data())] != 0;
    };
    std::size_t runs = 0;
    std::optional<std::size_t> first;
    std::size_t last = 0;
    // Never past either list, should they differ after all.
    const std::size_t count = std::min(rows_.size(), shown.size());
    for (std::size_t row = 0; row < count; ++row) {
        if (!rowChanged(row)) continue;
        if (!first) first = row;
        if (row == 0 || !rowChanged(row - 1)) ++runs;
        last = row;
    }
    if (!first) return;
    const auto qtRow = [](std::size_t row) { return static_cast<int>(row); };
    if (runs > fewRuns) {
        Q_EMIT dataChanged(index(qtRow(*first)), index(qtRow(last)));
        return;
    }
    for (std::size_t row = *first; row <= last;) {
        if (!rowChanged(row)) {
            ++row;
            continue;
        }
        std::size_t end = row + 1;
        while (end <= last && rowChanged(end)) ++end;
        Q_EMIT dataChanged(index(qtRow(row)), index(qtRow(end - 1)));
        row = end;
    }
}

void EntriesListModel::rolesChanged(const QList<int>& roles) {
    if (!rows_.empty()) Q_EMIT dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), roles);
}

}  // namespace tirelo
