#include "Tirelo/session/IdentifierRows.h"

#include <algorithm>
#include <unordered_map>

#include "TireloCore/vault/EntryCache.h"

namespace tirelo {

namespace {

// Whether `part` is `whole` with rows taken out, in the same order, and in how many runs of
// neighbours they go. Identifiers are unique, so walking both lists together finds them. When
// `places` is given, it receives for each row of `part` its place in `whole`.
struct Subsequence {
    bool holds = false;
    std::size_t runs = 0;
};
Subsequence subsequence(const Uuid* part, std::size_t partSize, const Uuid* whole, std::size_t wholeSize,
                        std::vector<std::size_t>* places = nullptr) {
    Subsequence found;
    bool inRun = false;
    std::size_t k = 0;
    for (std::size_t i = 0; i < wholeSize; ++i) {
        if (k < partSize && whole[i] == part[k]) {
            if (places) places->push_back(i);
            ++k;
            inRun = false;
        } else if (!inRun) {
            ++found.runs;
            inRun = true;
        }
    }
    found.holds = k == partSize;
    return found;
}

}  // namespace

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
    const std::size_t rowsEnd = rows.size() - tail;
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

    // One row moved, as an entry whose title changed does: one move, and no set of identifiers
    // (the window between can be the whole list).
    if (rowsEnd - head == wantedEnd - head && rowsEnd - head >= 2) {
        const std::size_t n = rowsEnd - head;
        const auto same = [&](std::size_t r, std::size_t w) {
            return std::equal(rows.begin() + static_cast<std::ptrdiff_t>(r),
                              rows.begin() + static_cast<std::ptrdiff_t>(r + n - 1),
                              wanted.begin() + static_cast<std::ptrdiff_t>(w));
        };
        if (rows[head] == wanted[wantedEnd - 1] && same(head + 1, head)) {
            beginMoveRows(QModelIndex(), at(head), at(head), QModelIndex(), at(rowsEnd));
            applyListingStep(rows, {rows[head], head, rowsEnd - 1}, rows[head]);
            endMoveRows();
            return;
        }
        if (rows[rowsEnd - 1] == wanted[head] && same(head, head + 1)) {
            beginMoveRows(QModelIndex(), at(rowsEnd - 1), at(rowsEnd - 1), QModelIndex(), at(head));
            applyListingStep(rows, {rows[rowsEnd - 1], rowsEnd - 1, head}, rows[rowsEnd - 1]);
            endMoveRows();
            return;
        }
    }

