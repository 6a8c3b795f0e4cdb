#include "Tirelo/session/IdentifierRows.h"

#include <unordered_map>
#include <unordered_set>

namespace tirelo {

void IdentifierRows::syncRows(std::vector<Uuid>& rows, const std::vector<Uuid>& wanted, int offset) {
    if (rows == wanted) return;
    // Removals first, one call per run of neighbouring rows, from the end.
    const std::unordered_set<Uuid> kept(wanted.begin(), wanted.end());
    for (int end = static_cast<int>(rows.size()); end > 0;) {
        if (kept.contains(rows[end - 1])) {
            --end;
            continue;
        }
        int first = end - 1;
        while (first > 0 && !kept.contains(rows[first - 1])) --first;
        beginRemoveRows(QModelIndex(), offset + first, offset + end - 1);
        rows.erase(rows.begin() + first, rows.begin() + end);
        endRemoveRows();
        end = first;
    }
    // Then the rows that stay take their wanted order in one layout change (a sort toggle moves
    // every row: one move per row would cost a view's relayout each), the persistent indexes
    // following their identifiers.
    std::unordered_map<Uuid, int> position;
    position.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) position.emplace(rows[i], static_cast<int>(i));
    std::vector<Uuid> order;
    order.reserve(rows.size());
    for (const Uuid& id : wanted) {
        if (position.contains(id)) order.push_back(id);
    }
    if (order != rows) {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<int> target(rows.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            target[static_cast<std::size_t>(position.at(order[i]))] = static_cast<int>(i);
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& index : before) {
            const int row = index.row() - offset;
            after.push_back(row < 0 ? index
                                    : createIndex(offset + target[static_cast<std::size_t>(row)],
                                                  index.column(), index.internalPointer()));
        }
        changePersistentIndexList(before, after);
        rows = std::move(order);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }
    // Last, the new rows, one insertion per run of neighbours: the rows present are now in the
    // wanted order, so each wanted row either is the row at its place or is new.
    for (std::size_t i = 0; i < wanted.size();) {
        if (i < rows.size() && rows[i] == wanted[i]) {
            ++i;
            continue;
        }
        std::size_t last = i;
        while (last + 1 < wanted.size() && !position.contains(wanted[last + 1])) ++last;
        beginInsertRows(QModelIndex(), offset + static_cast<int>(i), offset + static_cast<int>(last));
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(i),
                    wanted.begin() + static_cast<std::ptrdiff_t>(i),
                    wanted.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        endInsertRows();
        i = last + 1;
    }
}

}  // namespace tirelo
