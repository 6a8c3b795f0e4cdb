#include "Tirelo/session/IdentifierRows.h"

#include <algorithm>
#include <unordered_set>

namespace tirelo {

void IdentifierRows::syncRows(std::vector<Uuid>& rows, const std::vector<Uuid>& wanted, int offset) {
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
    // Then, position by position, the wanted row moved up from below or inserted.
    const std::unordered_set<Uuid> present(rows.begin(), rows.end());
    for (std::size_t i = 0; i < wanted.size();) {
        if (i < rows.size() && rows[i] == wanted[i]) {
            ++i;
            continue;
        }
        if (present.contains(wanted[i])) {
            const auto from = std::find(rows.begin() + static_cast<std::ptrdiff_t>(i), rows.end(), wanted[i]);
            const int source = static_cast<int>(from - rows.begin());
            beginMoveRows(QModelIndex(), offset + source, offset + source, QModelIndex(),
                          offset + static_cast<int>(i));
            std::rotate(rows.begin() + static_cast<std::ptrdiff_t>(i), from, from + 1);
            endMoveRows();
            ++i;
            continue;
        }
        std::size_t last = i;
        while (last + 1 < wanted.size() && !present.contains(wanted[last + 1])) ++last;
        beginInsertRows(QModelIndex(), offset + static_cast<int>(i), offset + static_cast<int>(last));
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(i),
                    wanted.begin() + static_cast<std::ptrdiff_t>(i),
                    wanted.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        endInsertRows();
        i = last + 1;
    }
}

}  // namespace tirelo
