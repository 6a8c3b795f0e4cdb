#include "Tirelo/session/IdentifierRows.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace tirelo {

void IdentifierRows::syncRows(std::vector<Uuid>& rows, const std::vector<Uuid>& wanted, int offset) {
    if (rows == wanted) return;
    // Identifiers are unique in each list, so the rows that already stand at the same place from
    // either end stay as they are: only the window between them changes. One entry added or
    // removed, or a filter that narrows the list at one end, then costs a comparison of the lists
    // and no lookup per row.
    const std::size_t shorter = std::min(rows.size(), wanted.size());
    std::size_t head = 0;
    while (head < shorter && rows[head] == wanted[head]) ++head;
    std::size_t tail = 0;
    while (tail < shorter - head && rows[rows.size() - 1 - tail] == wanted[wanted.size() - 1 - tail]) ++tail;
    const std::size_t wantedEnd = wanted.size() - tail;
    const auto at = [offset](std::size_t index) { return offset + static_cast<int>(index); };
    // The rows [first, end) go; wanted[first, last] come in at `first`.
    const auto removeRun = [&](std::size_t first, std::size_t end) {
        beginRemoveRows(QModelIndex(), at(first), at(end - 1));
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(first),
                   rows.begin() + static_cast<std::ptrdiff_t>(end));
        endRemoveRows();
    };
    const auto insertRun = [&](std::size_t first, std::size_t last) {
        beginInsertRows(QModelIndex(), at(first), at(last));
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(first),
                    wanted.begin() + static_cast<std::ptrdiff_t>(first),
                    wanted.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        endInsertRows();
    };

    // A filter narrowed or widened: one list is the other with rows taken out, in the same order.
    // The runs then come from walking both lists together, with no set of identifiers.
    const auto within = [](const Uuid* part, std::size_t partSize, const Uuid* whole, std::size_t wholeSize) {
        std::size_t k = 0;
        for (std::size_t i = 0; i < wholeSize && k < partSize; ++i)
            if (whole[i] == part[k]) ++k;
        return k == partSize;
    };
    const std::size_t rowsEnd = rows.size() - tail;
    // One row moved, as an entry whose title changed does: one move, and no set of identifiers
    // (the window between can be the whole list).
    if (rowsEnd - head == wantedEnd - head && rowsEnd - head >= 2) {
        const std::size_t n = rowsEnd - head;
        const auto same = [&](std::size_t r, std::size_t w) {
            return std::equal(rows.begin() + static_cast<std::ptrdiff_t>(r),
                              rows.begin() + static_cast<std::ptrdiff_t>(r + n - 1),
                              wanted.begin() + static_cast<std::ptrdiff_t>(w));
        };
        const auto rowAt = [&](std::size_t i) { return rows.begin() + static_cast<std::ptrdiff_t>(i); };
        if (rows[head] == wanted[wantedEnd - 1] && same(head + 1, head)) {
            beginMoveRows(QModelIndex(), at(head), at(head), QModelIndex(), at(rowsEnd));
            std::rotate(rowAt(head), rowAt(head + 1), rowAt(rowsEnd));
            endMoveRows();
            return;
        }
        if (rows[rowsEnd - 1] == wanted[head] && same(head, head + 1)) {
            beginMoveRows(QModelIndex(), at(rowsEnd - 1), at(rowsEnd - 1), QModelIndex(), at(head));
            std::rotate(rowAt(head), rowAt(rowsEnd - 1), rowAt(rowsEnd));
            endMoveRows();
            return;
        }
    }
    if (within(wanted.data() + head, wantedEnd - head, rows.data() + head, rowsEnd - head)) {
        // Rows out only, one call per run of neighbours, from the end.
        std::size_t k = wantedEnd;  // wanted[head, k) are still to be matched, from the end
        for (std::size_t end = rowsEnd; end > head;) {
            if (k > head && rows[end - 1] == wanted[k - 1]) {
                --end;
                --k;
                continue;
            }
            std::size_t first = end - 1;
            while (first > head && !(k > head && rows[first - 1] == wanted[k - 1])) --first;
            removeRun(first, end);
            end = first;
        }
        return;
    }
    if (within(rows.data() + head, rowsEnd - head, wanted.data() + head, wantedEnd - head)) {
        // Rows in only, one call per run of neighbours.
        for (std::size_t i = head; i < wantedEnd;) {
            if (i < rows.size() - tail && rows[i] == wanted[i]) {
                ++i;
                continue;
            }
            std::size_t last = i;
            // Until the next row that stays, which stands at `i` until the insertion.
            const bool more = i < rows.size() - tail;
            while (last + 1 < wantedEnd && !(more && rows[i] == wanted[last + 1])) ++last;
            insertRun(i, last);
            i = last + 1;
        }
        return;
    }

    // Removals first, one call per run of neighbouring rows, from the end.
    const std::unordered_set<Uuid> kept(wanted.begin() + static_cast<std::ptrdiff_t>(head),
                                        wanted.begin() + static_cast<std::ptrdiff_t>(wantedEnd));
    for (std::size_t end = rows.size() - tail; end > head;) {
        if (kept.contains(rows[end - 1])) {
            --end;
            continue;
        }
        std::size_t first = end - 1;
        while (first > head && !kept.contains(rows[first - 1])) --first;
        removeRun(first, end);
        end = first;
    }
    // Then the rows that stay take their wanted order in one layout change (a sort toggle moves
    // every row: one move per row would cost a view's relayout each), the persistent indexes
    // following their identifiers.
    const std::size_t middleEnd = rows.size() - tail;
    std::unordered_map<Uuid, std::size_t> position;  // within the window
    position.reserve(middleEnd - head);
    for (std::size_t i = head; i < middleEnd; ++i) position.emplace(rows[i], i - head);
    std::vector<Uuid> order;
    order.reserve(middleEnd - head);
    for (std::size_t i = head; i < wantedEnd; ++i) {
        if (position.contains(wanted[i])) order.push_back(wanted[i]);
    }
    if (!std::equal(order.begin(), order.end(), rows.begin() + static_cast<std::ptrdiff_t>(head))) {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<std::size_t> target(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) target[position.at(order[i])] = i;
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& index : before) {
            const int row = index.row() - offset;
            const bool moves = row >= static_cast<int>(head) && row < static_cast<int>(middleEnd);
            after.push_back(!moves ? index
                                   : createIndex(at(head + target[static_cast<std::size_t>(row) - head]),
                                                 index.column(), index.internalPointer()));
        }
        changePersistentIndexList(before, after);
        std::copy(order.begin(), order.end(), rows.begin() + static_cast<std::ptrdiff_t>(head));
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }
    // Last, the new rows, one insertion per run of neighbours: the rows present are now in the
    // wanted order, so each wanted row either is the row at its place or is new.
    for (std::size_t i = head; i < wantedEnd;) {
        if (i < rows.size() - tail && rows[i] == wanted[i]) {
            ++i;
            continue;
        }
        std::size_t last = i;
        while (last + 1 < wantedEnd && !position.contains(wanted[last + 1])) ++last;
        insertRun(i, last);
        i = last + 1;
    }
}

}  // namespace tirelo
