#include "Tirelo/session/EntriesListModel.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <unordered_map>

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

    if (step.from) seen_.erase(seen_.begin() + static_cast<std::ptrdiff_t>(*step.from));
    if (step.to)
        seen_.insert(seen_.begin() + static_cast<std::ptrdiff_t>(*step.to),
                     {step.id, fiches[*step.to].updatedAt});
    const auto rowAt = [&](std::size_t row) { return rows_.begin() + static_cast<std::ptrdiff_t>(row); };
    const auto qtRow = [](std::size_t row) { return static_cast<int>(row); };
    if (!shown) {
        if (hadRow) {
            beginRemoveRows(QModelIndex(), qtRow(oldRow), qtRow(oldRow));
            rows_.erase(rowAt(oldRow));
            endRemoveRows();
        }
        return true;
    }
    if (!hadRow) {
        beginInsertRows(QModelIndex(), qtRow(newRow), qtRow(newRow));
        rows_.insert(rowAt(newRow), step.id);
        endInsertRows();
        return true;
    }
    if (newRow != oldRow) {
        // Qt names the destination by the row it goes before, in the list before the move.
        const std::size_t before = newRow > oldRow ? newRow + 1 : newRow;
        beginMoveRows(QModelIndex(), qtRow(oldRow), qtRow(oldRow), QModelIndex(), qtRow(before));
        if (newRow > oldRow)
            std::rotate(rowAt(oldRow), rowAt(oldRow + 1), rowAt(newRow + 1));
        else
            std::rotate(rowAt(newRow), rowAt(oldRow), rowAt(oldRow + 1));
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
    // The entries whose update date moved since the last reload that saw the entries. The new
    // list mostly keeps the old order: each entry is looked for first just after where the
    // previous one stood; one out of place (added, or after one removed) is looked for in the
    // whole old list, through a map once there are many.
    const std::vector<Entry>& fiches = session_.fiches();
    std::vector<Uuid> changed;
    std::unordered_map<Uuid, std::size_t> where;
    std::size_t outOfPlace = 0;
    const auto find = [&](const Uuid& id) -> std::optional<std::size_t> {
        if (++outOfPlace <= 32) {
            for (std::size_t k = 0; k < seen_.size(); ++k)
                if (seen_[k].first == id) return k;
            return std::nullopt;
        }
        if (where.empty())
            for (std::size_t k = 0; k < seen_.size(); ++k) where.emplace(seen_[k].first, k);
        const auto found = where.find(id);
        return found == where.end() ? std::nullopt : std::optional<std::size_t>(found->second);
    };
    std::size_t next = 0;
    for (const Entry& fiche : fiches) {
        std::size_t at = next;
        if (at >= seen_.size() || seen_[at].first != fiche.id()) {
            const std::optional<std::size_t> found = find(fiche.id());
            if (!found) continue;  // new: its row, if shown, was just inserted
            at = *found;
        }
        next = at + 1;
        if (!(seen_[at].second == fiche.updatedAt)) changed.push_back(fiche.id());
    }
    // Rewritten under the same date: only the records told it. Sorted, as the rewritten are, so
    // that a listing whose every record is new costs a merge rather than a set of them all.
    std::sort(changed.begin(), changed.end());
    if (rewritten && !rewritten->empty()) {
        std::vector<Uuid> both;
        both.reserve(changed.size() + rewritten->size());
        std::set_union(changed.begin(), changed.end(), rewritten->begin(), rewritten->end(),
                       std::back_inserter(both));
        changed = std::move(both);
    }
    seen_.clear();
    seen_.reserve(fiches.size());
    for (const Entry& fiche : fiches) seen_.emplace_back(fiche.id(), fiche.updatedAt);
    if (changed.empty()) return;
    // Those rows, in runs of neighbours.
    int runStart = -1;
    const auto closeRun = [&](int end) {
        if (runStart >= 0) Q_EMIT dataChanged(index(runStart), index(end - 1));
        runStart = -1;
    };
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const bool rowChanged = std::binary_search(changed.begin(), changed.end(), rows_[i]);
        if (rowChanged && runStart < 0) runStart = static_cast<int>(i);
        if (!rowChanged) closeRun(static_cast<int>(i));
    }
    closeRun(static_cast<int>(rows_.size()));
}

void EntriesListModel::rolesChanged(const QList<int>& roles) {
    if (!rows_.empty()) Q_EMIT dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), roles);
}

}  // namespace tirelo
