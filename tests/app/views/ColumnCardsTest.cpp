#include <gtest/gtest.h>

#include <QListView>
#include <QScrollBar>
#include <algorithm>
#include <string>

#include "Tirelo/session/EntriesListModel.h"
#include "Tirelo/views/CarteDeFiche.h"
#include "Tirelo/views/ColonneDesSecrets.h"
#include "Tirelo/views/EntriesWindow.h"
#include "tests/app/views/EntriesFixture.h"

namespace tirelo::test {
namespace {

class ColumnCardsTest : public EntriesFixture {
protected:
    ColonneDesSecrets* column() {
        for (int i = 0; i < 60; ++i)
            add({{EntryField::subject, "Compte " + std::to_string(100 + i)}, {EntryField::login, "marie"}});
        auto* made = keep(new ColonneDesSecrets(session(), presse, {}));
        made->resize(600, 500);
        settle();
        return made;
    }
    static std::vector<CarteDeFiche*> sorted(std::vector<CarteDeFiche*> cards) {
        std::sort(cards.begin(), cards.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
        return cards;
    }
};

TEST_F(ColumnCardsTest, CardsCoverTheRowsInViewOnlyAndFollowTheirHeight) {
    ColonneDesSecrets* c = column();
    std::vector<CarteDeFiche*> cards = sorted(c->cartesVisibles());
    ASSERT_GE(cards.size(), 3u);
    EXPECT_LT(cards.size(), 20u);
    for (std::size_t i = 0; i < cards.size(); ++i)
        EXPECT_EQ(cards[i]->ficheID(), c->modele().identifier(int(i)));

    // Unfolding the first card makes its row as tall as the card; the next one moves down.
    const int before = cards[1]->y();
    entries::basculerLeDepliage(session(), cards[0]->ficheID());
    EXPECT_TRUE(eventually([&] { return sorted(c->cartesVisibles())[1]->y() > before + 20; }));
    cards = sorted(c->cartesVisibles());
    EXPECT_GE(cards[0]->height(), cards[0]->sizeHint().height());
    EXPECT_LE(cards[0]->geometry().bottom(), cards[1]->y());
    // Folded again, it gives its row the folded height back.
    entries::basculerLeDepliage(session(), cards[0]->ficheID());
    EXPECT_TRUE(eventually([&] { return sorted(c->cartesVisibles())[1]->y() == before; }));

    // Scrolling recycles the cards: the last rows get cards, no more are made.
    const std::size_t made = c->findChildren<CarteDeFiche*>().size();
    QScrollBar* bar = c->listeDesCartes()->verticalScrollBar();
    bar->setValue(bar->maximum());
    settle();
    cards = sorted(c->cartesVisibles());
    ASSERT_FALSE(cards.empty());
    EXPECT_EQ(cards.back()->ficheID(), c->modele().identifier(c->modele().rowCount() - 1));
    EXPECT_LE(c->findChildren<CarteDeFiche*>().size(), made + 2);
}

// In the window at its usual widths, every card lies inside the list's visible area, beside the
// scroll bar rather than under it; the bar shows only when the cards overflow.
TEST_F(ColumnCardsTest, CardsLieInsideTheVisibleAreaAndTheBarShowsOnlyOnOverflow) {
    struct Case {
        int entries;
        QSize window;
        bool overflow;
    };
    const Case cases[] = {
        {1, {900, 580}, false}, {1, {1280, 800}, false}, {200, {900, 580}, true}, {200, {1280, 800}, true}};
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.entries) + " at " + std::to_string(c.window.width());
        while (int(session().fiches().size()) < c.entries)
            add({{EntryField::subject, "Compte " + std::to_string(1000 + session().fiches().size())},
                 {EntryField::login, "marie"}});
        auto* w = keep(new EntriesWindow(session(), presse, {}));
        w->resize(c.window);
        settle();
        QListView* list = w->findChild<QListView*>(QStringLiteral("listeDesCartes"));
        ASSERT_TRUE(list) << what;
        auto* column = w->findChild<ColonneDesSecrets*>();
        // The last cards too, unfolded ones among them.
        for (const bool bottom : {false, true}) {
            if (bottom) {
                if (!c.overflow) break;
                list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
                entries::basculerLeDepliage(session(), *column->modele().identifier(c.entries - 1));
                settle();
            }
            EXPECT_TRUE(eventually([&] { return !column->cartesVisibles().empty(); })) << what;
            const QRect visible = list->viewport()->rect();
            for (CarteDeFiche* card : column->cartesVisibles()) {
                EXPECT_GT(card->width(), visible.width() * 3 / 4) << what;
                EXPECT_GE(card->geometry().left(), visible.left()) << what;
                EXPECT_LE(card->geometry().right(), visible.right()) << what;
            }
        }
        EXPECT_EQ(list->verticalScrollBar()->isVisible(), c.overflow) << what;
        if (c.overflow) {
            // Not under the bar: the viewport ends where the bar begins.
            QScrollBar* bar = list->verticalScrollBar();
            const QPoint viewportRight = list->viewport()->mapTo(list, list->viewport()->rect().topRight());
            EXPECT_LT(viewportRight.x(), bar->mapTo(list, QPoint(0, 0)).x()) << what;
        }
        session().setSecretsDeplies({});
    }
}

}  // namespace
}  // namespace tirelo::test
