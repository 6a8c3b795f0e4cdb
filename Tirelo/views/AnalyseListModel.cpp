/*
 * Counts and names the rows straight from the pane's two lists and keeps no copy, so those lists
 * may only be swapped inside recommencer. A trash section takes row 0 and shifts the cards by one:
 * with a non-empty trash and three cards there are four rows, and card 0 is row 1.
 */
#include "Tirelo/views/AnalyseListModel.h"

#include <cstdint>

#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/views/AnalysePane.h"
#include "Tirelo/views/ViewKit.h"

namespace tirelo {

AnalyseListModel::AnalyseListModel(AnalysePane& pane) : QAbstractListModel(&pane), pane_(pane) {}

int AnalyseListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return (pane_.corbeille().empty() ? 0 : 1) + static_cast<int>(pane_.cartes().size());
}

QVariant AnalyseListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::AccessibleTextRole || !index.isValid()) return {};
    const int offset = pane_.corbeille().empty() ? 0 : 1;
    if (index.row() < offset)
        return views::qt(messages::fichesSupprimees(static_cast<std::int64_t>(pane_.corbeille().size())));
    const auto row = static_cast<std::size_t>(index.row() - offset);
    return row < pane_.cartes().size() ? views::qt(pane_.cartes()[row].chemin) : QVariant();
}

void AnalyseListModel::recommencer(const std::function<void()>& change) {
    beginResetModel();
    change();
    endResetModel();
}

}  // namespace tirelo