    const Uuid* const rowsWindow = rows.data() + head;
    const Uuid* const wantedWindow = wanted.data() + head;
    const std::size_t rowsSize = rowsEnd - head;
    const std::size_t wantedSize = wantedEnd - head;
    // A filter narrowed or widened: one list is the other with rows taken out, in the same order.
    // The runs then come from walking both lists together, with no set of identifiers.
    if (const Subsequence out = subsequence(wantedWindow, wantedSize, rowsWindow, rowsSize); out.holds) {
        if (out.runs > fewRuns) {
            std::vector<std::size_t> places;
            places.reserve(wantedSize);
            subsequence(wantedWindow, wantedSize, rowsWindow, rowsSize, &places);
            std::vector<std::size_t> target(rowsSize, gone);
            for (std::size_t k = 0; k < places.size(); ++k) target[places[k]] = k;
            relayoutRows(rows, wanted, offset, head, target, QAbstractItemModel::NoLayoutChangeHint);
            return;
        }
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
    if (const Subsequence in = subsequence(rowsWindow, rowsSize, wantedWindow, wantedSize); in.holds) {
        if (in.runs > fewRuns) {
            std::vector<std::size_t> target;
            target.reserve(rowsSize);
            subsequence(rowsWindow, rowsSize, wantedWindow, wantedSize, &target);
            relayoutRows(rows, wanted, offset, head, target, QAbstractItemModel::NoLayoutChangeHint);
            return;
        }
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

    // Any other change: where each row of the window goes in the wanted one, and which wanted rows
    // are already there. A wanted identifier given twice comes in again at its later place.
    std::unordered_map<Uuid, std::size_t> place;  // within the wanted window, its first place
    place.reserve(wantedSize);
    for (std::size_t k = 0; k < wantedSize; ++k) place.emplace(wantedWindow[k], k);
    std::vector<std::size_t> target(rowsSize, gone);
    std::vector<char> present(wantedSize, 0);
    std::size_t runs = 0;
    for (std::size_t i = 0; i < rowsSize; ++i) {
        const auto found = place.find(rowsWindow[i]);
        // A row that stands twice stays once: its later copy goes, so that every wanted row
        // has at most one row and the rows end as many as the wanted ones.
        if (found != place.end() && !present[found->second]) {
            target[i] = found->second;
            present[found->second] = 1;
        } else if (i == 0 || target[i - 1] != gone) {
            ++runs;
        }
    }
    for (std::size_t k = 0; k < wantedSize; ++k)
        if (!present[k] && (k == 0 || present[k - 1])) ++runs;
    if (runs > fewRuns) {
        relayoutRows(rows, wanted, offset, head, target, QAbstractItemModel::NoLayoutChangeHint);
        return;
    }

    // Removals first, one call per run of neighbouring rows, from the end.
    for (std::size_t end = rowsEnd; end > head;) {
        if (target[end - 1 - head] != gone) {
            --end;
            continue;
        }
        std::size_t first = end - 1;
        while (first > head && target[first - 1 - head] == gone) --first;
        removeRun(first, end);
        end = first;
    }
    // Then the rows that stay take their wanted order in one layout change (a sort toggle moves
    // every row: one move per row would cost a view's relayout each), the persistent indexes
    // following their identifiers. A row's place among those that stay is its wanted place less
    // the new rows before it.
    std::vector<std::size_t> rank(wantedSize);
    for (std::size_t k = 0, staying = 0; k < wantedSize; ++k) {
        rank[k] = staying;
        if (present[k]) ++staying;
    }
    std::vector<std::size_t> order;
    order.reserve(rowsSize);
    bool reordered = false;
    for (const std::size_t t : target) {
        if (t == gone) continue;
        reordered = reordered || rank[t] != order.size();
        order.push_back(rank[t]);
    }
    if (reordered) {
        std::vector<Uuid> sorted = rows;
        for (std::size_t j = 0; j < order.size(); ++j) sorted[head + order[j]] = rows[head + j];
        relayoutRows(rows, sorted, offset, head, order, QAbstractItemModel::VerticalSortHint);
    }
    // Last, the new rows, one insertion per run of neighbours: the rows present are now in the
    // wanted order, so each wanted row either is the row at its place or is new.
    for (std::size_t k = 0; k < wantedSize;) {
        if (present[k]) {
            ++k;
            continue;
        }
        std::size_t last = k;
        while (last + 1 < wantedSize && !present[last + 1]) ++last;
        insertRun(head + k, head + last);
        k = last + 1;
    }
}

void IdentifierRows::relayoutRows(std::vector<Uuid>& rows, const std::vector<Uuid>& next, int offset,
                                  std::size_t head, const std::vector<std::size_t>& target,
                                  QAbstractItemModel::LayoutChangeHint hint) {
    Q_EMIT layoutAboutToBeChanged({}, hint);
    // The rows before the window stay, those after it shift by the change of length.
    const auto windowEnd = static_cast<int>(head + target.size());
    const int shift = static_cast<int>(next.size()) - static_cast<int>(rows.size());
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before) {
        const int row = index.row() - offset;
        if (row < static_cast<int>(head)) {
            after.push_back(index);
            continue;
        }
        int moved = row + shift;
        if (row < windowEnd) {
            const std::size_t t = target[static_cast<std::size_t>(row) - head];
            if (t == gone) {
                after.push_back(QModelIndex());
                continue;
            }
            moved = static_cast<int>(head + t);
        }
        after.push_back(createIndex(offset + moved, index.column(), index.internalPointer()));
    }
    changePersistentIndexList(before, after);
    rows.assign(next.begin(), next.end());
    Q_EMIT layoutChanged({}, hint);
}

}  // namespace tirelo
