#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Tirelo/updates/FenetresDeMiseAJour.h"
#include "Tirelo/updates/InstallationDeMiseAJour.h"
#include "Tirelo/updates/MiseAJour.h"
#include "Tirelo/updates/Updater.h"
#include "tests/app/updates/Support.h"

namespace tirelo::test {
namespace {

using namespace std::chrono_literals;

const QByteArray agent = "Mozilla/5.0 (compatible)";
const QDateTime startOfTest = QDateTime::fromString("2025-03-12T14:05:00Z", Qt::ISODate);

// What the updater reported last.
struct Outcome {
    QString kind;  // "aJour", "nouvelleVersion", "echec", "installee", "enregistree"
    std::optional<ErreurDeMiseAJour> error;
    ArticleDeMiseAJour article;
    QString path;
    bool asked = false;
    int count = 0;

    void listen(Updater& updater) {
        QObject::connect(&updater, &Updater::aJour, [this](bool d) { set("aJour", d); });
        QObject::connect(&updater, &Updater::nouvelleVersion, [this](const ArticleDeMiseAJour& a, bool d) {
            article = a;
            set("nouvelleVersion", d);
        });
        QObject::connect(&updater, &Updater::echec, [this](ErreurDeMiseAJour e, bool d) {
            error = e;
            set("echec", d);
        });
        QObject::connect(&updater, &Updater::installee,
                         [this](const ArticleDeMiseAJour& a, const QString& p, bool d) {
                             article = a;
                             path = p;
                             set("installee", d);
                         });
        QObject::connect(&updater, &Updater::enregistree,
                         [this](const ArticleDeMiseAJour& a, const QString& p, bool d) {
                             article = a;
                             path = p;
                             set("enregistree", d);
                         });
    }
    void set(const QString& k, bool d) {
        kind = k;
        asked = d;
        ++count;
    }
    bool wait(int expectedCount = 1) {
        return waitUntil([&] { return count >= expectedCount; });
    }
};

QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        server = std::make_unique<LoopbackServer>();
        downloads = temp.path() + "/Téléchargements";
        installed = temp.path() + "/Tirelo";
        QDir().mkpath(installed + "/bin");
        writeFile(installed + "/bin/tirelo", "ancien programme");
    }

    void writeFile(const QString& path, const QByteArray& content) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }

    // Makes the copy in `installed` self-contained, so that an update replaces it.
    void makeSelfContained() { writeFile(installed + "/" + InstallationDeMiseAJour::marqueurAutonome, ""); }

    EnvironnementDeMiseAJour environment() {
        EnvironnementDeMiseAJour env;
        env.autorites = server->authorities();
        env.reglages = settings;
        env.maintenant = [this] { return now; };
        env.delaiDeTransfert = 3s;
        env.dossierDuProgramme = installed + "/bin";
        env.nomDuProgramme = "tirelo";
        env.dossierDesTelechargements = downloads;
        env.redemarrer = [this](const QString& executable) { restarted = executable; };
        env.pauseAvantLaRecherche = 0ms;
        return env;
    }

    ReglageDeMiseAJour setting() const { return {server->url("/appcast.xml"), keys.publicKey}; }

    std::unique_ptr<Updater> makeUpdater(EnvironnementDeMiseAJour env, const QString& build = "5") {
        auto updater = std::make_unique<Updater>(setting(), build, std::move(env));
        updater->setUserAgentString(QString::fromLatin1(agent));
        outcome.listen(*updater);
        return updater;
    }

    QVariantMap information() const {
        return {{"SUFeedURL", server->url("/appcast.xml").toString()},
                {"SUPublicEDKey", keys.publicKey},
                {"CFBundleShortVersionString", "1.0"},
                {"CFBundleVersion", "5"}};
    }

    // Serves `content` at /paquet.tar.gz, announced as build 7 with `signature` and `length`.
    void servePackage(const QByteArray& content, const QString& signature, qint64 length,
                      const QString& url = QString()) {
        server->route("/paquet.tar.gz", {200, content, {}, false});
        const QString address = url.isEmpty() ? server->url("/paquet.tar.gz").toString() : url;
        server->route("/appcast.xml", {200, appcast({{"7", "1.3", address, length, signature}}), {}, false});
    }

    QByteArray newProgram() const {
        return tarGz({{"bin/", "", '5', 0755}, {"bin/tirelo", "nouveau programme", '0', 0755}});
    }

    QTemporaryDir temp;
    std::unique_ptr<LoopbackServer> server;
    KeyPair keys = KeyPair::make();
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(temp.path() + "/reglages.ini", QSettings::IniFormat);
    QDateTime now = startOfTest;
    QString downloads;
    QString installed;
    std::optional<QString> restarted;
    Outcome outcome;
};

