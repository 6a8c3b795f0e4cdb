#pragma once

#include <QFont>
#include <QRect>
#include <QStyledItemDelegate>

#include "Tirelo/views/AnalysePane.h"

namespace tirelo {

// The fonts and spacing the analysis shares between its painted cards and its widgets.
namespace analysisstyle {

constexpr int cardPadding = 10;
constexpr int cardGap = 8;

QFont caption(const QFont& base);
QFont caption2(const QFont& base);
QFont semibold(QFont font);

}  // namespace analysisstyle

// Paints the folded cards of the analysis list; the trash section and the expanded card are
// the pane's widgets, over their rows. A click on a card's history button expands it.
class AnalyseDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit AnalyseDelegate(AnalysePane& pane);

    // Where the painted history button of `carte` lies in a row at `item` (empty without one).
    static QRect historyButton(const QRect& item, const AnalysePane::Card& carte, const QFont& base);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    const AnalysePane::Card* carte(const QModelIndex& index) const;
    // The widget over the row, when it has one.
    QWidget* widget(const QModelIndex& index) const;

    AnalysePane& pane_;
    mutable QFont police_;
    mutable int hauteur_ = 0;
};

}  // namespace tirelo
