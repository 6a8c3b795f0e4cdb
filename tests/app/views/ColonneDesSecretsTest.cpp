/*
 * Tests the column that lists entries under a filter, a family choice and a sort order, all three
 * held by the session. User actions and direct session changes both end up there, and the model's
 * rows are then read back through titles(). The rows are mostly checked at once, while the switch
 * between list and empty state and the contents of the cards may come later, hence eventually().
 * Deletion takes two steps, a request that opens a confirmation and a button that carries it out.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/EntriesListModel.h"
#include "Tirelo/views/CarteDeFiche.h"
#include "Tirelo/views/ColonneDesSecrets.h"
#include "tests/app/views/ViewsFixture.h"

namespace tirelo::test {
namespace {

class ColonneDesSecretsTest : public ViewsFixture {
protected:
    ColonneDesSecrets* colonne(ColonneDesSecrets::Services services = {}) {
        return keep(new ColonneDesSecrets(session(), presse, std::move(services)));
    }
    // Reads the model in row order, so comparing the result checks both the filter and the sort,
    // whatever is visible on screen.
    static std::vector<std::string> titles(ColonneDesSecrets* c) {
        std::vector<std::string> out;
        for (int r = 0; r < c->modele().rowCount(); ++r)
            out.push_back(text(c->modele().index(r).data().toString()));
        return out;
    }
    // The list and the empty state are pages of one stack, so exactly one of them is current.
    static bool showsEmptyState(ColonneDesSecrets* c) {
        return child<QStackedWidget>(c, "listeOuVide")->currentWidget()->objectName() ==
               QStringLiteral("etatVide");
    }
};

// An empty query in an empty vault offers the two buttons; any typed text, even spaces, switches
// to the search wording without them.
TEST_F(ColonneDesSecretsTest, EmptyStateVariants) {
    const struct {
        const char* name;
        bool withEntry;
        const char* query;
        const char* symbol;
        const char* sentence;
        bool buttons;
    } cases[] = {
        // in this order: the vault gets its entry for the last one
        {"empty vault", false, "", "square.stack", "Rien ici pour l'instant.", true},
        {"spaces only, empty vault", false, "  ", "magnifyingglass", "Aucun résultat pour «    ».", false},
        {"no match", true, "zz", "magnifyingglass", "Aucun résultat pour « zz ».", false},
    };
    for (const auto& c : cases) {
        // Adds the entry once, so that the last case fails to match something instead of searching
        // an empty vault.
        if (c.withEntry && session().fiches().empty()) add("Forum");
        ColonneDesSecrets* col = colonne();
        session().setQuery(c.query);
        EXPECT_TRUE(eventually([&] { return showsEmptyState(col); })) << c.name;
        EXPECT_EQ(symbol(child<QLabel>(col, "iconeEtatVide")), c.symbol) << c.name;
        EXPECT_EQ(text(child<QLabel>(col, "texteEtatVide")->text()), c.sentence) << c.name;
        EXPECT_EQ(child<QPushButton>(col, "ajouterUnSecret")->isVisible(), c.buttons) << c.name;
        EXPECT_EQ(child<QPushButton>(col, "importerUnTableau")->isVisible(), c.buttons) << c.name;
        // Spaces count for the clear button, not for the filter.
        EXPECT_EQ(child<QToolButton>(col, "effacerLeFiltre")->isVisible(), *c.query != 0) << c.name;
        // The session is shared by the columns of this loop, so the filter is cleared before the
        // next one is built.
        session().setQuery("");
    }
}

// Three spaces are kept as the query, yet the list stays whole. Together with the test above, this
// shows that the search wording for spaces needs a list that is already empty.
TEST_F(ColonneDesSecretsTest, SpacesFilterNothingOut) {
    add("Forum");
    ColonneDesSecrets* col = colonne();
    session().setQuery("   ");
    EXPECT_EQ(titles(col), std::vector<std::string>{"Forum"});
    EXPECT_TRUE(eventually([&] { return !showsEmptyState(col); }));
}

TEST_F(ColonneDesSecretsTest, EmptyStateButtons) {
    const Family vide = family("Vide");
    int imports = 0;
    ColonneDesSecrets* col = colonne({[&] { ++imports; }});
    // The vault has a family but no entry in it. An empty family gets the same sentence and
    // buttons as an empty vault.
    session().setChoixDeFamille(ChoixDeFamille::famille(vide.id));
    EXPECT_TRUE(eventually([&] { return showsEmptyState(col); }));
    EXPECT_EQ(text(child<QLabel>(col, "texteEtatVide")->text()), "Rien ici pour l'instant.");
    child<QPushButton>(col, "importerUnTableau")->click();
    EXPECT_EQ(imports, 1);
    child<QPushButton>(col, "ajouterUnSecret")->click();
    ASSERT_TRUE(session().brouillon());
    EXPECT_TRUE(session().brouillon()->estNouvelle());
    // The draft has no family even though "Vide" is the current choice: this button does not pass
    // the choice on.
    EXPECT_FALSE(session().brouillon()->familyID());
}

TEST_F(ColonneDesSecretsTest, TypingFiltersAndClearing) {
    add("Banque");
    add("Forum");
    ColonneDesSecrets* col = colonne();
    auto* field = child<QLineEdit>(col, "filtre");
    EXPECT_EQ(text(field->placeholderText()), "Filtrer");
    auto* clear = child<QToolButton>(col, "effacerLeFiltre");
    EXPECT_FALSE(clear->isVisible());
    EXPECT_EQ(text(clear->toolTip()), "Effacer le filtre");

    // The keys go through the real field, so the session's query is filled by the column and not
    // by the test.
    QTest::keyClicks(field, QStringLiteral("for"));
    EXPECT_EQ(session().query(), "for");
    EXPECT_EQ(titles(col), std::vector<std::string>{"Forum"});
    EXPECT_TRUE(clear->isVisible());

    // An entry added elsewhere appears with the next change of the filter.
    session().vault()->createEntry({{EntryField::subject, "Forum 2"}}, std::nullopt, Date(500));
    // Backspace turns "for" into "fo", which still matches "Forum". The new query makes the list
    // read the store again, and that brings in "Forum 2".
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(titles(col), (std::vector<std::string>{"Forum", "Forum 2"}));

    clear->click();
    EXPECT_EQ(session().query(), "");
    EXPECT_EQ(text(field->text()), "");
    EXPECT_FALSE(clear->isVisible());
    // Clearing empties both the field and the query; the three are Banque, Forum and Forum 2.
    EXPECT_EQ(titles(col).size(), 3u);
}

// Digits are compared as numbers: a2 comes before a10, where a comparison by character would put
// a10 first. The tooltip names the current order and what a click will do.
TEST_F(ColonneDesSecretsTest, SortToggle) {
    add("a10");
    add("a2");
    ColonneDesSecrets* col = colonne();
    auto* tri = child<QToolButton>(col, "tri");
    EXPECT_EQ(symbol(tri), "arrow.up");
    EXPECT_EQ(text(tri->toolTip()), "Trié de A à Z. Cliquer pour trier de Z à A.");
    EXPECT_EQ(titles(col), (std::vector<std::string>{"a2", "a10"}));
    tri->click();
    EXPECT_TRUE(session().triDescendant());
    EXPECT_EQ(symbol(tri), "arrow.down");
    EXPECT_EQ(text(tri->toolTip()), "Trié de Z à A. Cliquer pour trier de A à Z.");
    EXPECT_EQ(titles(col), (std::vector<std::string>{"a10", "a2"}));
    tri->click();
    EXPECT_EQ(titles(col), (std::vector<std::string>{"a2", "a10"}));
}

// With no cards there is nothing to unfold, so a click must not flip the button to its folding
// state.
TEST_F(ColonneDesSecretsTest, ExpandToggleOnAnEmptyListChangesNothing) {
    ColonneDesSecrets* col = colonne();
    auto* toggle = child<QToolButton>(col, "depliage");
    EXPECT_EQ(text(toggle->toolTip()), "Tout déplier");
    EXPECT_EQ(symbol(toggle), "rectangle.expand.vertical");
    toggle->click();
    EXPECT_TRUE(session().secretsDeplies().empty());
    EXPECT_EQ(text(toggle->toolTip()), "Tout déplier");
}

TEST_F(ColonneDesSecretsTest, ExpandToggleCountsOnlyShownCards) {
    const Family banque = family("Banque");
    const Entry compte = add("Compte", banque.id);
    const Entry livret = add("Livret", banque.id);
    const Entry forum = add("Forum");
    ColonneDesSecrets* col = colonne();
    auto* toggle = child<QToolButton>(col, "depliage");

    // Unfolded under another choice: not counted.
    session().setSecretsDeplies({forum.id()});
    session().setChoixDeFamille(ChoixDeFamille::famille(banque.id));
    // Forum is unfolded but hidden by the family choice, so no shown card is unfolded and the
    // button offers to unfold.
    EXPECT_TRUE(eventually([&] { return toggle->toolTip() == QStringLiteral("Tout déplier"); }))
        << text(toggle->toolTip());
    toggle->click();
    // Unfolding adds the two shown cards to the set and keeps Forum in it rather than replacing
    // the set.
    EXPECT_EQ(session().secretsDeplies(), (std::unordered_set<Uuid>{forum.id(), compte.id(), livret.id()}));
    EXPECT_EQ(text(toggle->toolTip()), "Tout replier");
    EXPECT_EQ(symbol(toggle), "rectangle.compress.vertical");

    // One shown card unfolded: collapsing folds every card, the hidden ones too.
    session().setSecretsDeplies({compte.id(), forum.id()});
    EXPECT_EQ(text(toggle->toolTip()), "Tout replier");
    toggle->click();
    EXPECT_TRUE(session().secretsDeplies().empty());
    EXPECT_EQ(text(toggle->toolTip()), "Tout déplier");
}

TEST_F(ColonneDesSecretsTest, BannerShowsTheMessageAsTextAndCloses) {
    add("Forum");
    ColonneDesSecrets* col = colonne();
    auto* banner = child<views::ErrorBanner>(col, "errorBanner");
    EXPECT_FALSE(banner->isVisible());
    // The tags and the ampersand must appear as typed, and the length gives the label a reason to
    // wrap.
    session().setErrorMessage(
        "<b>Une erreur</b> & une autre, sur une ligne assez longue pour passer à la suivante.");
    EXPECT_TRUE(banner->isVisible());
    auto* message = child<QLabel>(banner, "messageDuBandeau");
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_TRUE(message->wordWrap());
    EXPECT_EQ(text(message->text()), *session().errorMessage());
    // Below the list, not over it.
    EXPECT_GE(banner->geometry().top(), child<QStackedWidget>(col, "listeOuVide")->geometry().bottom());
    // The button clears the message in the session, and the banner hides because of that; the two
    // cannot drift apart.
    child<QPushButton>(banner, "fermerLeBandeau")->click();
    EXPECT_FALSE(session().errorMessage());
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(ColonneDesSecretsTest, DeletionPassesTheClocksDate) {
    const Entry forum = add("Forum <i>x</i>");
    ColonneDesSecrets* col = colonne();
    // Set after the entry was created, so this date can reach the vault only through the deletion.
    clock.moment = Date(730000000);
    col->demanderLaSuppression(forum.id());
    QMessageBox* confirmation = col->confirmationDeSuppression();
    ASSERT_TRUE(confirmation);
    // The column remembers the id while the question is open and forgets it once answered.
    EXPECT_EQ(col->ficheASupprimer(), forum.id());
    EXPECT_EQ(text(confirmation->text()), "Supprimer ce secret ?");
    EXPECT_EQ(text(confirmation->informativeText()),
              "« Forum <i>x</i> » quitte la liste. Elle reste dans l'Historique, d'où elle peut revenir.");
    child<QPushButton>(confirmation, "supprimerLaFiche")->click();
    EXPECT_FALSE(col->ficheASupprimer());
    EXPECT_TRUE(session().fiches().empty());
    // The entry leaves the session's list but remains in the vault's trash, stamped with the
    // clock's moment.
    const std::vector<Entry> trashed = session().vault()->trashedEntries();
    ASSERT_EQ(trashed.size(), 1u);
    EXPECT_EQ(trashed[0].deletedAt, Date(730000000));
    EXPECT_TRUE(eventually([&] { return showsEmptyState(col); }));
}

// A refusal has to clear the remembered id as well as keep the entry.
TEST_F(ColonneDesSecretsTest, EscapeCancelsTheDeletion) {
    const Entry forum = add("Forum");
    ColonneDesSecrets* col = colonne();
    col->demanderLaSuppression(forum.id());
    ASSERT_TRUE(col->confirmationDeSuppression());
    QTest::keyClick(col->confirmationDeSuppression(), Qt::Key_Escape);
    EXPECT_FALSE(col->ficheASupprimer());
    EXPECT_EQ(session().fiches().size(), 1u);
}

TEST_F(ColonneDesSecretsTest, AnEntryGoneSinceTheRequest) {
    ColonneDesSecrets* col = colonne();
    // A random id stands for an entry that vanished between the request and the answer. The dialog
    // opens all the same with a sentence saying so, and confirming reports the same sentence as
    // the session's error.
    col->demanderLaSuppression(Uuid::random());
    ASSERT_TRUE(col->confirmationDeSuppression());
    EXPECT_EQ(text(col->confirmationDeSuppression()->informativeText()), "Cette fiche n'existe plus.");
    child<QPushButton>(col->confirmationDeSuppression(), "supprimerLaFiche")->click();
    EXPECT_EQ(session().errorMessage(), "Cette fiche n'existe plus.");
}

// Another program renames an entry and keeps its update date: once the session reads the store
// again, the column shows the new title, in the row of its new place, on the card too.
TEST_F(ColonneDesSecretsTest, ARenameByAnotherProgramUnderTheSameDateShows) {
    const Entry banque = add("Banque");
    add("Café");
    ColonneDesSecrets* col = colonne();
    ASSERT_EQ(titles(col), (std::vector<std::string>{"Banque", "Café"}));
    // A second vault on the same store plays the other program. It unlocks on its own, and the
    // session learns of its write only at refresh().
    Vault other(spy, kdf);
    other.unlock(password);
    Entry renamed = other.entry(banque.id());
    // Only the subject changes. A column that trusted the update date to spot changes would keep
    // showing "Banque".
    renamed.fields[EntryField::subject] = "Zoé";
    other.saveEntry(renamed);
    session().refresh();
    EXPECT_EQ(titles(col), (std::vector<std::string>{"Café", "Zoé"}));
    const auto cardTitle = [&] {
        for (CarteDeFiche* carte : col->findChildren<CarteDeFiche*>()) {
            // Looks at visible cards only, and returns an empty string when none shows this entry,
            // which lets eventually() keep trying.
            if (carte->isVisible() && carte->ficheID() == banque.id())
                return text(child<QLabel>(carte, "titre")->text());
        }
        return std::string();
    };
    EXPECT_TRUE(eventually([&] { return cardTitle() == "Zoé"; })) << cardTitle();
}

// Going from 200 to 400 entries must add rows to the model but no widgets to the column; otherwise
// a large vault would pay for each entry with a card of its own.
TEST_F(ColonneDesSecretsTest, CardsArePaintedNotBuiltPerEntry) {
    for (int i = 0; i < 200; ++i) add("Fiche " + std::to_string(i));
    ColonneDesSecrets* col = colonne();
    const int widgets = col->findChildren<QWidget*>().size();
    for (int i = 200; i < 400; ++i) add("Fiche " + std::to_string(i));
    EXPECT_EQ(col->modele().rowCount(), 400);
    EXPECT_EQ(col->findChildren<QWidget*>().size(), widgets);
}

}  // namespace
}  // namespace tirelo::test
