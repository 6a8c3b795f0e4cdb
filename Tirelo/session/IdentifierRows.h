#pragma once

#include <QAbstractListModel>
#include <cstddef>
#include <limits>
#include <vector>

#include "TireloCore/base/Uuid.h"

namespace tirelo {

// A list model whose rows (from `offset` on) are identifiers. `syncRows` turns the rows into the
// wanted ones so that a view's selection and scroll position follow the rows that stay: through
// row removals, one layout change for a new order and row insertions computed by identifier, or,
// when rows come or go in many runs, through one layout change that moves the persistent indexes.
// Whatever the lists hold, an identifier twice included, the rows end as the wanted ones.
class IdentifierRows : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // Past this many runs of rows coming in or going, one layout change tells the whole change: a
    // signal per run would have each view and the persistent indexes go over their rows once a
    // run, and the storage move its tail once a run.
    static constexpr std::size_t fewRuns = 32;

    // `rows` is the model's own storage, changed here between the begin and end calls.
    void syncRows(std::vector<Uuid>& rows, const std::vector<Uuid>& wanted, int offset = 0);

private:
    static constexpr std::size_t gone = std::numeric_limits<std::size_t>::max();
    // `rows` becomes `next` in one layout change. The rows from `head` on for `target.size()`
    // rows go to `head + target[i]` (`gone`: left the list); those before stay, those after shift.
    void relayoutRows(std::vector<Uuid>& rows, const std::vector<Uuid>& next, int offset, std::size_t head,
                      const std::vector<std::size_t>& target, QAbstractItemModel::LayoutChangeHint hint);
};

}  // namespace tirelo
