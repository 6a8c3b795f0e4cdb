/*
 * Exercises the entry list a view shows and the actions started from it: filtering, sorting,
 * counting, masking, filing, deletion and the handling of families. A test opens a session through
 * the fixture, writes records straight into its vault, then calls the free functions under test
 * and reads the session back. Records added by the helper are followed by a refresh, because the
 * session answers from a loaded list and not from the vault directly. Refusals show up as French
 * text in errorMessage(), and an action that succeeds is expected to leave that message empty.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAnalysis.h"
#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {
namespace {

// These texts are compared in full with what the session reports, so a change of wording there has
// to be repeated here.
const std::string locked = "Le tirelo est verrouillé.";
const std::string goneEntry = "Cette fiche n'existe plus.";
const std::string goneFamily = "Cette famille n'existe plus.";
// One fixed text hides every password in these tests: "ancien" has six letters and "nouveau"
// seven, and both are expected to show this same mask.
const std::string mask =
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";

class EntriesListTest : public SessionFixture {
protected:
    // Entries are ordered by creation: each one later than the one before.
    Entry add(EntryFields fields, std::optional<Uuid> family = std::nullopt) {
        // The counter goes up before it is used, so the first record of a test is dated 101 and
        // the second 102. The dates that tests pass themselves start at 500 and therefore fall
        // after every creation.
        Entry made = session().vault()->createEntry(fields, family, Date(100 + ++made_));
        // The record went into the vault without passing through the session, so the session's
        // list has to be brought up to date before a test reads it.
        session().refresh();
        return made;
    }
    // Keeps the order of the list, so a comparison checks both which entries are there and how
    // they are arranged, but not their contents.
    static std::vector<Uuid> ids(const std::vector<Entry>& entries) {
        std::vector<Uuid> out;
        for (const Entry& e : entries) out.push_back(e.id());
        return out;
    }

private:
    // GoogleTest builds a new fixture object for each test, so the dates start again from 101
    // every time.
    int made_ = 0;
};

TEST_F(EntriesListTest, FilterSearchesTheTrimmedTextOutsideThePassword) {
    VaultSession& s = unlockedSession();
    // The word in the password appears in no other field. A query for it that found this record
    // could only have read the password.
    const Entry cafe = add({{EntryField::subject, "Café Gourmand"},
                            {EntryField::url, "https://cafe.fr"},
                            {EntryField::login, "marie"},
                            {EntryField::password, "motsecret"},
                            {EntryField::comment, "carte fidélité"}});
    const Entry banque = add({{EntryField::subject, "Banque"}, {EntryField::login, "paul"}});
    struct Case {
        std::string query;
        std::vector<Uuid> shown;
    };
    // The blank queries list both records by title, so Banque comes before Café although it was
    // created later. "FIDELITE" finds "fidélité", which needs case and accents ignored together,
    // and "cafè" finds the record although its accent differs from the one stored.
    const std::vector<Case> cases = {
        {"", {banque.id(), cafe.id()}},
        {" \t\n", {banque.id(), cafe.id()}},
        {"motsecret", {}},
        {"FIDELITE", {cafe.id()}},
        {"cafè", {cafe.id()}},
        {"  paul ", {banque.id()}},
        {"gourmand https", {cafe.id()}},  // across the space that joins two fields
    };
    for (const Case& c : cases) {
        // One session serves all the cases: each query replaces the one before it, so a case does
        // not depend on its place in the table.
        s.setQuery(c.query);
        EXPECT_EQ(entries::fichesAffichees(s), c.shown) << "'" << c.query << "'";
    }
}

TEST_F(EntriesListTest, SortsByTitleAndKeepsStoredOrderForEqualTitlesBothWays) {
    VaultSession& s = unlockedSession();
    // The two equal titles are created first and last, dated 101 and 106, with every other record
    // between them. That makes their relative order visible in both directions.
    const Entry zebre1 = add({{EntryField::subject, "Zèbre"}});
    const Entry banque10 = add({{EntryField::subject, "banque 10"}});
    const Entry banque2 = add({{EntryField::subject, "Banque 2"}});
    const Entry carte =
        add({{EntryField::login, "carte"}, {EntryField::url, "https://a.fr"}});  // titled by its login
    const Entry sansTitre = add({{EntryField::comment, "rien d'autre"}});        // titled "—"
    const Entry zebre2 = add({{EntryField::subject, "Zèbre"}});
    // "Banque 2" comes before "banque 10" because digits compare as numbers; character by
    // character, the 1 of 10 would come first. The difference in case does not separate them
    // either.
    EXPECT_EQ(entries::fichesAffichees(s), (std::vector{sansTitre.id(), banque2.id(), banque10.id(),
                                                        carte.id(), zebre1.id(), zebre2.id()}));
    s.setTriDescendant(true);
    // Descending order is not the ascending list read backwards: that would put zebre2 ahead of
    // zebre1. Only the comparison of titles is turned round, and ties keep their stored order.
    EXPECT_EQ(entries::fichesAffichees(s), (std::vector{zebre1.id(), zebre2.id(), carte.id(), banque10.id(),
                                                        banque2.id(), sansTitre.id()}));
}

// What a view holds between two calls: identifiers, and within one call a reference. Under
// AddressSanitizer a reference into freed storage fails here.
TEST_F(EntriesListTest, WhatAViewHoldsSurvivesRefreshes) {
    VaultSession& s = unlockedSession();
    // Exists beforehand so that the choice by name further down finds it, in spite of the lower
    // case, and creates nothing.
    s.vault()->createFamily("Travail");
    const Entry a = add({{EntryField::subject, "alpha"}});
    const Entry b = add({{EntryField::subject, "beta"}});
    const std::vector<Uuid> shown = entries::fichesAffichees(s);
    // Points into the session's own list, as does the reference taken below. Both hold only as
    // long as the session keeps that storage.
    const Entry* card = s.fiche(a.id());
    ASSERT_NE(card, nullptr);
    const Entry& first = s.fiches().front();

    // Refreshes that change nothing keep the storage.
    SignalRecorder recorder(s);
    s.refresh();
    families::choisirLaFamille(s, "travail");
    EXPECT_EQ(recorder.count("fiches"), 0);
    EXPECT_EQ(card->title(), "alpha");
    EXPECT_EQ(first.id(), s.fiches().front().id());
    EXPECT_EQ(s.fiche(a.id()), card);

    // A change replaces it; the identifiers still find what stays.
    s.setChoixDeFamille(ChoixDeFamille::toutes());
    // The title changes in the vault with no refresh after it. The deletion on the next line
    // reloads the list, so both changes reach the observers in a single notification and the count
    // below is 1.
    s.vault()->updateEntry(a.id(), {{EntryField::subject, "alpha 2"}}, Date(500));
    entries::supprimerLaFiche(s, b.id(), Date(501));
    // From here on, card and first are not read any more, since the list they pointed into has
    // been replaced. Lookups go through the identifiers in shown, which are the test's own copies.
    EXPECT_EQ(recorder.count("fiches"), 1);
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_NE(s.fiche(shown[0]), nullptr);
    EXPECT_EQ(s.fiche(shown[0])->title(), "alpha 2");
    EXPECT_EQ(s.fiche(shown[1]), nullptr);
    drafts::ouvrirLaFiche(s, shown[0]);
    ASSERT_NE(s.brouillon(), nullptr);
    EXPECT_EQ(s.brouillon()->ficheID(), a.id());
}

TEST_F(EntriesListTest, FamilyChoiceFiltersAndCountsIgnoreTheQuery) {
    VaultSession& s = unlockedSession();
    const Family travail = s.vault()->createFamily("Travail");
    const Family maison = s.vault()->createFamily("Maison");
    const Entry a = add({{EntryField::subject, "alpha"}}, travail.id);
    const Entry b = add({{EntryField::subject, "beta"}}, travail.id);
    add({{EntryField::subject, "gamma"}}, maison.id);
    const Entry d = add({{EntryField::subject, "delta"}});
    // Only one of the four records matches this query. If the counts followed it, the total below
    // would be 1 and not 4.
    s.setQuery("alpha");
    EXPECT_EQ(entries::nombreDeFiches(s, ChoixDeFamille::toutes()), 4);
    EXPECT_EQ(entries::nombreDeFiches(s, ChoixDeFamille::famille(travail.id)), 2);
    EXPECT_EQ(entries::nombreDeFiches(s, ChoixDeFamille::sansFamille()), 1);
    // A family that does not exist counts zero entries; it is not treated as an error.
    EXPECT_EQ(entries::nombreDeFiches(s, ChoixDeFamille::famille(Uuid::random())), 0);
    // No choice has been made yet at this point, so this also fixes the starting state: a session
    // begins with all families shown.
    EXPECT_TRUE(entries::toutesLesFamillesChoisies(s));

    s.setQuery("");
    s.setChoixDeFamille(ChoixDeFamille::famille(travail.id));
    EXPECT_FALSE(entries::toutesLesFamillesChoisies(s));
    EXPECT_EQ(entries::fichesAffichees(s), (std::vector{a.id(), b.id()}));
    s.setChoixDeFamille(ChoixDeFamille::sansFamille());
    EXPECT_EQ(entries::fichesAffichees(s), std::vector{d.id()});

    EXPECT_EQ(entries::nomDeFamille(s, travail.id), "Travail");
    // No family and an unknown family both give no name, so a caller cannot tell the two apart
    // from this answer.
    EXPECT_EQ(entries::nomDeFamille(s, std::nullopt), std::nullopt);
    EXPECT_EQ(entries::nomDeFamille(s, Uuid::random()), std::nullopt);
}

TEST_F(EntriesListTest, CardsMaskThePasswordUntilThatPasswordIsRevealed) {
    VaultSession& s = unlockedSession();
    const Entry fiche = add({{EntryField::subject, "Banque"}, {EntryField::password, "ancien"}});
    EXPECT_EQ(entries::valeurAffichee(s, EntryField::password, fiche), mask);
    EXPECT_EQ(entries::valeurAffichee(s, EntryField::subject, fiche), "Banque");
    // A field the record does not have is shown as empty text. The mask is for a password that
    // exists, and other fields are shown as they are.
    EXPECT_EQ(entries::valeurAffichee(s, EntryField::login, fiche), "");

    SignalRecorder recorder(s);
    // A reveal is recorded as three things together: the entry, the version and the value. The
    // missing version stands for the current record, while 0 below names an earlier one.
    revelations::basculerLaRevelation(s, fiche.id(), std::nullopt, "ancien");
    EXPECT_EQ(recorder.count("revealedValues"), 1);
    EXPECT_EQ(entries::valeurAffichee(s, EntryField::password, fiche), "ancien");
    // The same record twice leaves the set as it was; a version's record is another one.
    revelations::basculerLaRevelation(s, fiche.id(), 0, "ancien");
    revelations::basculerLaRevelation(s, fiche.id(), 0, "ancien");
    EXPECT_EQ(s.revealedValues(), (std::unordered_set{RevealedValue{fiche.id(), std::nullopt, "ancien"}}));

    // Once the password changes its card shows the mask again, and the reload drops the old
    // reveal.
    s.vault()->updateEntry(fiche.id(), {{EntryField::password, "nouveau"}}, Date(900));
    // Read from the vault before any refresh, so the old reveal is still in the session's set. It
    // holds "ancien" and the record now says "nouveau", so the two do not match and the mask
    // returns without waiting for the reload.
    const Entry changed = s.vault()->entry(fiche.id());
    EXPECT_EQ(entries::valeurAffichee(s, EntryField::password, changed), mask);
    s.refresh();
    EXPECT_TRUE(s.revealedValues().empty());
}

TEST_F(EntriesListTest, CardLookupsAnswerFromTheLoadedList) {
    VaultSession& s = unlockedSession();
    struct Case {
        EntryFields fields;
        bool withoutIdentifiers;
    };
    // An address, a login or a password is each enough to count as an identifier. A subject and a
    // comment are not.
    const std::vector<Case> cases = {
        {{{EntryField::subject, "Note"}, {EntryField::comment, "texte"}}, true},
        {{{EntryField::subject, "Site"}, {EntryField::url, "https://a.fr"}}, false},
        {{{EntryField::subject, "Compte"}, {EntryField::login, "bob"}}, false},
        {{{EntryField::subject, "Code"}, {EntryField::password, "1234"}}, false},
    };
    std::vector<Entry> made;
    for (const Case& c : cases) made.push_back(add(c.fields));
    // Has no subject, so the warning further down has to quote the title derived from the login,
    // "alice".
    const Entry bare = add({{EntryField::login, "alice"}});
    // Forgets the reads made while the records were added. The zero checked below then speaks for
    // the lookups and warnings alone.
    spy->clearCalls();
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(entries::ficheSansIdentifiants(s, made[i].id()), cases[i].withoutIdentifiers)
            << made[i].title();
    EXPECT_EQ(entries::avertissementDeSuppression(s, made[0].id()),
              "« Note » quitte la liste. Elle reste dans l'Historique, d'où elle peut revenir.");
    EXPECT_EQ(entries::avertissementDeSuppression(s, bare.id()),
              "« alice » quitte la liste. Elle reste dans l'Historique, d'où elle peut revenir.");
    EXPECT_EQ(spy->count(StoreOperation::loadLines), 0);

    // An entry in the trash is not listed: the store answers for it.
    s.vault()->trashEntry(made[2].id(), Date(900));
    s.refresh();
    // The trashed record still has its login "bob", so the answer is false. An identifier found
    // nowhere gives true, which is how the two situations are told apart here.
    EXPECT_FALSE(entries::ficheSansIdentifiants(s, made[2].id()));
    const Uuid unknown = Uuid::random();
    EXPECT_TRUE(entries::ficheSansIdentifiants(s, unknown));
    EXPECT_EQ(entries::avertissementDeSuppression(s, unknown), goneEntry);

    VaultSession& closed = makeSession();
    // The same record has an address and would give false in the open session. A session that was
    // never unlocked finds no entry and answers as it does for an unknown identifier.
    EXPECT_TRUE(entries::ficheSansIdentifiants(closed, made[1].id()));
    EXPECT_EQ(entries::avertissementDeSuppression(closed, made[1].id()), goneEntry);
}

TEST_F(EntriesListTest, ChoosingAFamilyByNameFindsOrCreatesIt) {
    VaultSession& s = unlockedSession();
    const Family economies = s.vault()->createFamily("Économies");
    // Loads the family into the session before the choice is made, and the line after it clears
    // the spy, so the save made by createFamily is not counted.
    s.refresh();
    spy->clearCalls();
    // Spaces around the name, case and accents are all ignored, so this reaches "Économies". The
    // zero saves checked below show that no second family was written.
    families::choisirLaFamille(s, "  ECONOMIES ");
    EXPECT_EQ(s.choixDeFamille(), ChoixDeFamille::famille(economies.id));
    EXPECT_EQ(spy->count(StoreOperation::saveFamily), 0);
    EXPECT_EQ(s.errorMessage(), std::nullopt);

    // A name made only of white space is refused, and a refusal leaves the earlier choice in
    // place.
    families::choisirLaFamille(s, " \n");
    EXPECT_EQ(s.errorMessage(), "Le nom de la famille est obligatoire.");
    EXPECT_EQ(s.choixDeFamille(), ChoixDeFamille::famille(economies.id));

    families::choisirLaFamille(s, " Voyages ");
    // The message from the blank name has to be gone: a successful choice clears what the previous
    // failure left.
    EXPECT_EQ(s.errorMessage(), std::nullopt);
    ASSERT_EQ(s.families().size(), 2u);
    // The new family comes second in the list, and its name is stored without the spaces that were
    // typed around it.
    const Family& voyages = s.families()[1];
    EXPECT_EQ(voyages.name, "Voyages");
    EXPECT_EQ(s.choixDeFamille(), ChoixDeFamille::famille(voyages.id));

    VaultSession& closed = makeSession();
    families::choisirLaFamille(closed, "Voyages");
    EXPECT_EQ(closed.errorMessage(), locked);
}

TEST_F(EntriesListTest, RenamingAFamily) {
    VaultSession& s = unlockedSession();
    const Family economies = s.vault()->createFamily("Économies");
    const Family travail = s.vault()->createFamily("Travail");
    s.setChoixDeFamille(ChoixDeFamille::famille(travail.id));
    struct Case {
        Uuid id;
        std::string name;
        std::optional<std::string> message;
    };
    // The cases run in turn on one session, with the three refusals first. "economies" clashes
    // with "Économies" because case and accents are ignored, and only the last row changes a name,
    // after trimming it to "Bureau".
    const std::vector<Case> cases = {
        {travail.id, "economies",
         "Une famille porte déjà ce nom. Renommez-la autrement, ou fusionnez les deux."},
        {Uuid::random(), "Autre", goneFamily},
        {travail.id, " ", "Le nom de la famille est obligatoire."},
        {travail.id, "  Bureau ", std::nullopt},
    };
    for (const Case& c : cases) {
        families::renommerLaFamille(s, c.id, c.name);
        EXPECT_EQ(s.errorMessage(), c.message) << c.name;
    }
    EXPECT_EQ(entries::nomDeFamille(s, travail.id), "Bureau");
    EXPECT_EQ(entries::nomDeFamille(s, economies.id), "Économies");
    // The choice holds the family's identifier and not its name, so renaming does not undo it.
    EXPECT_EQ(s.choixDeFamille(), ChoixDeFamille::famille(travail.id));
}

TEST_F(EntriesListTest, DeletingAFamilyKeepsItsEntriesAndLeavesItsChoice) {
    VaultSession& s = unlockedSession();
    const Family travail = s.vault()->createFamily("Travail");
    const Family maison = s.vault()->createFamily("Maison");
    const Entry a = add({{EntryField::subject, "alpha"}}, travail.id);
    add({{EntryField::subject, "beta"}}, maison.id);

    s.setChoixDeFamille(ChoixDeFamille::famille(maison.id));
    // Deletes a family other than the chosen one, so the choice must stay on Maison. The entry
    // that was in Travail is kept and becomes one without a family.
    families::supprimerLaFamille(s, travail.id);
    EXPECT_EQ(s.errorMessage(), std::nullopt);
    EXPECT_EQ(s.choixDeFamille(), ChoixDeFamille::famille(maison.id));
    EXPECT_EQ(s.families().size(), 1u);
    EXPECT_EQ(entries::nombreDeFiches(s, ChoixDeFamille::sansFamille()), 1);
    EXPECT_EQ(s.fiches().front().id(), a.id());

    // This time the chosen family goes. The choice cannot stay on it and falls back to all
    // families, and the second entry joins the first among those without one.
    families::supprimerLaFamille(s, maison.id);
    EXPECT_EQ(s.choixDeFamille(), ChoixDeFamille::toutes());
    EXPECT_EQ(entries::nombreDeFiches(s, ChoixDeFamille::sansFamille()), 2);

    // The identifier was valid a moment ago. Deleting it twice is reported, not silently accepted.
    families::supprimerLaFamille(s, maison.id);
    EXPECT_EQ(s.errorMessage(), goneFamily);
}

TEST_F(EntriesListTest, AFailedFamilyDeletionLeavesItsEntriesInIt) {
    VaultSession& s = unlockedSession();
    const Family travail = s.vault()->createFamily("Travail");
    add({{EntryField::subject, "alpha"}}, travail.id);
    s.setChoixDeFamille(ChoixDeFamille::famille(travail.id));
    // The failure is set on the deletion of the family itself. Had the entries been taken out in a
    // separate step before it, the count at the end would be 0 and not 1.
    spy->failOn(StoreOperation::deleteFamily, 1, StoreFailure());
    families::supprimerLaFamille(s, travail.id);
    // A failure of the store reaches the user as a general message.
    EXPECT_EQ(s.errorMessage(), "Une erreur est survenue.");
    EXPECT_EQ(s.choixDeFamille(), ChoixDeFamille::famille(travail.id));
    EXPECT_EQ(s.families().size(), 1u);
    // What the store holds: the deletion is one commit, so nothing was taken out.
    EXPECT_EQ(entries::nombreDeFiches(s, ChoixDeFamille::famille(travail.id)), 1);
}

TEST_F(EntriesListTest, FilingAnEntry) {
    VaultSession& s = unlockedSession();
    const Family travail = s.vault()->createFamily("Travail");
    const Entry fiche = add({{EntryField::subject, "alpha"}});
    s.setChoixDeFamille(ChoixDeFamille::sansFamille());
    struct Case {
        Uuid entry;
        std::optional<Uuid> family;
        std::optional<std::string> message;
        std::optional<Uuid> familyAfter;
    };
    // Each row starts from what the previous one left. The first files the entry under Travail,
    // the two refusals must leave it there, and the last takes it out again; in the third row it
    // is the entry that is unknown, so the family checked is still that of the untouched record.
    const std::vector<Case> cases = {
        {fiche.id(), travail.id, std::nullopt, travail.id},
        {fiche.id(), Uuid::random(), goneFamily, travail.id},
        {Uuid::random(), std::nullopt, goneEntry, travail.id},
        {fiche.id(), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        entries::rangerLaFiche(s, c.entry, c.family, Date(900));
        EXPECT_EQ(s.errorMessage(), c.message);
        // Reads the loaded list and not the displayed one. With the choice on entries without a
        // family, the record is filtered out of the display once it is filed, yet it is still
        // found here.
        EXPECT_EQ(s.fiches().front().familyID, c.familyAfter);
    }
    EXPECT_EQ(s.choixDeFamille(), ChoixDeFamille::sansFamille());

    VaultSession& closed = makeSession();
    entries::rangerLaFiche(closed, fiche.id(), std::nullopt);
    EXPECT_EQ(closed.errorMessage(), locked);
}

TEST_F(EntriesListTest, DeletingAnEntryClosesOnlyItsOwnEditor) {
    VaultSession& s = unlockedSession();
    const Entry a = add({{EntryField::subject, "alpha"}});
    const Entry b = add({{EntryField::subject, "beta"}});
    drafts::ouvrirLaFiche(s, a.id());
    entries::supprimerLaFiche(s, b.id(), Date(900));
    EXPECT_NE(s.brouillon(), nullptr);
    EXPECT_EQ(ids(s.fiches()), std::vector{a.id()});
    // Deleting from the list moves the entry to the trash; the record itself is still in the
    // vault.
    EXPECT_EQ(s.vault()->trashedEntries().front().id(), b.id());

    entries::supprimerLaFiche(s, a.id());
    EXPECT_EQ(s.brouillon(), nullptr);
    EXPECT_TRUE(s.fiches().empty());

    const Entry c = add({{EntryField::subject, "gamma"}});
    drafts::ouvrirLaFiche(s, c.id());
    // The editor is open on another entry and the deletion fails, so nothing may close it.
    entries::supprimerLaFiche(s, Uuid::random());
    EXPECT_EQ(s.errorMessage(), goneEntry);
    EXPECT_NE(s.brouillon(), nullptr);

    VaultSession& closed = makeSession();
    entries::supprimerLaFiche(closed, a.id());
    EXPECT_EQ(closed.errorMessage(), locked);
}

// A write to an entry that is gone from the store (another program deleted it) says so, and the
// entry goes from the lists with it, whether the store tells its changes or not.
TEST_F(EntriesListTest, AWriteToAnEntryGoneFromTheStoreDropsItFromTheList) {
    struct Write {
        const char* name;
        std::function<void(VaultSession&, const Uuid&)> write;
    };
    // Four different ways to write to one entry. Each must notice by itself that the entry is
    // gone, and each gets the same message.
    const Write writes[] = {
        {"filed", [](VaultSession& s, const Uuid& id) { entries::rangerLaFiche(s, id, std::nullopt); }},
        {"trashed", [](VaultSession& s, const Uuid& id) { entries::supprimerLaFiche(s, id); }},
        {"an earlier version restored",
         [](VaultSession& s, const Uuid& id) { analysis::restaurerLaVersion(s, id, 0); }},
        {"saved",
         [](VaultSession& s, const Uuid& id) {
             // The session still lists the entry, so the editor opens on it. The loss is only
             // noticed when the changed draft is saved.
             drafts::ouvrirLaFiche(s, id);
             s.brouillon()->setChamp(EntryField::subject, "changé");
             drafts::enregistrerLeBrouillon(s);
         }},
    };
    now::ensureEventLoop();
    for (const bool tells : {false, true}) {
        // The spy is replaced and set up before the session is opened. Each pass then begins with
        // an empty store, which is why the list can be compared with the single kept entry.
        spy = std::make_shared<SpyStore>();
        spy->forwardsChangeStamp = tells;
        VaultSession& s = unlockedSession();
        const Entry kept = add({{EntryField::subject, "gardée"}});
        for (const Write& w : writes) {
            SCOPED_TRACE(std::string(w.name) + (tells ? ", the store tells its changes" : ""));
            const Entry gone = add({{EntryField::subject, w.name}});
            // This line and the next play the other program: the record is deleted in the inner
            // store, out of the session's sight, and the write is counted by hand.
            spy->inner().deleteLine(gone.id());
            ++spy->otherWrites;
            w.write(s, gone.id());
            EXPECT_EQ(s.errorMessage(), goneEntry);
            // A store that tells its changes has a worker list it again, from the event loop.
            QCoreApplication::processEvents();
            ASSERT_TRUE(waitForWork(s, [&] { return !s.travail(); }));
            EXPECT_EQ(ids(s.fiches()), std::vector{kept.id()});
            // Checked a second time because the list may have been loaded again in between, and
            // that reload must not wipe the message.
            EXPECT_EQ(s.errorMessage(), goneEntry);
            drafts::closeDraft(s);
        }
    }
}

}  // namespace
}  // namespace tirelo::test
