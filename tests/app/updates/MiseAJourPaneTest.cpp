/*
 * Builds the update pane over a real updater and reads its widgets back by object name. The
 * fixture supplies the feed settings, a fixed clock and a settings file in a temporary folder, so
 * results do not depend on the user's machine. The tests go through the states of the updater:
 * asleep in a test run, asleep without a usable feed, and awake, where clicks on the pane must
 * reach the updater and changes in the updater must reach the pane when it is shown again.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "Tirelo/updates/MiseAJour.h"
#include "Tirelo/updates/MiseAJourPane.h"
#include "tests/app/updates/Support.h"

namespace tirelo::test {
namespace {

using namespace std::chrono_literals;

const QString key32 = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
// 14:05 in UTC; the pane is expected to show 15:05, the local time at UTC+1.
const QDateTime checkedAt = QDateTime::fromString("2025-03-12T14:05:00Z", Qt::ISODate);

// %1 receives either nothing or " à l'adresse " with the host. The leading space belongs to the
// insert, so the sentence has no double space when it is empty.
const QString firstParagraph = QStringLiteral(
    "La recherche de mise à jour est la seule connexion de Tirelo à Internet. Elle lit la liste des "
    "versions%1 et ne transmet rien du tirelo : ni fiche, ni fichier joint, ni mot de passe. Le serveur voit "
    "l'adresse Internet de cet ordinateur, comme n'importe quel site visité.");
const QString secondParagraph = QStringLiteral(
    "Une mise à jour ne s'installe que si sa signature est celle de l'éditeur de Tirelo. Le tirelo se "
    "referme "
    "pendant l'installation et se rouvre avec le même mot de passe.");

// A missing label gives a text that matches no expectation, so the test fails with a message
// instead of following a null pointer.
QString textOf(const QWidget& pane, const char* name) {
    auto* label = pane.findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<absent>");
}

class PaneTest : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget is created.
    void SetUp() override { application(); }

    // These are complete settings; a test spoils them by choosing the feed or removing a key.
    QVariantMap information(const QString& feed) const {
        return {{"SUFeedURL", feed},
                {"SUPublicEDKey", key32},
                {"CFBundleShortVersionString", "1.4"},
                {"CFBundleVersion", "37"}};
    }

    UpdaterEnvironment environment() {
        UpdaterEnvironment env;
        env.reglages = settings;
        env.maintenant = [] { return checkedAt; };
        // Much longer than a test lasts, so a search put off by this pause does not start by
        // itself and disturb the counts.
        env.pauseAvantLaRecherche = std::chrono::hours(1);
        env.dossierDuProgramme = temp.path();
        env.dossierDesTelechargements = temp.path();
        return env;
    }

    // Must come before `settings`, whose file lies in it.
    QTemporaryDir temp;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(temp.path() + "/reglages.ini", QSettings::IniFormat);
};

TEST_F(PaneTest, ATestRunShowsTheHammerAndStillNamesTheFeedsHost) {
    MiseAJour miseAJour(true, information("https://maj.tirelo.example/appcast.xml"), environment());
    MiseAJourPane pane(miseAJour);
    pane.show();
    EXPECT_EQ(textOf(pane, "titre"), "Mise à jour");
    EXPECT_EQ(textOf(pane, "versionInstallee"), "1.4 (37)");
    EXPECT_EQ(textOf(pane, "versionDEssaiTexte"), "Cette version de travail ne se met pas à jour.");
    EXPECT_EQ(pane.findChild<QLabel*>("versionDEssaiImage")->property("symbol").toString(), "hammer");
    // findChild also finds hidden widgets, so null means that the row was never built.
    EXPECT_EQ(pane.findChild<QLabel*>("derniereRecherche"), nullptr);
    EXPECT_EQ(pane.findChild<QCheckBox*>("rechercheAutomatique"), nullptr);
    EXPECT_EQ(pane.findChild<QPushButton*>("rechercherMaintenant"), nullptr);
    // The host is still named although this run makes no search: the explanation follows the
    // setting, not the state of the updater.
    EXPECT_EQ(textOf(pane, "explication1"), firstParagraph.arg(" à l'adresse maj.tirelo.example"));
    EXPECT_EQ(textOf(pane, "explication2"), secondParagraph);
    EXPECT_FALSE(pane.rechercheAutomatique());
    EXPECT_EQ(pane.derniereRecherche(), std::nullopt);
}

TEST_F(PaneTest, WithoutAFeedTheOrangeLabelSaysWhyAndNoHostIsNamed) {
    // Plain http is refused as a feed, which has the same effect as having none. Removing the
    // build number is a separate change and shows up only as the question mark in the version.
    QVariantMap info = information("http://maj.tirelo.example/appcast.xml");
    info.remove("CFBundleVersion");
    MiseAJour miseAJour(false, info, environment());
    MiseAJourPane pane(miseAJour);
    pane.show();
    EXPECT_EQ(textOf(pane, "versionInstallee"), "1.4 (?)");
    EXPECT_EQ(textOf(pane, "sansFluxTexte"),
              "Aucune adresse de mise à jour n'est réglée dans cette version : elle ne se met pas à jour.");
    EXPECT_TRUE(pane.findChild<QLabel*>("sansFluxTexte")->wordWrap());
    EXPECT_EQ(pane.findChild<QLabel*>("sansFluxImage")->property("symbol").toString(),
              "exclamationmark.triangle.fill");
    EXPECT_EQ(pane.findChild<QLabel*>("derniereRecherche"), nullptr);
    EXPECT_EQ(textOf(pane, "explication1"), firstParagraph.arg(""));
}

TEST_F(PaneTest, AwakeTheTogglesFollowTheUpdaterAndTheSecondWaitsForTheFirst) {
    MiseAJour miseAJour(false, information("https://127.0.0.1:9/appcast.xml"), environment());
    Updater& updater = *miseAJour.controleur();
    // Set before the pane exists, so the check box has to take its first state from the updater.
    updater.setAutomaticallyDownloadsUpdates(true);
    MiseAJourPane pane(miseAJour);
    pane.show();
    auto* check = pane.findChild<QCheckBox*>("rechercheAutomatique");
    auto* install = pane.findChild<QCheckBox*>("installationAutomatique");
    ASSERT_TRUE(check && install);
    EXPECT_EQ(check->text(), "Rechercher les mises à jour chaque jour");
    EXPECT_EQ(install->text(), "Les installer sans demander");
    EXPECT_EQ(pane.findChild<QPushButton*>("rechercherMaintenant")->text(), "Rechercher maintenant");
    EXPECT_EQ(textOf(pane, "derniereRecherche"), "Jamais");
    EXPECT_FALSE(check->isChecked());
    EXPECT_TRUE(install->isChecked());
    EXPECT_FALSE(install->isEnabled()) << "disabled, keeping its state, while the check is off";

    // click() goes the way of a real click, so the signal reaches the updater. Enabling the second
    // box must not alter its state: it is still checked, and the next click turns it off.
    check->click();
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    EXPECT_TRUE(install->isEnabled());
    install->click();
    EXPECT_FALSE(updater.automaticallyDownloadsUpdates());
    check->click();
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
    EXPECT_FALSE(install->isEnabled());
    EXPECT_FALSE(install->isChecked());
    EXPECT_FALSE(updater.automaticallyDownloadsUpdates()) << "turning the check off leaves the other alone";

    // Changed elsewhere, read again when the pane is shown anew.
    updater.setAutomaticallyChecksForUpdates(true);
    // The pane does not have to follow a change while visible; showing it again makes it read the
    // updater.
    pane.hide();
    pane.show();
    EXPECT_TRUE(pane.rechercheAutomatique());
    EXPECT_TRUE(check->isChecked());
}

TEST_F(PaneTest, CheckingNowRefreshesOnlyTheLastCheckRow) {
    // Declared first and so destroyed last: the updater goes away while its server is still there.
    auto server = std::make_unique<LoopbackServer>();
    server->route("/appcast.xml", {200, "", {}, true});
    auto env = environment();
    // The server's own certificate authorities let the updater accept its address.
    env.autorites = server->authorities();
    MiseAJour miseAJour(false, information(server->url("/appcast.xml").toString()), env);
    MiseAJourPane pane(miseAJour);
    pane.show();
    pane.findChild<QPushButton*>("rechercherMaintenant")->click();
    // Compared before the request is seen to reach the server, so the time is that of the start of
    // the search and does not wait for an answer.
    EXPECT_EQ(pane.derniereRecherche(), checkedAt);
    EXPECT_EQ(textOf(pane, "derniereRecherche"), "12 mars 2025 à 15:05");
    // A search by hand leaves the daily one off, in the box and in the updater.
    EXPECT_FALSE(pane.findChild<QCheckBox*>("rechercheAutomatique")->isChecked());
    EXPECT_FALSE(miseAJour.controleur()->automaticallyChecksForUpdates());
    EXPECT_TRUE(waitUntil([&] { return server->paths.size() == 1; }));
    // Stops the search still in progress before the objects go out of scope.
    miseAJour.controleur()->annuler();
}

TEST(MiseAJourPane, TextsBuiltFromTheSetting) {
    const ReglageDeMiseAJour setting{QUrl("https://maj.tirelo.example:8443/a.xml"), key32};
    const ReglageDeMiseAJour idn{QUrl("https://mise-à-jour.example/a.xml"), key32};
    // The port, 8443, is left out: just the host is shown.
    EXPECT_EQ(MiseAJourPane::adresseDuFlux(setting), " à l'adresse maj.tirelo.example");
    // An accented host appears in its ASCII form, so letters that look alike cannot pass for
    // another name.
    EXPECT_EQ(MiseAJourPane::adresseDuFlux(idn), " à l'adresse " + QUrl::toAce("mise-à-jour.example"));
    EXPECT_EQ(MiseAJourPane::adresseDuFlux(std::nullopt), "");
    EXPECT_EQ(MiseAJourPane::explication(std::nullopt),
              QStringList({firstParagraph.arg(""), secondParagraph}));
    EXPECT_EQ(MiseAJourPane::texteDeLaDerniereRecherche(std::nullopt), "Jamais");
    EXPECT_EQ(MiseAJourPane::texteDeLaDerniereRecherche(checkedAt), "12 mars 2025 à 15:05");
}

}  // namespace
}  // namespace tirelo::test