TEST_F(UpdaterTest, ComparesTheFeedsHighestVersionWithTheInstalledBuild) {
    const struct {
        const char* name;
        QStringList versions;
        const char* expected;  // the version offered, or "" when up to date
    } cases[] = {
        {"newer", {"6"}, "6"},
        {"same", {"5"}, ""},
        {"older", {"4", "3.9"}, ""},
        {"highest of several", {"4", "7", "6.2"}, "7"},
        {"same with a zero part", {"5.0"}, ""},
        {"not numeric", {"6beta"}, ""},
        {"empty feed", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<FeedItem> items;
        for (const QString& v : c.versions) items.append({v, "1." + v, "https://127.0.0.1/p", 1, "c2ln"});
        server->route("/appcast.xml", {200, appcast(items), {}, false});
        outcome = {};
        auto updater = makeUpdater(environment());
        updater->checkForUpdates();
        ASSERT_TRUE(outcome.wait());
        EXPECT_TRUE(outcome.asked);
        if (*c.expected) {
            EXPECT_EQ(outcome.kind, "nouvelleVersion");
            EXPECT_EQ(outcome.article.version, c.expected);
        } else {
            EXPECT_EQ(outcome.kind, "aJour");
        }
    }
    EXPECT_EQ(server->userAgents, QList<QByteArray>(7, agent));
}

TEST_F(UpdaterTest, ReportsEveryFailureOfTheFeedAndNeverReadsOverPlainHttp) {
    const QByteArray feed = appcast({{"7", "1.3", "https://127.0.0.1/p", 1, "c2ln"}});
    const struct {
        const char* name;
        Answer answer;
        std::function<void(EnvironnementDeMiseAJour&)> tweak;
        ErreurDeMiseAJour expected;
    } cases[] = {
        {"malformed", {200, feed.left(feed.size() - 20), {}, false}, {}, ErreurDeMiseAJour::fluxIllisible},
        {"dtd",
         {200,
          "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY e \"x\">]>" + feed.mid(feed.indexOf("<rss")),
          {},
          false},
         {},
         ErreurDeMiseAJour::fluxIllisible},
        {"redirect to http",
         {302,
          "",
          {{"Location", "http://127.0.0.1:" + QByteArray::number(server->port()) + "/appcast.xml"}},
          false},
         {},
         ErreurDeMiseAJour::redirectionNonSure},
        {"timeout",
         {200, "", {}, true},
         [](auto& env) { env.delaiDeTransfert = 300ms; },
         ErreurDeMiseAJour::delaiDepasse},
        {"oversized",
         {200, QByteArray(5000, ' ') + feed, {}, false},
         [](auto& env) { env.tailleMaxDuFlux = 2000; },
         ErreurDeMiseAJour::tropGrand},
        {"not found", {404, "absent", {}, false}, {}, ErreurDeMiseAJour::reseau},
        {"certificate not trusted",
         {200, feed, {}, false},
         [](auto& env) { env.autorites.clear(); },
         ErreurDeMiseAJour::certificat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->route("/appcast.xml", c.answer);
        auto env = environment();
        if (c.tweak) c.tweak(env);
        outcome = {};
        auto updater = makeUpdater(env);
        updater->checkForUpdates();
        ASSERT_TRUE(outcome.wait());
        EXPECT_EQ(outcome.kind, "echec");
        EXPECT_EQ(outcome.error, c.expected);
        EXPECT_FALSE(updater->estOccupe());
    }
    // One TLS request per case; the redirect's http address was never asked for.
    EXPECT_EQ(server->paths.count("/appcast.xml"), 6);
}

TEST_F(UpdaterTest, FollowsARedirectThatStaysOnHttps) {
    server->route("/appcast.xml", {302, "", {{"Location", server->url("/ailleurs.xml").toEncoded()}}, false});
    server->route("/ailleurs.xml",
                  {200, appcast({{"6", "1.1", "https://127.0.0.1/p", 1, "c2ln"}}), {}, false});
    auto updater = makeUpdater(environment());
    updater->checkForUpdates();
    ASSERT_TRUE(outcome.wait());
    EXPECT_EQ(outcome.kind, "nouvelleVersion");
    EXPECT_EQ(server->paths, QStringList({"/appcast.xml", "/ailleurs.xml"}));
}

TEST_F(UpdaterTest, KeepsTheFileAsPublishedWhateverItsAnnouncedEncoding) {
    const QByteArray content = newProgram();
    servePackage(content, keys.sign(content), content.size());
    server->route("/paquet.tar.gz", {200, content, {{"Content-Encoding", "gzip"}}, false});
    auto updater = makeUpdater(environment());
    updater->checkForUpdates();
    ASSERT_TRUE(outcome.wait());
    updater->installer(outcome.article);
    ASSERT_TRUE(outcome.wait(2));
    EXPECT_EQ(outcome.kind, "enregistree");
    EXPECT_EQ(read(outcome.path), content);
}

TEST_F(UpdaterTest, RecordsTheLastCheckWhenItStarts) {
    server->route("/appcast.xml", {200, "", {}, true});
    auto updater = makeUpdater(environment());
    EXPECT_EQ(updater->lastUpdateCheckDate(), std::nullopt);
    updater->checkForUpdates();
    EXPECT_EQ(updater->lastUpdateCheckDate(), startOfTest);
}

TEST_F(UpdaterTest, KeepsADownloadOnlyWhenItsLengthAndSignatureVerify) {
    const QByteArray content = newProgram();
    const KeyPair other = KeyPair::make();
    const struct {
        const char* name;
        QByteArray served;
        QString signature;
        qint64 length;
        QString url;
        std::optional<ErreurDeMiseAJour> expected;
    } cases[] = {
        {"good", content, keys.sign(content), content.size(), {}, std::nullopt},
        {"bad signature",
         content,
         keys.sign(content + "x"),
         content.size(),
         {},
         ErreurDeMiseAJour::signatureInvalide},
        {"truncated signature",
         content,
         keys.sign(content).left(40),
         content.size(),
         {},
         ErreurDeMiseAJour::signatureInvalide},
        {"signed with another key",
         content,
         other.sign(content),
         content.size(),
         {},
         ErreurDeMiseAJour::signatureInvalide},
        {"tampered file",
         content.left(content.size() - 1) + "!",
         keys.sign(content),
         content.size(),
         {},
         ErreurDeMiseAJour::signatureInvalide},
        {"longer than declared",
         content + "xxxx",
         keys.sign(content),
         content.size(),
         {},
         ErreurDeMiseAJour::tailleInattendue},
        {"shorter than declared",
         content.left(content.size() - 4),
         keys.sign(content),
         content.size(),
         {},
         ErreurDeMiseAJour::tailleInattendue},
        {"declared over the limit",
         content,
         keys.sign(content),
         qint64{1} << 40,
         {},
         ErreurDeMiseAJour::tropGrand},
        {"plain http", content, keys.sign(content), content.size(),
         "http://127.0.0.1:" + QString::number(server->port()) + "/paquet.tar.gz",
         ErreurDeMiseAJour::adresseNonSure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(downloads).removeRecursively();
        servePackage(c.served, c.signature, c.length, c.url);
        outcome = {};
        auto updater = makeUpdater(environment());
        updater->checkForUpdates();
        ASSERT_TRUE(outcome.wait());
        ASSERT_EQ(outcome.kind, "nouvelleVersion");
        EXPECT_FALSE(updater->installeSurPlace());
        updater->installer(outcome.article);
        ASSERT_TRUE(outcome.wait(2));
        if (!c.expected) {
            EXPECT_EQ(outcome.kind, "enregistree");
            EXPECT_EQ(outcome.path, downloads + "/paquet.tar.gz");
            EXPECT_EQ(read(outcome.path), content);
        } else {
            EXPECT_EQ(outcome.kind, "echec");
            EXPECT_EQ(outcome.error, c.expected);
            EXPECT_TRUE(filesIn(downloads).isEmpty()) << "nothing unverified is kept";
        }
        EXPECT_EQ(read(installed + "/bin/tirelo"), "ancien programme");
    }
    EXPECT_EQ(server->paths.count("/paquet.tar.gz"), 7) << "no download over the limit or over http";
}

TEST_F(UpdaterTest, AVerifiedArchiveReplacesASelfContainedFolder) {
    makeSelfContained();
    const QByteArray content = newProgram();
    servePackage(content, keys.sign(content), content.size());
    auto updater = makeUpdater(environment());
    EXPECT_TRUE(updater->installeSurPlace());
    updater->checkForUpdates();
    ASSERT_TRUE(outcome.wait());
    updater->installer(outcome.article);
    ASSERT_TRUE(outcome.wait(2));
    EXPECT_EQ(outcome.kind, "installee");
    EXPECT_EQ(outcome.path, QFileInfo(installed).canonicalFilePath() + "/bin/tirelo");
    EXPECT_EQ(read(installed + "/bin/tirelo"), "nouveau programme");
    EXPECT_TRUE(QFileInfo::exists(installed + "/" + InstallationDeMiseAJour::marqueurAutonome));
    EXPECT_TRUE(filesIn(downloads).isEmpty());
    EXPECT_FALSE(restarted) << "the updater restarts only when told";
}

TEST_F(UpdaterTest, ABadArchiveLeavesTheSelfContainedFolderAsItWas) {
    makeSelfContained();
    const QByteArray content = tarGz({{"../dehors", "x"}, {"bin/tirelo", "nouveau", '0', 0755}});
    servePackage(content, keys.sign(content), content.size());
    auto updater = makeUpdater(environment());
    updater->checkForUpdates();
    ASSERT_TRUE(outcome.wait());
    updater->installer(outcome.article);
    ASSERT_TRUE(outcome.wait(2));
    EXPECT_EQ(outcome.error, ErreurDeMiseAJour::installationImpossible);
    EXPECT_EQ(read(installed + "/bin/tirelo"), "ancien programme");
    EXPECT_FALSE(QFileInfo::exists(temp.path() + "/dehors"));
}

// The controller as the composition root makes it, with the build's information list.

TEST_F(UpdaterTest, AsleepTheControllerMakesNoUpdaterAndNoConnection) {
    server->route("/appcast.xml",
                  {200, appcast({{"7", "1.3", "https://127.0.0.1/p", 1, "c2ln"}}), {}, false});
    settings->setValue("miseAJour/rechercheAutomatique", true);
    MiseAJour testRun(true, information(), environment());
    EXPECT_EQ(testRun.sommeil(), MiseAJour::Sommeil::versionDEssai);
    EXPECT_EQ(testRun.reglage(), setting());
    EXPECT_EQ(testRun.controleur(), nullptr);
    testRun.checkForUpdates();

    QVariantMap plainHttp = information();
    plainHttp["SUFeedURL"] = "http://127.0.0.1:" + QString::number(server->port()) + "/appcast.xml";
    MiseAJour noFeed(false, plainHttp, environment());
    EXPECT_EQ(noFeed.sommeil(), MiseAJour::Sommeil::sansFlux);
    EXPECT_EQ(noFeed.reglage(), std::nullopt);
    EXPECT_EQ(noFeed.controleur(), nullptr);
    noFeed.checkForUpdates();

    pump(300ms);
    EXPECT_EQ(server->connections, 0);
    EXPECT_FALSE(settings->contains("miseAJour/derniereRecherche"));
}

TEST_F(UpdaterTest, AwakeTheControllerSetsTheUserAgentThenStartsWithAutomaticChecksOff) {
    server->route("/appcast.xml",
                  {200, appcast({{"5", "1.0", "https://127.0.0.1/p", 1, "c2ln"}}), {}, false});
    MiseAJour miseAJour(false, information(), environment());
    ASSERT_NE(miseAJour.controleur(), nullptr);
    EXPECT_EQ(miseAJour.sommeil(), std::nullopt);
    EXPECT_EQ(miseAJour.controleur()->userAgentString(), QString::fromLatin1(agent));
    EXPECT_TRUE(miseAJour.controleur()->estDemarre());
    EXPECT_FALSE(miseAJour.controleur()->automaticallyChecksForUpdates());
    pump(300ms);
    EXPECT_EQ(server->connections, 0) << "no connection before the user agrees";

    // Turned on, a check that is due runs after the pause, and a quiet result shows nothing.
    miseAJour.controleur()->setAutomaticallyChecksForUpdates(true);
    ASSERT_TRUE(waitUntil([&] { return server->paths.size() == 1; }));
    EXPECT_EQ(server->userAgents, QList<QByteArray>{agent});
    EXPECT_EQ(miseAJour.controleur()->lastUpdateCheckDate(), startOfTest);
    ASSERT_TRUE(waitUntil([&] { return !miseAJour.controleur()->estOccupe(); }));
    EXPECT_EQ(miseAJour.fenetres()->dialogue(), nullptr);
}

TEST_F(UpdaterTest, AnAutomaticCheckRunsOnlyOnceTheLastOneIsADayOld) {
    server->route("/appcast.xml", {200, appcast({}), {}, false});
    settings->setValue("miseAJour/rechercheAutomatique", true);
    settings->setValue("miseAJour/derniereRecherche", startOfTest.addSecs(-3600).toString(Qt::ISODateWithMs));
    {
        MiseAJour recent(false, information(), environment());
        pump(300ms);
        EXPECT_EQ(server->connections, 0);
    }
    settings->setValue("miseAJour/derniereRecherche",
                       startOfTest.addSecs(-25 * 3600).toString(Qt::ISODateWithMs));
    MiseAJour old(false, information(), environment());
    EXPECT_TRUE(waitUntil([&] { return server->paths.size() == 1; }));
}

TEST_F(UpdaterTest, FromTheDialogsAVerifiedUpdateIsInstalledAndTheProgramRestarts) {
    makeSelfContained();
    const QByteArray content = newProgram();
    servePackage(content, keys.sign(content), content.size());
    MiseAJour miseAJour(false, information(), environment());
    miseAJour.checkForUpdates();
    FenetresDeMiseAJour* windows = miseAJour.fenetres();
    ASSERT_TRUE(waitUntil([&] { return windows->dialogue() != nullptr; }));
    QMessageBox* offer = windows->dialogue();
    EXPECT_EQ(offer->objectName(), "miseAJourDisponible");
    EXPECT_EQ(offer->text(), "La version 1.3 de Tirelo est disponible.");
    auto* install = offer->findChild<QPushButton*>("installer");
    ASSERT_NE(install, nullptr);
    EXPECT_EQ(install->text(), "Installer et redémarrer");
    install->click();
    ASSERT_TRUE(waitUntil([&] { return restarted.has_value(); }));
    EXPECT_EQ(*restarted, QFileInfo(installed).canonicalFilePath() + "/bin/tirelo");
    EXPECT_EQ(read(*restarted), "nouveau programme");
    EXPECT_EQ(server->userAgents, QList<QByteArray>(2, agent));
}

TEST_F(UpdaterTest, FromTheDialogsAPackagedProgramSavesTheVerifiedFileAndSaysWhere) {
    const QByteArray content = newProgram();
    servePackage(content, keys.sign(content), content.size());
    MiseAJour miseAJour(false, information(), environment());
    miseAJour.checkForUpdates();
    FenetresDeMiseAJour* windows = miseAJour.fenetres();
    ASSERT_TRUE(waitUntil([&] { return windows->dialogue() != nullptr; }));
    auto* download = windows->dialogue()->findChild<QPushButton*>("installer");
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(download->text(), "Télécharger");
    download->click();
    ASSERT_TRUE(waitUntil(
        [&] { return windows->dialogue() && windows->dialogue()->objectName() == "miseAJourEnregistree"; }));
    const QString saved = downloads + "/paquet.tar.gz";
    EXPECT_EQ(read(saved), content);
    EXPECT_TRUE(windows->dialogue()->informativeText().contains(saved));
    EXPECT_TRUE(windows->dialogue()->informativeText().contains("gestionnaire de paquets du système"));
    EXPECT_FALSE(restarted);
    EXPECT_EQ(read(installed + "/bin/tirelo"), "ancien programme");
}

TEST_F(UpdaterTest, TheDialogsShowTheResultOfACheckTheUserAskedFor) {
    server->route("/appcast.xml",
                  {200, appcast({{"5", "1.0", "https://127.0.0.1/p", 1, "c2ln"}}), {}, false});
    MiseAJour miseAJour(false, information(), environment());
    FenetresDeMiseAJour* windows = miseAJour.fenetres();
    miseAJour.checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return windows->dialogue() != nullptr; }));
    EXPECT_EQ(windows->dialogue()->objectName(), "miseAJourAJour");
    EXPECT_EQ(windows->dialogue()->text(), "Tirelo est à jour.");
    EXPECT_EQ(windows->dialogue()->informativeText(), "La version 1.0 est la plus récente.");

    server->route("/appcast.xml", {200, "<rss", {}, false});
    miseAJour.checkForUpdates();
    ASSERT_TRUE(waitUntil(
        [&] { return windows->dialogue() && windows->dialogue()->objectName() == "miseAJourEchec"; }));
    EXPECT_EQ(windows->dialogue()->informativeText(), "La liste des versions est illisible.");
}

