#include <gtest/gtest.h>

#include <QListView>
#include <QScrollBar>
#include <algorithm>
#include <string>

#include "Tirelo/session/EntriesListModel.h"
#include "Tirelo/views/CarteDeFiche.h"
#include "Tirelo/views/ColonneDesSecrets.h"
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

}  // namespace
}  // namespace tirelo::test
