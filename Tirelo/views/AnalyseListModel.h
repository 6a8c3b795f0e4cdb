#pragma once

#include <QAbstractListModel>
#include <functional>

namespace tirelo {

class AnalysePane;

// The analysis list's rows: the trash section when there is one, then one per card. The rows
// are the pane's; this model only counts and names them.
class AnalyseListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    explicit AnalyseListModel(AnalysePane& pane);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The rows are drawn by the delegate and their widgets; screen readers still get each row's
    // name.
    QVariant data(const QModelIndex& index, int role) const override;

    // Runs `change` (which replaces the pane's rows) inside one model reset.
    void recommencer(const std::function<void()>& change);

private:
    AnalysePane& pane_;
};

}  // namespace tirelo