TEST_F(UpdaterTest, AutomaticInstallationReplacesTheFolderAndAsksOnlyToRestart) {
    makeSelfContained();
    settings->setValue("miseAJour/rechercheAutomatique", true);
    settings->setValue("miseAJour/installationAutomatique", true);
    const QByteArray content = newProgram();
    servePackage(content, keys.sign(content), content.size());
    MiseAJour miseAJour(false, information(), environment());
    FenetresDeMiseAJour* windows = miseAJour.fenetres();
    ASSERT_TRUE(waitUntil([&] { return windows->dialogue() != nullptr; }));
    EXPECT_EQ(windows->dialogue()->objectName(), "miseAJourInstallee");
    EXPECT_EQ(read(installed + "/bin/tirelo"), "nouveau programme");
    EXPECT_FALSE(restarted);
    auto* restart = windows->dialogue()->findChild<QPushButton*>("redemarrer");
    ASSERT_NE(restart, nullptr);
    restart->click();
    EXPECT_TRUE(restarted);
}

TEST_F(UpdaterTest, ACheckAskedForDuringAnAutomaticInstallationRestartsNothing) {
    makeSelfContained();
    settings->setValue("miseAJour/rechercheAutomatique", true);
    settings->setValue("miseAJour/installationAutomatique", true);
    const QByteArray content = newProgram();
    servePackage(content, keys.sign(content), content.size());
    server->route("/paquet.tar.gz", {200, content, {}, false, 300});
    MiseAJour miseAJour(false, information(), environment());
    ASSERT_TRUE(waitUntil([&] { return server->paths.contains("/paquet.tar.gz"); }));
    miseAJour.checkForUpdates();
    FenetresDeMiseAJour* windows = miseAJour.fenetres();
    ASSERT_TRUE(waitUntil([&] { return windows->dialogue() != nullptr; }));
    EXPECT_EQ(windows->dialogue()->objectName(), "miseAJourInstallee");
    EXPECT_FALSE(restarted);
}

