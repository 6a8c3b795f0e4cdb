#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "tests/support/session/SignalRecorder.h"

namespace tirelo::test {
namespace {

Entry entryWith(EntryFields fields, std::optional<Uuid> familyID = std::nullopt) {
    return Entry(Uuid::random(), std::move(fields), familyID, {}, std::nullopt, Date(1), Date(1), Date(1),
                 false);
}

EntryFields allFields(const std::string& subject, const std::string& url, const std::string& login,
                      const std::string& password, const std::string& comment) {
    return {{EntryField::subject, subject},
            {EntryField::url, url},
            {EntryField::login, login},
            {EntryField::password, password},
            {EntryField::comment, comment}};
}

TEST(BrouillonDeFiche, OpensInFreeTextWithTheEntryAsLabelledLines) {
    const Uuid family = Uuid::random();
    const Entry fiche = entryWith({{EntryField::subject, "Banque"},
                                   {EntryField::url, "https://banque.fr"},
                                   {EntryField::login, "bob"},
                                   {EntryField::password, "s3cret"}},
                                  family);
    BrouillonDeFiche draft(fiche);
    EXPECT_EQ(draft.ficheID(), fiche.id());
    EXPECT_EQ(draft.familyID(), family);
    EXPECT_EQ(draft.champs(), allFields("Banque", "https://banque.fr", "bob", "s3cret", ""));
    EXPECT_TRUE(draft.modeTexteActif());
    EXPECT_EQ(draft.texteLibre(), "URL : https://banque.fr\nLogin : bob\nMot de passe : s3cret");
    EXPECT_EQ(draft.texteSansRetouche(), draft.texteLibre());
    EXPECT_FALSE(draft.estNouvelle());
    EXPECT_EQ(draft.id(), fiche.id().uuidString());
    // Not edited: the fields stand as they are, the subject apart.
    EXPECT_EQ(draft.champsAEnregistrer(), (EntryFields{{EntryField::url, "https://banque.fr"},
                                                       {EntryField::login, "bob"},
                                                       {EntryField::password, "s3cret"},
                                                       {EntryField::comment, ""}}));

    const Uuid other = Uuid::random();
    BrouillonDeFiche fresh(std::optional<Uuid>{other});
    EXPECT_TRUE(fresh.estNouvelle());
    EXPECT_EQ(fresh.id(), "neuve");
    EXPECT_EQ(fresh.familyID(), other);
    EXPECT_EQ(fresh.champs(), allFields("", "", "", "", ""));
    EXPECT_TRUE(fresh.modeTexteActif());
    EXPECT_EQ(fresh.texteLibre(), "");
}

TEST(BrouillonDeFiche, ContentDependsOnTheMode) {
    struct Case {
        bool textMode;
        std::string subject, text, login;
        bool content;
    };
    const std::vector<Case> cases = {
        {true, " \n", " \t", "", false},
        {true, "Banque", "", "", true},  // a subject alone is enough
        {true, "", "Login : bob", "", true},
        {true, "", "", "bob", false},           // the fields do not count in free-text mode
        {false, "", "", "  ", false},           // fields of spaces only
        {false, "", "Login : bob", "", false},  // nor the text in field mode
        {false, "", "", "bob", true},
        {false, "Banque", "", "", true},
    };
    for (const Case& c : cases) {
        BrouillonDeFiche draft(std::optional<Uuid>{});
        draft.setModeTexteActif(c.textMode);
        draft.setChamp(EntryField::subject, c.subject);
        draft.setChamp(EntryField::login, c.login);
        draft.setTexteLibre(c.text);
        EXPECT_EQ(draft.aDuContenu(), c.content) << c.textMode << " '" << c.subject << "' '" << c.text << "'";
    }
}

TEST(BrouillonDeFiche, SwitchingModesCarriesTheValues) {
    BrouillonDeFiche draft(entryWith({{EntryField::subject, "Banque"},
                                      {EntryField::url, "https://banque.fr"},
                                      {EntryField::password, "ancien"}}));
    // An edit of the text: the URL line is gone, a login appears, the password changes.
    draft.setTexteLibre("Login : alice\nMot de passe : neuf");
    draft.basculerLeModeTexte();
    EXPECT_FALSE(draft.modeTexteActif());
    EXPECT_EQ(draft.champs(), allFields("Banque", "", "alice", "neuf", ""));

    // Back to free text: the text is rewritten from the fields and counts as not edited.
    draft.setChamp(EntryField::comment, "note");
    draft.basculerLeModeTexte();
    EXPECT_TRUE(draft.modeTexteActif());
    EXPECT_EQ(draft.texteLibre(), "Login : alice\nMot de passe : neuf\nCommentaire : note");
    EXPECT_EQ(draft.texteSansRetouche(), draft.texteLibre());

    // An unedited text never overwrites the fields, even with a value it could not say.
    draft.setChamp(EntryField::password, "changé ailleurs");
    draft.appliquerLeTexteLibre();
    EXPECT_EQ(draft.champs().at(EntryField::password), "changé ailleurs");

    // In field mode applying does nothing, edited text or not.
    draft.basculerLeModeTexte();
    draft.setTexteLibre("Login : ignoré");
    draft.appliquerLeTexteLibre();
    EXPECT_EQ(draft.champs().at(EntryField::login), "alice");
}

TEST(BrouillonDeFiche, NotifiesOnlyRealChangesButEveryFieldWrite) {
    BrouillonDeFiche draft(entryWith({{EntryField::subject, "Café"}, {EntryField::login, "bob"}}));
    SignalRecorder recorder(draft);
    const EntryFields same = draft.champs();
    draft.setChamps(same);
    draft.setFicheID(draft.ficheID());
    draft.setFamilyID(std::nullopt);
    draft.setModeTexteActif(true);
    draft.setTexteLibre(draft.texteLibre());
    EXPECT_TRUE(recorder.notified().empty());

    // Canonically equal texts are the same value.
    EntryFields decomposed = same;
    decomposed[EntryField::subject] = "Cafe\xCC\x81";
    draft.setChamps(decomposed);
    EXPECT_TRUE(recorder.notified().empty());

    // One key written in place always notifies, equal or not; applying an unedited text writes
    // the four fields back.
    draft.setChamp(EntryField::login, "bob");
    EXPECT_EQ(recorder.count("champs"), 1);
    recorder.clear();
    draft.appliquerLeTexteLibre();
    EXPECT_EQ(recorder.notified(), std::vector<std::string>(4, "champs"));

    recorder.clear();
    draft.basculerLeModeTexte();
    EXPECT_EQ(recorder.count("modeTexteActif"), 1);
    recorder.clear();
    draft.basculerLeModeTexte();
    EXPECT_EQ(recorder.notified(),
              (std::vector<std::string>{"modeTexteActif"}));  // the text was already the fields'
}

}  // namespace
}  // namespace tirelo::test
