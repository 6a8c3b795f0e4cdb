/*
 * Draws the folded cards of the analysis list and turns a click on a card's history button into a
 * call to the pane. Rows shown by a real widget, which are the bin section and the unfolded card,
 * are only given a size here and are otherwise left to that widget. geometrie is the single source
 * of positions for painting, clicks and tooltips, so what is drawn and what reacts cannot drift
 * apart.
 */
#include "Tirelo/views/AnalyseDelegate.h"

#include <QHelpEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cstdint>

#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/views/ViewKit.h"

namespace tirelo {

using analysisstyle::caption;
using analysisstyle::cardGap;
using analysisstyle::cardPadding;
using analysisstyle::semibold;
using views::qt;
using views::symbolCharacter;

namespace analysisstyle {

QFont caption(const QFont& base) { return views::scaledFont(base, 0.85); }

QFont caption2(const QFont& base) { return views::scaledFont(base, 0.75); }

// Takes a copy, so the caller's font keeps its weight.
QFont semibold(QFont font) {
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace analysisstyle

namespace {

QColor withAlpha(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// emploi and bouton stay null when the card has nothing to show there. A null rectangle is empty
// and contains no point, so drawing and hit tests skip it by themselves.
struct Geometry {
    QRect carte, chemin, dates, emploi, bouton;
};

QString texteDuBouton(const AnalysePane::Card& carte, bool deplie) {
    return symbolCharacter(deplie ? QStringLiteral("clock.arrow.circlepath") : QStringLiteral("clock")) +
           QLatin1Char(' ') + QString::number(carte.rangs.size());
}

QString texteDeLEmploi(const AnalysePane::Card& carte) {
    return symbolCharacter(QStringLiteral("exclamationmark.triangle.fill")) + QLatin1Char(' ') +
           qt(messages::employeA(carte.partageAvec));
}

// Adds up the same parts as geometrie: padding, title line, 2 pixels, small line, padding, then
// the gap below the card. With lines of 20 and 16 pixels that is 38 plus both paddings and the
// gap. A change to one function must be made in the other, or the text no longer fits its row.
int hauteurRepliee(const QFont& base) {
    return 2 * cardPadding + QFontMetrics(semibold(base)).height() + 2 +
           QFontMetrics(caption(base)).height() + cardGap;
}

// Places the first line from right to left: button, then usage warning, then the path in what
// remains. If the inner right edge is 400 and the button text 30 wide, the button takes 42 pixels
// from 359 to 400 and the next element ends at 351.
Geometry geometrie(const QRect& item, const AnalysePane::Card& carte, const QFont& base) {
    Geometry g;
    g.carte = item.adjusted(0, 0, 0, -cardGap);
    const QRect inner = g.carte.adjusted(cardPadding, cardPadding, -cardPadding, -cardPadding);
    const QFontMetrics head(semibold(base));
    const QFontMetrics small(caption(base));
    int right = inner.right();
    if (!carte.rangs.empty()) {
        const int w = small.horizontalAdvance(texteDuBouton(carte, false)) + 12;
        // The + 1 is there because QRect::right() is the last pixel inside the rectangle, not the
        // one after it.
        g.bouton = QRect(right - w + 1, inner.top(), w, head.height());
        right = g.bouton.left() - 8;
    }
    if (carte.partageAvec >= 1) {
        const int w = small.horizontalAdvance(texteDeLEmploi(carte));
        g.emploi = QRect(right - w + 1, inner.top(), w, head.height());
        right = g.emploi.left() - 8;
    }
    // In a very narrow list the remaining width would turn negative; it stops at 0.
    g.chemin = QRect(inner.left(), inner.top(), std::max(0, right - inner.left()), head.height());
    g.dates = QRect(inner.left(), inner.top() + head.height() + 2, g.chemin.width(), small.height());
    return g;
}

}  // namespace

AnalyseDelegate::AnalyseDelegate(AnalysePane& pane) : QStyledItemDelegate(&pane), pane_(pane) {}

QRect AnalyseDelegate::historyButton(const QRect& item, const AnalysePane::Card& carte, const QFont& base) {
    return geometrie(item, carte, base).bouton;
}

const AnalysePane::Card* AnalyseDelegate::carte(const QModelIndex& index) const {
    // A non-empty bin takes row 0 and shifts the cards by one: row 3 is then card 2, and row 0
    // gives -1, hence no card.
    const int offset = pane_.corbeille().empty() ? 0 : 1;
    const int i = index.row() - offset;
    if (i < 0 || i >= static_cast<int>(pane_.cartes().size())) return nullptr;
    return &pane_.cartes()[static_cast<std::size_t>(i)];
}

// Null means that the delegate paints the row itself; paint, sizeHint and the event handlers all
// decide by this.
QWidget* AnalyseDelegate::widget(const QModelIndex& index) const {
    if (!pane_.corbeille().empty() && index.row() == 0) return pane_.sectionCorbeille_;
    const AnalysePane::Card* c = carte(index);
    if (c && pane_.deplie_ == c->ficheID) return pane_.carteDepliee_;
    return nullptr;
}

QSize AnalyseDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int width = pane_.liste_->viewport()->width();
    if (QWidget* w = widget(index)) {
        // Wrapped content grows taller as the list narrows, so the height is asked for the current
        // width when the widget supports it.
        const int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
        return {width, h + cardGap};
    }
    // Asked for every row as the list lays out: the folded height is measured once per font.
    if (!hauteur_ || option.font != police_) {
        police_ = option.font;
        // A height of 0 means not measured yet; the font is kept beside it so that a new font
        // triggers a new measurement.
        hauteur_ = hauteurRepliee(option.font);
    }
    return {width, hauteur_};
}

void AnalyseDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    // The row's own widget shows the content; a card drawn here would lie beneath it.
    if (widget(index)) return;
    const AnalysePane::Card* c = carte(index);
    if (!c) return;
    const Geometry g = geometrie(option.rect, *c, option.font);
    const QPalette& palette = option.palette;
    // The view shares one painter between rows, so its font, pen and hints are restored at the
    // end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath fond;
    fond.addRoundedRect(QRectF(g.carte), 8, 8);
    painter->fillPath(fond, withAlpha(palette.color(QPalette::Text), 0.08));
    const QFont head = semibold(option.font);
    painter->setFont(head);
    painter->setPen(palette.color(QPalette::Text));
    painter->drawText(g.chemin, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(head).elidedText(qt(c->chemin), Qt::ElideRight, g.chemin.width()));
    const QFont small = caption(option.font);
    painter->setFont(small);
    painter->setPen(palette.color(QPalette::PlaceholderText));
    painter->drawText(
        g.dates, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(small).elidedText(AnalysePane::datesDeLaCarte(*c), Qt::ElideRight, g.dates.width()));
    if (!g.emploi.isEmpty()) {
        painter->setPen(QColor(255, 149, 0));
        painter->drawText(g.emploi, Qt::AlignLeft | Qt::AlignVCenter, texteDeLEmploi(*c));
    }
    if (!g.bouton.isEmpty()) {
        painter->setPen(palette.color(QPalette::ButtonText));
        // Uses the same folded text and small font that geometrie measured, so it fits the
        // rectangle.
        painter->drawText(g.bouton, Qt::AlignCenter, texteDuBouton(*c, false));
    }
    painter->restore();
}

bool AnalyseDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease && !widget(index)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const AnalysePane::Card* c = carte(index);
        if (c && mouse->button() == Qt::LeftButton &&
            geometrie(option.rect, *c, option.font).bouton.contains(mouse->position().toPoint())) {
            // Copied, because the card may be gone by the time the delayed call runs. With the
            // pane as context, the call is dropped if the pane is destroyed first.
            const Uuid id = c->ficheID;
            // The rows are rebuilt: not under the view's own event handling.
            QTimer::singleShot(0, &pane_, [pane = &pane_, id] { pane->basculerLHistorique(id); });
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool AnalyseDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    const AnalysePane::Card* c = carte(index);
    // Only the button has a tooltip of its own; the rest of the row gets the default handling.
    if (c && !widget(index) && geometrie(option.rect, *c, option.font).bouton.contains(event->pos())) {
        QToolTip::showText(event->globalPos(),
                           qt(messages::valeursPrecedentes(static_cast<std::int64_t>(c->rangs.size()))),
                           view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace tirelo
