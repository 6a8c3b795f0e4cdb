/*
 * Drives the generator view through its buttons and boxes and checks the drawn value, the entropy
 * shown and what is handed on. open() builds a view on the fixture's session or on a given one,
 * and the small helpers then read whichever view was opened last. The closing callback only
 * counts, so a test can still click a view that has asked to close. Draws depend on the session's
 * random source, which lets one test make them fail.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <algorithm>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/views/PasswordGeneratorView.h"
#include "tests/app/views/AnalysisViewsFixture.h"
#include "tests/support/Random.h"

namespace tirelo::test {
namespace {

class PasswordGeneratorViewTest : public AnalysisViewsFixture {
protected:
    PasswordGeneratorView* open(PasswordGeneratorPurpose purpose = PasswordGeneratorPurpose::copyToClipboard,
                                VaultSession* on = nullptr) {
        view =
            keep(new PasswordGeneratorView(on ? *on : session(), clipboard, purpose, [this] { ++closed; }));
        return view;
    }
    QPushButton* button(const char* name) { return child<QPushButton>(view, QString::fromLatin1(name)); }
    std::string entropy() { return text(child<QLabel>(view, "entropie")->text()); }
    std::string value() { return view->modele().value(); }
    long hyphens() {
        const std::string v = value();
        return std::count(v.begin(), v.end(), '-');
    }
    std::string shown() { return text(child<QTextEdit>(view, "valeur")->toPlainText()); }

    PasswordGeneratorView* view = nullptr;
    int closed = 0;
};

TEST_F(PasswordGeneratorViewTest, FirstOpeningDrawsTwentyCharacters) {
    open();
    EXPECT_TRUE(button("genreCaracteres")->isChecked());
    EXPECT_EQ(value().size(), 20u);
    EXPECT_EQ(shown(), value());
    EXPECT_EQ(entropy(), "117 bits d'entropie");
    EXPECT_EQ(text(child<QCheckBox>(view, "symbole")->text()), "Ajouter un signe (#$%&&+=@)");
    EXPECT_EQ(text(button("actionPrincipale")->text()), "Copier et fermer");
    // Opening the view stores no preference; the kind is written when the user switches it.
    EXPECT_FALSE(preferences->text("generateur.genre"));
}

TEST_F(PasswordGeneratorViewTest, OptionsRedrawAndAreClampedToTheGeneratorsBounds) {
    open();
    const std::string first = value();
    auto* longueur = child<QSpinBox>(view, "longueur");
    longueur->setValue(100);
    EXPECT_EQ(view->modele().length(), 64);
    EXPECT_NE(value(), first);
    child<QCheckBox>(view, "symbole")->click();
    // 64 characters at 6 bits each give 384. Grouping then takes 12 of the 64 places for hyphens,
    // leaving 52 x 6 = 312: the length includes the hyphens, and they add no entropy.
    EXPECT_EQ(entropy(), "384 bits d'entropie");
    child<QCheckBox>(view, "groupes")->click();
    EXPECT_EQ(entropy(), "312 bits d'entropie");
    EXPECT_EQ(hyphens(), 12);
    longueur->setValue(1);
    EXPECT_EQ(view->modele().length(), 8);
    child<QCheckBox>(view, "symbole")->click();
    // At length 8 with grouping still on, one hyphen leaves 7 characters of about 5.86 bits
    // without the sign: 41 in all.
    EXPECT_EQ(entropy(), "41 bits d'entropie");

    // Switching the kind is remembered and draws a passphrase at once.
    button("genreMots")->click();
    EXPECT_EQ(preferences->text("generateur.genre"), "words");
    EXPECT_EQ(hyphens(), 5);
    // Five hyphens join six words: 6 x log2(7460) = 77.19, and the digit then adds 3 bits, which
    // gives 80.
    EXPECT_EQ(entropy(), "77 bits d'entropie");
    child<QCheckBox>(view, "chiffre")->click();
    EXPECT_EQ(entropy(), "80 bits d'entropie");
    child<QSpinBox>(view, "nombreDeMots")->setValue(50);
    EXPECT_EQ(view->modele().wordCount(), 10);
    // The embedded list holds 7460 words: 10 x log2(7460) + 3 = 131.65.
    EXPECT_EQ(entropy(), "132 bits d'entropie");
    child<QSpinBox>(view, "nombreDeMots")->setValue(0);
    EXPECT_EQ(view->modele().wordCount(), 4);
    EXPECT_EQ(text(child<QLabel>(view, "noteDeLaListe")->text()),
              "7460 mots français, liste diceware-fr-alt.");
    button("genreCaracteres")->click();
    EXPECT_EQ(preferences->text("generateur.genre"), "characters");
}

TEST_F(PasswordGeneratorViewTest, TheStoredKindIsReadAsWordsOnlyWhenExactlySo) {
    // The kind is read when the view is built, so the preference must be set before open().
    preferences->setText("generateur.genre", "words");
    open();
    EXPECT_TRUE(button("genreMots")->isChecked());
    EXPECT_EQ(view->modele().kind(), PasswordGeneratorKind::words);

    preferences->setText("generateur.genre", "Words");
    open();
    EXPECT_TRUE(button("genreCaracteres")->isChecked());
    // A stored value that is not recognised falls back to characters and is itself left as it was.
    EXPECT_EQ(preferences->text("generateur.genre"), "Words");
}

TEST_F(PasswordGeneratorViewTest, PutIntoTheDraftOnlyWithADraftOpen) {
    open(PasswordGeneratorPurpose::composePassword);
    EXPECT_EQ(text(button("actionPrincipale")->text()), "Mettre dans la fiche");
    EXPECT_FALSE(button("actionPrincipale")->isEnabled());
    drafts::nouvelleFiche(session());
    ASSERT_TRUE(session().brouillon());
    // The same view follows the session: opening a draft enables the button without reopening the
    // window.
    EXPECT_TRUE(button("actionPrincipale")->isEnabled());
    // Read before the click, since handing the value over empties it.
    const std::string drawn = value();
    button("actionPrincipale")->click();
    EXPECT_EQ(session().brouillon()->champs().at(EntryField::password), drawn);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(value(), "");
    EXPECT_TRUE(pasteboard->written.empty());
}

TEST_F(PasswordGeneratorViewTest, CopyKeepsTheWindowOpenAndTheLockClosesIt) {
    open();
    const std::string drawn = value();
    button("copier")->click();
    button("copier")->click();
    EXPECT_EQ(pasteboard->written, (std::vector<std::string>{drawn, drawn}));
    EXPECT_EQ(clipboard.pendingCount(), 2u);
    EXPECT_EQ(value(), drawn);
    EXPECT_EQ(closed, 0);
    // Locking runs the closing callback and empties the value, whereas a copy leaves the view open
    // with its value.
    access::lock(session(), false);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(value(), "");
    // Locked: the primary action hands nothing on.
    button("actionPrincipale")->click();
    EXPECT_EQ(pasteboard->written.size(), 2u);
}

TEST_F(PasswordGeneratorViewTest, AFailedDrawShowsTheMessageAndDisablesTheHandOver) {
    FailingRandomSource failing;
    VaultSession::Services services;
    services.preferences = preferences;
    services.clock = &clock;
    services.kdfParams = kdf;
    services.random = &failing;
    // The session is given a pointer to failing, so failing is declared first and destroyed last.
    VaultSession broken(spy, keyCache, nullptr, folder / "Tirelo", std::chrono::seconds(120), services);
    broken.setIsUnlocked(true);
    open(PasswordGeneratorPurpose::copyToClipboard, &broken);
    // A failed draw leaves an empty value, so both hand-over buttons are disabled, while regenerer
    // stays enabled for another try.
    EXPECT_EQ(value(), "");
    QLabel* error = child<QLabel>(view, "erreur");
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(text(error->text()),
              "Le système n'a fourni aucun hasard : rien n'a été produit. Réessayez, et signalez-le si cela "
              "se reproduit.");
    EXPECT_FALSE(button("copier")->isEnabled());
    EXPECT_FALSE(button("actionPrincipale")->isEnabled());
    EXPECT_TRUE(button("regenerer")->isEnabled());
    // The helpers read this pointer, and it must not outlast the view released on the next line.
    view = nullptr;
    keep(new QWidget());  // the view goes before the session it watches
}

}  // namespace
}  // namespace tirelo::test