TEST_F(UpdaterTest, AutomaticInstallationOfAPackagedProgramAsksFirst) {
    settings->setValue("miseAJour/rechercheAutomatique", true);
    settings->setValue("miseAJour/installationAutomatique", true);
    const QByteArray content = newProgram();
    servePackage(content, keys.sign(content), content.size());
    MiseAJour miseAJour(false, information(), environment());
    FenetresDeMiseAJour* windows = miseAJour.fenetres();
    ASSERT_TRUE(waitUntil([&] { return windows->dialogue() != nullptr; }));
    EXPECT_EQ(windows->dialogue()->objectName(), "miseAJourDisponible");
    EXPECT_EQ(server->paths, QStringList{"/appcast.xml"}) << "nothing downloaded before the user says so";
}

TEST(FenetresDeMiseAJour, EveryFailureHasItsOwnSentence) {
    QStringList sentences;
    for (int e = 0; e <= static_cast<int>(ErreurDeMiseAJour::enregistrementImpossible); ++e)
        sentences.append(FenetresDeMiseAJour::messageDErreur(static_cast<ErreurDeMiseAJour>(e)));
    EXPECT_EQ(sentences.size(), 11);
    sentences.removeDuplicates();
    EXPECT_EQ(sentences.size(), 11);
    for (const QString& s : sentences) EXPECT_TRUE(s.endsWith('.')) << s.toStdString();
}

}  // namespace
}  // namespace tirelo::test
