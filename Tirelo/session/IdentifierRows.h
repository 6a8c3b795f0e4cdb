#pragma once

#include <QAbstractListModel>
#include <vector>

#include "TireloCore/base/Uuid.h"

namespace tirelo {

// A list model whose rows (from `offset` on) are identifiers. `syncRows` turns the rows into the
// wanted ones through row removals, one layout change for a new order and row insertions computed
// by identifier, so that a view's selection and scroll position follow the rows that stay.
class IdentifierRows : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // `rows` is the model's own storage, changed here between the begin and end calls.
    void syncRows(std::vector<Uuid>& rows, const std::vector<Uuid>& wanted, int offset = 0);
};

}  // namespace tirelo
