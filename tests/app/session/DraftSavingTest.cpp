/*
 * Takes entry drafts through opening, editing and saving, over a store whose calls are spied on.
 * The session holds at most one open draft; saving it writes through the vault, then closes it on
 * success or keeps it open with a message on failure. Saving before attaching files is the variant
 * that creates the entry and leaves the draft open, now bound to that entry. The tests compare
 * three places that can drift apart: the draft, the session's list and the stored entry.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/VaultSession.h"
#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {
namespace {

// Expected messages are spelled out and compared exactly, so any change of wording in the program
// fails these tests.
const std::string locked = "Le tirelo est verrouillé.";
const std::string empty = "Une fiche a besoin d'au moins un champ rempli.";
const std::string goneEntry = "Cette fiche n'existe plus.";
const std::string goneFamily = "Cette famille n'existe plus.";

class DraftSavingTest : public SessionFixture {
protected:
    // Writes through the vault, not through a draft, so the session's list doesn't know the entry
    // until refresh(). Without that, opening it would do nothing, as drafts open only from the
    // list.
    Entry add(EntryFields fields, std::optional<Uuid> family = std::nullopt) {
        Entry made = session().vault()->createEntry(fields, family, Date(100));
        session().refresh();
        return made;
    }
    // Reads from the vault, so a test can tell what was saved from what the list shows.
    Entry stored(const Uuid& id) { return session().vault()->entry(id); }
};

TEST_F(DraftSavingTest, OpeningAndNewDraftsClearTheMessage) {
    VaultSession& s = unlockedSession();
    const Entry fiche = add({{EntryField::subject, "Banque"}});
    s.setErrorMessage("ancien");
    drafts::ouvrirLaFiche(s, fiche.id());
    ASSERT_NE(s.brouillon(), nullptr);
    EXPECT_EQ(s.brouillon()->ficheID(), fiche.id());
    EXPECT_EQ(s.errorMessage(), std::nullopt);

    // A new draft replaces the open one, with no family whatever the list shows.
    const Family family = s.vault()->createFamily("Travail");
    // The list is filtered on a family here, which must not leak into the new draft.
    s.setChoixDeFamille(ChoixDeFamille::famille(family.id));
    s.setErrorMessage("ancien");
    drafts::nouvelleFiche(s);
    EXPECT_TRUE(s.brouillon()->estNouvelle());
    EXPECT_EQ(s.brouillon()->familyID(), std::nullopt);
    EXPECT_EQ(s.errorMessage(), std::nullopt);

    // A damaged entry is not opened, nor one the list does not hold.
    Entry damaged = fiche;
    damaged.isDamaged = true;
    damaged.updatedAt = Date(200);
    // Only the session's list gets the damaged copy; the stored entry stays sound. The refusal
    // therefore rests on what the list holds.
    s.setFiches({damaged});
    const auto open = s.brouillon();
    // A refused opening leaves both the open draft and the old message in place, unlike a
    // successful one, which clears the message.
    s.setErrorMessage("ancien");
    drafts::ouvrirLaFiche(s, damaged.id());
    drafts::ouvrirLaFiche(s, Uuid::random());
    EXPECT_EQ(s.brouillon(), open);
    EXPECT_EQ(s.errorMessage(), "ancien");
}

TEST_F(DraftSavingTest, NothingOpensOrSavesWithoutAVault) {
    VaultSession& s = makeSession();
    drafts::nouvelleFiche(s);
    EXPECT_EQ(s.brouillon(), nullptr);
    // There is neither vault nor draft, and the locked message still appears: the missing vault is
    // reported before the missing draft is considered.
    drafts::enregistrerLeBrouillon(s);
    EXPECT_EQ(s.errorMessage(), locked);

    // A draft left without its vault stays open with the message.
    s.setBrouillon(std::make_shared<BrouillonDeFiche>(std::optional<Uuid>{}));
    s.brouillon()->setChamp(EntryField::subject, "Banque");
    // Cleared so that the message checked next can only come from the save below.
    s.setErrorMessage(std::nullopt);
    drafts::enregistrerLeBrouillon(s);
    EXPECT_EQ(s.errorMessage(), locked);
    EXPECT_NE(s.brouillon(), nullptr);
    EXPECT_EQ(drafts::enregistrerAvantLesFichiersJoints(s), std::nullopt);
    EXPECT_EQ(s.errorMessage(), locked);

    // With a vault and no draft nothing happens.
    VaultSession& opened = unlockedSession();
    // The old message is cleared even though there is nothing to save, and the store is not
    // touched, not even for a read.
    opened.setErrorMessage("ancien");
    spy->clearCalls();
    drafts::enregistrerLeBrouillon(opened);
    EXPECT_EQ(opened.errorMessage(), std::nullopt);
    EXPECT_TRUE(spy->calls().empty());
    EXPECT_EQ(drafts::enregistrerAvantLesFichiersJoints(opened), std::nullopt);
}

TEST_F(DraftSavingTest, ANewEntryIsCreatedInItsFamilyAndTheEditorCloses) {
    VaultSession& s = unlockedSession();
    const Family family = s.vault()->createFamily("Travail");
    drafts::nouvelleFiche(s);
    // This extra handle is used for the edits only; the session drops its own once the save
    // succeeds.
    const auto draft = s.brouillon();
    draft->setFamilyID(family.id);
    draft->setChamp(EntryField::subject, "Banque");
    // The free text is parsed on save: its two labelled lines become the login and password
    // fields, and the subject set separately is kept beside them.
    draft->setTexteLibre("Login : bob\nMot de passe : s3cret");
    drafts::enregistrerLeBrouillon(s, Date(500));
    EXPECT_EQ(s.brouillon(), nullptr);
    EXPECT_EQ(s.errorMessage(), std::nullopt);
    ASSERT_EQ(s.fiches().size(), 1u);
    const Entry& saved = s.fiches().front();
    EXPECT_EQ(saved.familyID, family.id);
    EXPECT_EQ(saved.fields, (EntryFields{{EntryField::subject, "Banque"},
                                         {EntryField::login, "bob"},
                                         {EntryField::password, "s3cret"}}));
    // The date passed to the save becomes both the creation date and the ordering date of a new
    // entry.
    EXPECT_EQ(saved.createdAt, Date(500));
    EXPECT_EQ(saved.orderedAt, Date(500));
}

TEST_F(DraftSavingTest, AnEmptyDraftStaysOpenWithItsMessage) {
    VaultSession& s = unlockedSession();
    drafts::nouvelleFiche(s);
    // Spaces and line breaks alone don't count as a filled field, so the save is refused before
    // any line is written.
    s.brouillon()->setChamp(EntryField::subject, "  ");
    s.brouillon()->setTexteLibre("\n ");
    spy->clearCalls();
    drafts::enregistrerLeBrouillon(s);
    EXPECT_EQ(s.errorMessage(), empty);
    EXPECT_NE(s.brouillon(), nullptr);
    EXPECT_EQ(spy->count(StoreOperation::saveLine), 0);
}

TEST_F(DraftSavingTest, AnUntouchedEntrySavesNothing) {
    VaultSession& s = unlockedSession();
    // The values include a URL with its own colon and a comment of two lines, which a careless
    // pass through labelled text could alter. The entry must still count as unchanged.
    const Entry fiche = add({{EntryField::subject, "Banque"},
                             {EntryField::url, "https://banque.fr"},
                             {EntryField::login, "bob"},
                             {EntryField::password, "s3cret"},
                             {EntryField::comment, "ligne 1\nligne 2"}});
    drafts::ouvrirLaFiche(s, fiche.id());
    spy->clearCalls();
    // The editor closes as after a real save, but no line is written and no version joins the
    // history.
    drafts::enregistrerLeBrouillon(s);
    EXPECT_EQ(s.brouillon(), nullptr);
    EXPECT_EQ(spy->count(StoreOperation::saveLine), 0);
    EXPECT_TRUE(stored(fiche.id()).versions.empty());
}

TEST_F(DraftSavingTest, AnExistingEntryIsUpdatedThenMoved) {
    VaultSession& s = unlockedSession();
    const Family family = s.vault()->createFamily("Travail");
    const Entry fiche = add({{EntryField::subject, "Banque"}, {EntryField::login, "bob"}});
    drafts::ouvrirLaFiche(s, fiche.id());
    // Two kinds of change are prepared: the login goes from bob to alice, and the entry moves from
    // no family to Travail.
    s.brouillon()->setTexteLibre("Login : alice");
    s.brouillon()->setFamilyID(family.id);
    spy->clearCalls();
    drafts::enregistrerLeBrouillon(s, Date(700));
    EXPECT_EQ(s.brouillon(), nullptr);
    EXPECT_EQ(spy->count(StoreOperation::saveLine), 2);  // each change is its own save
    const Entry saved = stored(fiche.id());
    EXPECT_EQ(saved.value(EntryField::login), "alice");
    EXPECT_EQ(saved.familyID, family.id);
    // Of the two writes only the change of fields leaves a version, which holds the old login; the
    // move adds none.
    ASSERT_EQ(saved.versions.size(), 1u);
    EXPECT_EQ(saved.versions[0].fields.at(EntryField::login), "bob");
    EXPECT_EQ(s.fiches().front().familyID, family.id);
}

TEST_F(DraftSavingTest, AFailedMoveAfterTheUpdateStillShowsTheSavedFields) {
    VaultSession& s = unlockedSession();
    const Family family = s.vault()->createFamily("Travail");
    const Entry fiche = add({{EntryField::subject, "Banque"}, {EntryField::login, "bob"}});
    drafts::ouvrirLaFiche(s, fiche.id());
    const auto draft = s.brouillon();
    draft->setTexteLibre("Login : alice");
    draft->setFamilyID(family.id);
    // The deletion goes to the store under the spy, so the session and the draft still refer to
    // the family. The field update comes first and succeeds; only the move that follows can fail.
    spy->inner().deleteFamily(family.id);  // gone behind the session's back
    drafts::enregistrerLeBrouillon(s, Date(700));
    EXPECT_EQ(s.errorMessage(), goneFamily);
    // The draft stays open for another try, with the parsed login in its fields, though half of
    // its changes are already stored.
    EXPECT_EQ(s.brouillon(), draft);
    EXPECT_EQ(draft->champs().at(EntryField::login), "alice");
    EXPECT_EQ(stored(fiche.id()).value(EntryField::login), "alice");
    // The list has to be refreshed on this failure path too, or it would go on showing bob while
    // the store holds alice.
    ASSERT_EQ(s.fiches().size(), 1u);
    EXPECT_EQ(s.fiches().front().value(EntryField::login), "alice");
    EXPECT_EQ(s.fiches().front().familyID, std::nullopt);
}

TEST_F(DraftSavingTest, AnEntryGoneFromTheStoreIsNotCreatedAgain) {
    VaultSession& s = unlockedSession();
    const Entry fiche = add({{EntryField::subject, "Banque"}});
    drafts::ouvrirLaFiche(s, fiche.id());
    s.brouillon()->setChamp(EntryField::subject, "Banque 2");
    // The list still shows the entry, and the draft still carries its identifier, so the save is
    // an update of a missing row. It must fail instead of falling back to creation.
    spy->inner().deleteLine(fiche.id());
    drafts::enregistrerLeBrouillon(s);
    EXPECT_EQ(s.errorMessage(), goneEntry);
    // What was typed is kept, since the draft is now the only place that holds it.
    ASSERT_NE(s.brouillon(), nullptr);
    EXPECT_EQ(s.brouillon()->champs().at(EntryField::subject), "Banque 2");
    EXPECT_TRUE(s.vault()->entries().empty());
}

TEST_F(DraftSavingTest, SavingBeforeAttachingCreatesTheEntryOnce) {
    VaultSession& s = unlockedSession();
    drafts::nouvelleFiche(s);
    const auto draft = s.brouillon();

    // Nothing in it: the vault refuses, and the message stays for the next attempt.
    EXPECT_EQ(drafts::enregistrerAvantLesFichiersJoints(s), std::nullopt);
    EXPECT_EQ(s.errorMessage(), empty);

    // The same draft is used again after the refusal, so a failed attempt must not have bound it
    // to an entry.
    draft->setTexteLibre("Login : bob");
    const std::optional<Uuid> id = drafts::enregistrerAvantLesFichiersJoints(s, Date(800));
    ASSERT_TRUE(id);
    EXPECT_EQ(s.errorMessage(), empty);  // not cleared on success
    // Success keeps the draft open but turns it from a new entry into an existing one. The
    // identifier it now carries is what stops the next save from creating a duplicate.
    EXPECT_EQ(s.brouillon(), draft);
    EXPECT_EQ(draft->ficheID(), id);
    EXPECT_EQ(draft->id(), id->uuidString());
    EXPECT_EQ(draft->champs().at(EntryField::login), "bob");
    ASSERT_EQ(s.fiches().size(), 1u);
    EXPECT_EQ(s.fiches().front().id(), *id);

    spy->clearCalls();
    // With the entry already created, the call just returns its identifier, without a single store
    // call.
    EXPECT_EQ(drafts::enregistrerAvantLesFichiersJoints(s), id);
    EXPECT_TRUE(spy->calls().empty());

    // A later save updates the entry just created.
    draft->setChamp(EntryField::subject, "Banque");
    drafts::enregistrerLeBrouillon(s);
    EXPECT_EQ(s.brouillon(), nullptr);
    // Still one entry: the later save changed the subject of the existing one.
    ASSERT_EQ(s.fiches().size(), 1u);
    EXPECT_EQ(stored(*id).value(EntryField::subject), "Banque");
}

TEST_F(DraftSavingTest, AComposedPasswordIsSavedUnlessTheTextWasEdited) {
    VaultSession& s = unlockedSession();
    drafts::composerLeMotDePasse(s, "sans brouillon");  // nothing to do
    const Entry fiche = add({{EntryField::subject, "Banque"}, {EntryField::password, "ancien"}});

    drafts::ouvrirLaFiche(s, fiche.id());
    // The composed password goes into the draft's field, while the text still shows the old one.
    // As the text was not edited, the save doesn't parse it, and Généré-1 is stored.
    drafts::composerLeMotDePasse(s, "Généré-1");
    EXPECT_EQ(s.brouillon()->texteLibre(), "Mot de passe : ancien");  // the text is not rewritten
    drafts::enregistrerLeBrouillon(s);
    EXPECT_EQ(stored(fiche.id()).value(EntryField::password), "Généré-1");

    // An edited text is parsed again on save: its password line wins.
    drafts::ouvrirLaFiche(s, fiche.id());
    s.brouillon()->setTexteLibre("Mot de passe : tapé");
    // Order does not help here: the password is composed after the text was edited, yet the parse
    // at save time puts tapé back over Généré-2.
    drafts::composerLeMotDePasse(s, "Généré-2");
    drafts::enregistrerLeBrouillon(s);
    EXPECT_EQ(stored(fiche.id()).value(EntryField::password), "tapé");
}

}  // namespace
}  // namespace tirelo::test
