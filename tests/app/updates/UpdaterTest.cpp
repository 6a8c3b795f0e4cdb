/*
 * Runs the updater, its controller and its dialogs against a LoopbackServer and a small installed
 * copy in a temporary folder. A test first sets the routes, the installed files and the
 * environment, then starts a check, waits for a signal or a dialog, and compares the files on disk
 * and the requests the server saw. The fixture holds what these steps share: keys, settings,
 * clock, folders and the last Outcome. Routes are in place before the event loop turns, and an
 * Outcome is cleared before the next updater is made. The marker file in the installed folder
 * decides whether an update replaces that folder or is saved among the downloads.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Tirelo/updates/MiseAJour.h"
#include "Tirelo/updates/MiseAJourPane.h"
#include "Tirelo/updates/UpdateInstall.h"
#include "Tirelo/updates/UpdateWindows.h"
#include "Tirelo/updates/Updater.h"
#include "tests/app/updates/Support.h"

namespace tirelo::test {
namespace {

using namespace std::chrono_literals;

// The controller is expected to set this same string by itself, so the tests compare against it
// even where they set no user agent.
const QByteArray agent = "Mozilla/5.0 (compatible)";
// Built once while the program starts, from the test program's own ELF header. Its content differs
// from "ancien programme", which is how the tests tell the new copy from the old.
const QByteArray newBinary = programForThisMachine("nouveau programme");
// A fixed moment for the updater's clock, so that stored check dates can be compared exactly and
// ages do not depend on when the tests run.
const QDateTime startOfTest = QDateTime::fromString("2025-03-12T14:05:00Z", Qt::ISODate);

// What the updater reported last.
struct Outcome {
    QString kind;  // "aJour", "nouvelleVersion", "echec", "installee", "enregistree"
    // Set by echec alone and not cleared by a later signal, so a test that reuses the Outcome
    // resets it first.
    std::optional<UpdateError> error;
    // Kept from the offer so that the test can hand it back to installer(), as the dialogs do for
    // the user. After an installation it describes what was installed.
    AppcastItem article;
    // The program to start after installee, or the saved archive after enregistree.
    QString path;
    bool asked = false;
    // Counts signals since the last reset. A check and the installation that follows make two,
    // hence wait(2) in the tests that install.
    int count = 0;

    // The handlers hold this object's address, so it must outlive the updater. Assigning an empty
    // Outcome keeps the address and the connections valid. Details are stored before set() raises
    // the count, so a test that wakes on the count finds the record complete.
    void listen(Updater& updater) {
        QObject::connect(&updater, &Updater::aJour, [this](bool d) { set("aJour", d); });
        QObject::connect(&updater, &Updater::nouvelleVersion, [this](const AppcastItem& a, bool d) {
            article = a;
            set("nouvelleVersion", d);
        });
        QObject::connect(&updater, &Updater::echec, [this](UpdateError e, bool d) {
            error = e;
            set("echec", d);
        });
        QObject::connect(&updater, &Updater::installee,
                         [this](const AppcastItem& a, const QString& p, bool d) {
                             article = a;
                             path = p;
                             set("installee", d);
                         });
        QObject::connect(&updater, &Updater::enregistree,
                         [this](const AppcastItem& a, const QString& p, bool d) {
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
        // At least, not exactly, the expected number: a further signal does not make the wait
        // fail.
        return waitUntil([&] { return count >= expectedCount; });
    }
};

// A folder that does not exist gives an empty list, so "nothing was saved" holds whether or not
// the downloads folder was made. Hidden files are included to catch partial downloads under a dot
// name.
QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

QByteArray read(const QString& path) {
    QFile file(path);
    // The text for an unreadable file keeps a missing file apart from an empty one and shows up
    // plainly in a failed comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

// Gives each test its own folder, keys, settings and server, with a program of build 5 installed.
// No marker is written at first, so the copy counts as a package manager's until
// makeSelfContained() is called.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        // Made here rather than as a plain member because the sockets need the application that
        // the line above creates.
        server = std::make_unique<LoopbackServer>();
        // Only the name is set; the folder itself is not created, so a saved download also shows
        // that the updater makes it.
        downloads = temp.path() + "/Téléchargements";
        installed = temp.path() + "/Tirelo";
        QDir().mkpath(installed + "/bin");
        writeFile(installed + "/bin/tirelo", "ancien programme");
    }

    void writeFile(const QString& path, const QByteArray& content) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A failed assertion here leaves this helper only. The test goes on, already marked as
        // failed.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // The owner's execute bit is added for whatever is written, since most of the files stand
        // where a program would.
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }

    // Makes the copy in `installed` a self-contained build 5, so that an update replaces it.
    void makeSelfContained() { writeManifest(installed, "1.0", "5"); }
    // A fresh downloads folder and the copy installed either way.
    void installAs(bool selfContained) {
        // The cases of one test share the fixture, so leftovers of the previous case are removed,
        // the marker included when the next copy is to be a packaged one.
        QDir(downloads).removeRecursively();
        if (selfContained)
            makeSelfContained();
        else
            QFile::remove(installed + "/" + UpdateInstall::marqueurAutonome);
    }

    // The environment replaces what would reach outside the test: certificates, settings, clock,
    // folders and the restart. Its functions hold the fixture's address, so it is meant for
    // updaters that end with the test.
    UpdaterEnvironment environment() {
        UpdaterEnvironment env;
        env.autorites = server->authorities();
        env.reglages = settings;
        // The clock is read at each call, so a change to now would reach an updater that is
        // already running.
        env.maintenant = [this] { return now; };
        env.delaiDeTransfert = 3s;
        env.dossierDuProgramme = installed + "/bin";
        env.nomDuProgramme = "tirelo";
        env.dossierDesTelechargements = downloads;
        // A restart is recorded instead of carried out; otherwise the test program would be
        // replaced or left.
        env.redemarrer = [this](const QString& executable) { restarted = executable; };
        // Without the pause, an automatic check that is due starts as soon as the event loop runs,
        // so a short pump() is enough to notice an unwanted one.
        env.pauseAvantLaRecherche = 0ms;
        return env;
    }

    ReglageDeMiseAJour setting() const { return {server->url("/appcast.xml"), keys.publicKey}; }

    std::unique_ptr<Updater> makeUpdater(UpdaterEnvironment env, const QString& build = "5") {
        auto updater = std::make_unique<Updater>(setting(), build, std::move(env));
        // Set before the updater is returned, so no request can leave without it. A test that
        // wants another value sets it again before its check.
        updater->setUserAgentString(QString::fromLatin1(agent));
        outcome.listen(*updater);
        return updater;
    }

    // The same feed address and key as setting(), in the form the controller reads; one test
    // checks that both give the same result. Version 1.0 and build 5 match the manifest of
    // makeSelfContained().
    QVariantMap information() const {
        return {{"SUFeedURL", server->url("/appcast.xml").toString()},
                {"SUPublicEDKey", keys.publicKey},
                {"CFBundleShortVersionString", "1.0"},
                {"CFBundleVersion", "5"}};
    }

    // Serves `content` at /paquet.tar.gz, announced as build 7 with `signature` and `length`.
    void servePackage(const QByteArray& content, const QString& signature, qint64 length,
                      const QString& url = QString()) {
        // The archive is served at this path even when another address is announced, so a download
        // that should not have happened would appear in the server's paths.
        server->route("/paquet.tar.gz", {200, content, {}, false});
        const QString address = url.isEmpty() ? server->url("/paquet.tar.gz").toString() : url;
        // The feed says 1.3 while the manifest of newProgram() says 1.7. The difference shows
        // which of the two a version text was taken from.
        server->route("/appcast.xml", {200, appcast({{"7", "1.3", address, length, signature}}), {}, false});
    }

    // A signed build carries its own manifest; build 7 unless said otherwise.
    QByteArray newProgram(const QString& build = "7", std::vector<Member> extra = {}) const {
        std::vector<Member> members = {{"bin/", "", '5', 0755},
                                       {"bin/tirelo", newBinary.toStdString(), '0', 0755}};
        // Extra members are added before the manifest is made, so regular files among them are
        // listed. Folders are not, as withManifest passes over them.
        members.insert(members.end(), extra.begin(), extra.end());
        return tarGz(withManifest(members, "1." + build, build));
    }

    // The temporary folders beside the installation.
    QStringList besideInstalled() const {
        // The names start with a dot, so QDir needs the Hidden flag to return them.
        return QDir(temp.path()).entryList(QStringList{".Tirelo-*"}, QDir::AllEntries | QDir::Hidden);
    }

    // Declared first because the settings file below lies in it. Members are destroyed in reverse
    // order, so the folder also goes after the server and the settings.
    QTemporaryDir temp;
    std::unique_ptr<LoopbackServer> server;
    KeyPair keys = KeyPair::make();
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(temp.path() + "/reglages.ini", QSettings::IniFormat);
    QDateTime now = startOfTest;
    QString downloads;
    QString installed;
    // Empty until the updater asks for a restart, then the path of the program it would start.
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
        // The address and the signature are not used in this test: a check looks at the version,
        // and the signature matters once a file is downloaded.
        for (const QString& v : c.versions) items.append({v, "1." + v, "https://127.0.0.1/p", 1, "c2ln"});
        server->route("/appcast.xml", {200, appcast(items), {}, false});
        outcome = {};
        auto updater = makeUpdater(environment());
        updater->checkForUpdates();
        ASSERT_TRUE(outcome.wait());
        EXPECT_TRUE(outcome.asked);
        // An empty text, whose first character is the NUL, stands for "up to date".
        if (*c.expected) {
            EXPECT_EQ(outcome.kind, "nouvelleVersion");
            EXPECT_EQ(outcome.article.version, c.expected);
        } else {
            EXPECT_EQ(outcome.kind, "aJour");
        }
    }
    // Seven cases and seven entries: one request per check, each with the program's user agent.
    EXPECT_EQ(server->userAgents, QList<QByteArray>(7, agent));
}

// What Qt warns about while it lives.
class QtWarnings {
public:
    // Qt accepts a plain function as its handler, so the lambda captures nothing and finds its
    // list through a static pointer. One instance may live at a time. While it does, messages of
    // every type are collected and not passed on to the previous handler.
    QtWarnings() {
        seen_ = &messages_;
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            // Qt calls the handler on whichever thread logs, so the list and the pointer are
            // touched under the lock.
            const std::lock_guard<std::mutex> hold(lock_);
            if (seen_) seen_->append(message);
        });
    }
    ~QtWarnings() {
        // The old handler goes back first. A call that had already entered this one then either
        // finishes before the lock is taken or finds a null pointer, and so does not write to a
        // list that is gone.
        qInstallMessageHandler(previous_);
        const std::lock_guard<std::mutex> hold(lock_);
        seen_ = nullptr;
    }
    QStringList messages() const {
        const std::lock_guard<std::mutex> hold(lock_);
        return messages_;
    }

private:
    static inline std::mutex lock_;
    static inline QStringList* seen_ = nullptr;
    QStringList messages_;
    QtMessageHandler previous_ = nullptr;
};

TEST_F(UpdaterTest, EveryRequestCarriesTheUserAgentWithoutAWarning) {
    server->route("/appcast.xml", {200, appcast({}), {}, false});
    // The empty value replaces what makeUpdater() set. A header must still arrive, since the
    // server notes one entry only when it finds a user agent line, but its text is left open.
    for (const QByteArray& set : {agent, QByteArray()}) {
        SCOPED_TRACE(set.isEmpty() ? "none set" : "the program's");
        server->userAgents.clear();
        QtWarnings warnings;
        outcome = {};
        auto updater = makeUpdater(environment());
        updater->setUserAgentString(QString::fromLatin1(set));
        updater->checkForUpdates();
        ASSERT_TRUE(outcome.wait());
        EXPECT_EQ(outcome.kind, "aJour");
        ASSERT_EQ(server->userAgents.size(), 1);
        if (!set.isEmpty()) {
            EXPECT_EQ(server->userAgents.first(), set);
        }
        // Only messages that mention setHeader count, so unrelated notices from Qt do not fail the
        // test.
        EXPECT_TRUE(warnings.messages().filter("setHeader").isEmpty())
            << warnings.messages().join('\n').toStdString();
    }
}

// Each case breaks the feed or the connection in one way and names the error it must give. The
// malformed feed loses its last 20 bytes, and with them the closing tags of the channel; the
// oversized one puts 5000 spaces before a valid feed under a limit of 2000.
TEST_F(UpdaterTest, ReportsEveryFailureOfTheFeedAndNeverReadsOverPlainHttp) {
    const QByteArray feed = appcast({{"7", "1.3", "https://127.0.0.1/p", 1, "c2ln"}});
    const struct {
        const char* name;
        // A silent answer leaves the connection open without a reply, so the shortened time limit
        // of 300 ms is what ends that case.
        Answer answer;
        std::function<void(UpdaterEnvironment&)> tweak;
        UpdateError expected;
    } cases[] = {
        {"malformed", {200, feed.left(feed.size() - 20), {}, false}, {}, UpdateError::fluxIllisible},
        {"dtd",
         {200,
          "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY e \"x\">]>" + feed.mid(feed.indexOf("<rss")),
          {},
          false},
         {},
         UpdateError::fluxIllisible},
        {"redirect to http",
         {302,
          "",
          {{"Location", "http://127.0.0.1:" + QByteArray::number(server->port()) + "/appcast.xml"}},
          false},
         {},
         UpdateError::redirectionNonSure},
        {"timeout",
         {200, "", {}, true},
         [](auto& env) { env.delaiDeTransfert = 300ms; },
         UpdateError::delaiDepasse},
        {"oversized",
         {200, QByteArray(5000, ' ') + feed, {}, false},
         [](auto& env) { env.tailleMaxDuFlux = 2000; },
         UpdateError::tropGrand},
        {"not found", {404, "absent", {}, false}, {}, UpdateError::reseau},
        {"certificate not trusted",
         {200, feed, {}, false},
         [](auto& env) { env.autorites.clear(); },
         UpdateError::certificat},
    };
    // Seven cases lead to six recorded requests: with the certificate not accepted, the connection
    // ends in the handshake, before a path is sent. A second request after the redirect would
    // raise the number.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->route("/appcast.xml", c.answer);
        auto env = environment();
        // Cases without a tweak hold an empty function, which must not be called.
        if (c.tweak) c.tweak(env);
        outcome = {};
        auto updater = makeUpdater(env);
        updater->checkForUpdates();
        ASSERT_TRUE(outcome.wait());
        EXPECT_EQ(outcome.kind, "echec");
        EXPECT_EQ(outcome.error, c.expected);
        // A failure must also release the updater, or no further check could follow.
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
    // The order shows that the first address was asked once and then the one from the Location
    // header.
    EXPECT_EQ(server->paths, QStringList({"/appcast.xml", "/ailleurs.xml"}));
}

TEST_F(UpdaterTest, KeepsTheFileAsPublishedWhateverItsAnnouncedEncoding) {
    const QByteArray content = newProgram();
    servePackage(content, keys.sign(content), content.size());
    // Replaces the route that servePackage() set. An HTTP client that honoured this header would
    // unpack the archive, and the result would match neither the announced length nor the
    // signature.
    server->route("/paquet.tar.gz", {200, content, {{"Content-Encoding", "gzip"}}, false});
    auto updater = makeUpdater(environment());
    updater->checkForUpdates();
    ASSERT_TRUE(outcome.wait());
    updater->installer(outcome.article);
    ASSERT_TRUE(outcome.wait(2));
    // There is no marker in the installed folder, so the file is saved, which lets the test
    // compare it byte for byte.
    EXPECT_EQ(outcome.kind, "enregistree");
    EXPECT_EQ(read(outcome.path), content);
}

TEST_F(UpdaterTest, RecordsTheLastCheckWhenItStarts) {
    // The server never answers, so the date cannot come from a finished check.
    server->route("/appcast.xml", {200, "", {}, true});
    auto updater = makeUpdater(environment());
    EXPECT_EQ(updater->lastUpdateCheckDate(), std::nullopt);
    updater->checkForUpdates();
    // Read without running the event loop in between: the date is stored within the call itself.
    EXPECT_EQ(updater->lastUpdateCheckDate(), startOfTest);
}

// The cases part the two checks. The tampered file keeps its length and changes its last byte, so
// the signature has to catch it; the longer and the shorter file differ by four bytes and fail on
// their size. The first case, with nothing altered, shows that the rest of the path works.
TEST_F(UpdaterTest, KeepsADownloadOnlyWhenItsLengthAndSignatureVerify) {
    const QByteArray content = newProgram();
    // A valid signature over the right content, but from a key the updater was not given.
    const KeyPair other = KeyPair::make();
    const struct {
        const char* name;
        QByteArray served;
        QString signature;
        qint64 length;
        QString url;
        std::optional<UpdateError> expected;
    } cases[] = {
        {"good", content, keys.sign(content), content.size(), {}, std::nullopt},
        {"bad signature",
         content,
         keys.sign(content + "x"),
         content.size(),
         {},
         UpdateError::signatureInvalide},
        {"truncated signature",
         content,
         keys.sign(content).left(40),
         content.size(),
         {},
         UpdateError::signatureInvalide},
        {"signed with another key",
         content,
         other.sign(content),
         content.size(),
         {},
         UpdateError::signatureInvalide},
        {"tampered file",
         content.left(content.size() - 1) + "!",
         keys.sign(content),
         content.size(),
         {},
         UpdateError::signatureInvalide},
        {"longer than declared",
         content + "xxxx",
         keys.sign(content),
         content.size(),
         {},
         UpdateError::tailleInattendue},
        {"shorter than declared",
         content.left(content.size() - 4),
         keys.sign(content),
         content.size(),
         {},
         UpdateError::tailleInattendue},
        {"declared over the limit", content, keys.sign(content), qint64{1} << 40, {}, UpdateError::tropGrand},
        {"plain http", content, keys.sign(content), content.size(),
         "http://127.0.0.1:" + QString::number(server->port()) + "/paquet.tar.gz",
         UpdateError::adresseNonSure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(downloads).removeRecursively();
        servePackage(c.served, c.signature, c.length, c.url);
        outcome = {};
        auto updater = makeUpdater(environment());
        updater->checkForUpdates();
        ASSERT_TRUE(outcome.wait());
        // The offer appears even for the bad cases, because the signature and the length are
        // examined when the file is installed, not during the check.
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
    // Of the nine cases two must fail before a request is made: the declared size of 2 to the
    // power 40 bytes and the plain http address. The other seven download the file once each.
    EXPECT_EQ(server->paths.count("/paquet.tar.gz"), 7) << "no download over the limit or over http";
}

TEST_F(UpdaterTest, AVerifiedArchiveReplacesASelfContainedFolder) {
    makeSelfContained();
    const QByteArray content = newProgram();
    servePackage(content, keys.sign(content), content.size());
    auto env = environment();
    QThread* exchangedOn = nullptr;
    // Wraps the real exchange to note which thread runs it. The value is read after the
    // installation has been reported, when the exchange is over.
    env.echanger = [&exchangedOn](const QByteArray& a, const QByteArray& b) {
        exchangedOn = QThread::currentThread();
        return UpdateInstall::echangeAtomique(a, b);
    };
    auto updater = makeUpdater(env);
    updater->checkForUpdates();
    ASSERT_TRUE(outcome.wait());
    EXPECT_TRUE(updater->installeSurPlace());
    updater->installer(outcome.article);
    ASSERT_TRUE(outcome.wait(2));
    EXPECT_EQ(outcome.kind, "installee");
    // The canonical path is compared because the temporary folder may itself be reached through a
    // symbolic link.
    EXPECT_EQ(outcome.path, QFileInfo(installed).canonicalFilePath() + "/bin/tirelo");
    EXPECT_EQ(read(installed + "/bin/tirelo"), newBinary);
    // The feed announced 1.3; the 1.7 comes from the signed manifest.
    EXPECT_EQ(outcome.article.versionCourte, "1.7") << "as the archive names itself";
    EXPECT_TRUE(updater->installeSurPlace()) << "still self-contained, by the archive's manifest";
    EXPECT_TRUE(filesIn(downloads).isEmpty());
    EXPECT_TRUE(besideInstalled().isEmpty()) << "the old copy is deleted";
    EXPECT_NE(exchangedOn, nullptr);
    EXPECT_NE(exchangedOn, QCoreApplication::instance()->thread())
        << "the work on the file runs off the event loop";
    EXPECT_FALSE(restarted) << "the updater restarts only when told";
}

TEST_F(UpdaterTest, ABadArchiveLeavesTheSelfContainedFolderAsItWas) {
    makeSelfContained();
    // The signature is valid here, so the refusal comes from the content. Unpacked in a folder
    // beside the installation, "../dehors" would land directly in the temporary folder, where the
    // last line looks for it.
    const QByteArray content = tarGz({{"../dehors", "x"}, {"bin/tirelo", "nouveau", '0', 0755}});
    servePackage(content, keys.sign(content), content.size());
    auto updater = makeUpdater(environment());
    updater->checkForUpdates();
    ASSERT_TRUE(outcome.wait());
    updater->installer(outcome.article);
    ASSERT_TRUE(outcome.wait(2));
    EXPECT_EQ(outcome.error, UpdateError::archiveInvalide);
    EXPECT_EQ(read(installed + "/bin/tirelo"), "ancien programme");
    EXPECT_FALSE(QFileInfo::exists(temp.path() + "/dehors"));
}

TEST_F(UpdaterTest, ASignedArchiveWhoseProgramThisMachineCannotRunIsRefusedBeforeAnythingChanges) {
    QByteArray otherMachine = newBinary;
    // Bytes 18 and 19 of an ELF header hold the machine number, 62 for x86-64 and 183 for AArch64,
    // low byte first on both. A test program on x86-64 gets 183 here, and one on another machine
    // gets 62, so the result is foreign either way.
    otherMachine[18] = static_cast<char>(otherMachine[18] == 62 ? 183 : 62);  // x86-64 or AArch64
    otherMachine[19] = 0;
    const struct {
        const char* name;
        QByteArray program;
        bool selfContained;
    } cases[] = {
        {"another machine, installed in place", otherMachine, true},
        {"another machine, for the package manager", otherMachine, false},
        {"a script", "#!/bin/sh\necho nouveau programme\n", true},
        {"cut short", newBinary.left(newBinary.size() - 4), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        installAs(c.selfContained);
        // The manifest is made from the altered program and so agrees with its size and mode. That
        // leaves the program itself as the only reason to refuse the archive. In the last case the
        // file is four bytes shorter than its segment claims.
        const QByteArray content = tarGz(withManifest(
            {{"bin/", "", '5', 0755}, {"bin/tirelo", c.program.toStdString(), '0', 0755}}, "1.7", "7"));
        servePackage(content, keys.sign(content), content.size());
        outcome = {};
        auto updater = makeUpdater(environment());
        updater->checkForUpdates();
        ASSERT_TRUE(outcome.wait());
        updater->installer(outcome.article);
        ASSERT_TRUE(outcome.wait(2));
        EXPECT_EQ(outcome.kind, "echec");
        EXPECT_EQ(outcome.error, UpdateError::archiveInvalide);
        EXPECT_EQ(read(installed + "/bin/tirelo"), "ancien programme");
        EXPECT_TRUE(filesIn(downloads).isEmpty());
        EXPECT_TRUE(besideInstalled().isEmpty());
        EXPECT_FALSE(restarted);
        // The refusal must not switch the kind of installation: the marker is still there, or
        // still absent.
        EXPECT_EQ(updater->installeSurPlace(), c.selfContained);
    }
}

// The marker alone does not allow a replacement. Exchanging the whole folder would take along
// files the manifest does not list, so their presence, or a protected folder inside the prefix,
// turns the update into a saved file.
TEST_F(UpdaterTest, APrefixHoldingOtherProgramsOrTheUsersDataIsNeverReplaced) {
    const struct {
        const char* name;
        QStringList others;  // files of someone else in the prefix
        bool dataFolderInside;
    } cases[] = {
        {"another program and the vault with its safety copy",
         {"bin/autre-programme", "share/Tirelo/tirelo.sqlite",
          "share/Tirelo/tirelo-copie-de-securite.sqlite"},
         false},
        {"the data folder would come inside", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt for each case, since the other programs' files of the previous one would make
        // the next fail for the wrong reason.
        QDir(installed).removeRecursively();
        QDir(downloads).removeRecursively();
        writeFile(installed + "/bin/tirelo", "ancien programme");
        makeSelfContained();
        // Written after the manifest, so they are in the folder without being listed. Each holds
        // its own name as content, which makes a mix-up visible later.
        for (const QString& other : c.others) writeFile(installed + "/" + other, other.toUtf8());
        auto env = environment();
        // This folder does not exist on disk; its place inside the prefix is enough.
        if (c.dataFolderInside) env.dossiersProteges = {installed + "/share/Tirelo"};
        const QByteArray content = newProgram();
        servePackage(content, keys.sign(content), content.size());
        outcome = {};
        auto updater = makeUpdater(env);
        updater->checkForUpdates();
        ASSERT_TRUE(outcome.wait());
        EXPECT_FALSE(updater->installeSurPlace());
        updater->installer(outcome.article);
        ASSERT_TRUE(outcome.wait(2));
        EXPECT_EQ(outcome.kind, "enregistree") << "saved for the user, as for a package manager's copy";
        EXPECT_EQ(read(installed + "/bin/tirelo"), "ancien programme");
        for (const QString& other : c.others) EXPECT_EQ(read(installed + "/" + other), other.toUtf8());
        EXPECT_TRUE(besideInstalled().isEmpty());
    }
}

// The feed itself is not signed, only the archive. The build that counts is therefore the one in
// the signed manifest: 3 and 5 are refused against the installed 5 although the feed says 99.
TEST_F(UpdaterTest, ASignedBuildThatIsNotNewerIsRefusedWhateverTheFeedAnnounces) {
    const struct {
        const char* name;
        QString build;
        bool selfContained;
    } cases[] = {
        {"older, installed in place", "3", true},
        {"the same, installed in place", "5", true},
        {"older, for the package manager", "3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        installAs(c.selfContained);
        // Genuinely signed, announced as build 99.
        const QByteArray content = newProgram(c.build);
        // The routes are set by hand because servePackage() announces build 7.
        server->route("/paquet.tar.gz", {200, content, {}, false});
        server->route("/appcast.xml", {200,
                                       appcast({{"99", "9.9", server->url("/paquet.tar.gz").toString(),
                                                 content.size(), keys.sign(content)}}),
                                       {},
                                       false});
        outcome = {};
        auto updater = makeUpdater(environment());
        updater->checkForUpdates();
        ASSERT_TRUE(outcome.wait());
        ASSERT_EQ(outcome.article.version, "99");
        updater->installer(outcome.article);
        ASSERT_TRUE(outcome.wait(2));
        EXPECT_EQ(outcome.kind, "echec");
        EXPECT_EQ(outcome.error, UpdateError::versionAncienne);
        EXPECT_EQ(read(installed + "/bin/tirelo"), "ancien programme");
        EXPECT_TRUE(filesIn(downloads).isEmpty());
        EXPECT_TRUE(besideInstalled().isEmpty());
    }
    // The sentence must tell the user that the file was dropped and that nothing changed, so its
    // wording is pinned here.
    EXPECT_EQ(
        UpdateWindows::messageDErreur(UpdateError::versionAncienne),
        "Le fichier signé contient une version qui n'est pas plus récente que celle installée : il a été "
        "écarté et rien n'a changé.");
}

TEST_F(UpdaterTest, ASignedArchiveWithAFolderUnderTheMarkersNameIsRefused) {
    makeSelfContained();
    // The first archive has a folder where the manifest file belongs. It is packed without
    // withManifest, which would add a regular file of the same name. The second has a proper
    // manifest and such a folder further down, in share.
    const std::vector<Member> cases[] = {
        {{"bin/", "", '5', 0755},
         {"bin/tirelo", "nouveau programme", '0', 0755},
         {std::string(UpdateInstall::marqueurAutonome) + "/", "", '5', 0755}},
        {{"share/" + std::string(UpdateInstall::marqueurAutonome) + "/", "", '5', 0755}},
    };
    for (const auto& members : cases) {
        // The address tells the two cases apart: the first is packed as it stands, the second is
        // passed as extra members of a normal build.
        const QByteArray content = &members == &cases[0] ? tarGz(members) : newProgram("7", members);
        servePackage(content, keys.sign(content), content.size());
        outcome = {};
        auto updater = makeUpdater(environment());
        updater->checkForUpdates();
        ASSERT_TRUE(outcome.wait());
        updater->installer(outcome.article);
        ASSERT_TRUE(outcome.wait(2));
        EXPECT_EQ(outcome.error, UpdateError::archiveInvalide);
        EXPECT_EQ(read(installed + "/bin/tirelo"), "ancien programme");
        // Had the folder come in under the marker's name, the installation would no longer count
        // as self-contained.
        EXPECT_TRUE(updater->installeSurPlace()) << "self-update stays on";
        EXPECT_TRUE(besideInstalled().isEmpty());
    }
}

TEST_F(UpdaterTest, AtStartTheUpdaterRemovesWhatAnInterruptedUpdateOfThisInstallationLeft) {
    makeSelfContained();
    // An unpacking that was cut off: the label file marks it, and the program in it is incomplete.
    const QString unpacking = temp.path() + "/.Tirelo-k2Lm9Q";
    writeFile(unpacking + "/" + UpdateInstall::etiquetteDeDepliage, "");
    writeFile(unpacking + "/bin/tirelo", "nouveau, à moitié");
    // What remains when the exchange succeeded but the old copy was not yet deleted: a whole
    // installation with the manifest of build 4.
    const QString swapped = temp.path() + "/.Tirelo-Zp04xY";
    writeFile(swapped + "/bin/tirelo", "plus ancien programme");
    writeManifest(swapped, "0.9", "4");
    // The name fits the pattern, but the folder has neither the label nor a manifest, so it must
    // stay.
    const QString someoneElses = temp.path() + "/.Tirelo-perso1";
    writeFile(someoneElses + "/notes.txt", "à garder");
    auto updater = makeUpdater(environment());
    updater->startUpdater();
    // The removal is waited for, as it need not be finished when startUpdater() returns.
    EXPECT_TRUE(waitUntil([&] { return besideInstalled() == QStringList{".Tirelo-perso1"}; }));
    EXPECT_EQ(read(installed + "/bin/tirelo"), "ancien programme");
}

TEST_F(UpdaterTest, WithoutAnAtomicExchangeTheVerifiedFileIsSavedForTheUserInstead) {
    makeSelfContained();
    const QByteArray content = newProgram();
    servePackage(content, keys.sign(content), content.size());
    auto env = environment();
    // The exchange reports an error number and changes nothing, as on a file system that cannot
    // swap two folders in one step.
    env.echanger = [](const QByteArray&, const QByteArray&) { return EINVAL; };
    MiseAJour miseAJour(false, information(), env);
    miseAJour.checkForUpdates();
    UpdateWindows* windows = miseAJour.fenetres();
    ASSERT_TRUE(waitUntil([&] { return windows->dialogue() != nullptr; }));
    auto* install = windows->dialogue()->findChild<QPushButton*>("installer");
    ASSERT_NE(install, nullptr);
    install->click();
    // The offer may still be the current dialog, or there may be none for a moment, so both the
    // pointer and the name are tested.
    ASSERT_TRUE(waitUntil(
        [&] { return windows->dialogue() && windows->dialogue()->objectName() == "miseAJourEnregistree"; }));
    EXPECT_EQ(read(downloads + "/paquet.tar.gz"), content);
    EXPECT_EQ(
        windows->dialogue()->informativeText(),
        "Le fichier est enregistré ici :\n" + downloads +
            "/paquet.tar.gz\n\nLe système de fichiers du dossier de Tirelo ne permet pas de le remplacer "
            "d'un seul coup : pour ne jamais rester sans programme installé, Tirelo ne s'est pas mis à "
            "jour lui-même. Installez cette version à partir de ce fichier.");
    EXPECT_EQ(read(installed + "/bin/tirelo"), "ancien programme");
    EXPECT_FALSE(restarted);
    // The unpacked copy has no use once the exchange has failed, and it must be gone too.
    EXPECT_TRUE(besideInstalled().isEmpty());
}

// The controller as the composition root makes it, with the build's information list.

TEST_F(UpdaterTest, AsleepTheControllerMakesNoUpdaterAndNoConnection) {
    server->route("/appcast.xml",
                  {200, appcast({{"7", "1.3", "https://127.0.0.1/p", 1, "c2ln"}}), {}, false});
    // Automatic checks are turned on and a newer build is offered, so the silence that follows is
    // due to the controller being asleep and not to the settings.
    settings->setValue("miseAJour/rechercheAutomatique", true);
    MiseAJour testRun(true, information(), environment());
    EXPECT_EQ(testRun.sommeil(), MiseAJour::Sommeil::versionDEssai);
    // The feed address and key are still read in a test run; it is the updater that is not made.
    EXPECT_EQ(testRun.reglage(), setting());
    EXPECT_EQ(testRun.controleur(), nullptr);
    // Asking for a check without an updater must simply do nothing.
    testRun.checkForUpdates();

    QVariantMap plainHttp = information();
    plainHttp["SUFeedURL"] = "http://127.0.0.1:" + QString::number(server->port()) + "/appcast.xml";
    MiseAJour noFeed(false, plainHttp, environment());
    EXPECT_EQ(noFeed.sommeil(), MiseAJour::Sommeil::sansFlux);
    EXPECT_EQ(noFeed.reglage(), std::nullopt);
    EXPECT_EQ(noFeed.controleur(), nullptr);
    noFeed.checkForUpdates();

    // Gives a connection that should not exist time to appear. The pause before a search is 0 ms
    // here, so 300 ms is ample.
    pump(300ms);
    EXPECT_EQ(server->connections, 0);
    // No check date may be stored either, or the next real run would put off its own search.
    EXPECT_FALSE(settings->contains("miseAJour/derniereRecherche"));
}

TEST_F(UpdaterTest, AwakeTheControllerSetsTheUserAgentThenStartsWithAutomaticChecksOff) {
    server->route("/appcast.xml",
                  {200, appcast({{"5", "1.0", "https://127.0.0.1/p", 1, "c2ln"}}), {}, false});
    MiseAJour miseAJour(false, information(), environment());
    ASSERT_NE(miseAJour.controleur(), nullptr);
    EXPECT_EQ(miseAJour.sommeil(), std::nullopt);
    // No test code sets the user agent here, so the value comes from the controller.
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
    // The result must have been handled before the next line looks for a dialog; otherwise its
    // absence would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return !miseAJour.controleur()->estOccupe(); }));
    EXPECT_EQ(miseAJour.fenetres()->dialogue(), nullptr);
}

TEST_F(UpdaterTest, AnAutomaticCheckRunsOnlyOnceTheLastOneIsADayOld) {
    server->route("/appcast.xml", {200, appcast({}), {}, false});
    settings->setValue("miseAJour/rechercheAutomatique", true);
    // One hour before the fixed clock, so the check is not due; the second date, 25 hours before
    // it, is past the day.
    settings->setValue("miseAJour/derniereRecherche", startOfTest.addSecs(-3600).toString(Qt::ISODateWithMs));
    {
        // The inner block ends the first controller before the setting changes, so it cannot
        // answer for the second one.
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
    UpdateWindows* windows = miseAJour.fenetres();
    ASSERT_TRUE(waitUntil([&] { return windows->dialogue() != nullptr; }));
    QMessageBox* offer = windows->dialogue();
    EXPECT_EQ(offer->objectName(), "miseAJourDisponible");
    // The offer shows the feed's 1.3, since the archive with its own version has not been fetched
    // yet.
    EXPECT_EQ(offer->text(), "La version 1.3 de Tirelo est disponible.");
    auto* install = offer->findChild<QPushButton*>("installer");
    ASSERT_NE(install, nullptr);
    EXPECT_EQ(install->text(), "Installer et redémarrer");
    install->click();
    // The restart is requested after the exchange, so once it is recorded the new program can be
    // read at the path given.
    ASSERT_TRUE(waitUntil([&] { return restarted.has_value(); }));
    EXPECT_EQ(*restarted, QFileInfo(installed).canonicalFilePath() + "/bin/tirelo");
    EXPECT_EQ(read(*restarted), newBinary);
    // Two requests, the feed and the archive, both with the program's user agent.
    EXPECT_EQ(server->userAgents, QList<QByteArray>(2, agent));
}

TEST_F(UpdaterTest, WhileTheFileIsUnpackedTheWindowRunsAndThePaneSaysItIsBusy) {
    makeSelfContained();
    const QByteArray content = newProgram();
    servePackage(content, keys.sign(content), content.size());
    // Both flags pass between the worker thread and the test, hence atomic. They are declared
    // before the controller and so outlive the exchange function that refers to them.
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    auto env = environment();
    // The worker waits inside the swap until the test lets it go.
    env.echanger = [&entered, &release](const QByteArray& a, const QByteArray& b) {
        entered = true;
        while (!release) QThread::msleep(5);
        return UpdateInstall::echangeAtomique(a, b);
    };
    MiseAJour miseAJour(false, information(), env);
    // Releases the worker on every way out, including a failed assertion. Declared after the
    // controller, it is destroyed before it, so the worker is not left looping while the
    // controller goes.
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } releasedAtTheEnd{release};
    MiseAJourPane pane(miseAJour);
    pane.show();
    auto* busy = pane.findChild<QWidget*>("occupation");
    auto* busyText = pane.findChild<QLabel*>("occupationTexte");
    ASSERT_TRUE(busy && busyText);
    EXPECT_FALSE(busy->isVisible());
    miseAJour.checkForUpdates();
    // Visible at once, without an event being processed: the pane follows the start of the check
    // directly.
    EXPECT_TRUE(busy->isVisible());
    EXPECT_EQ(busyText->text(), "Recherche des mises à jour en cours...");
    ASSERT_TRUE(waitUntil([&] { return miseAJour.fenetres()->dialogue() != nullptr; }));
    miseAJour.fenetres()->dialogue()->findChild<QPushButton*>("installer")->click();
    // The event loop keeps turning while the worker holds the swap.
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
    // The exchange is still held at this point, so the text is read during the installation, not
    // after it.
    EXPECT_TRUE(busy->isVisible());
    EXPECT_EQ(busyText->text(),
              "Installation de la mise à jour en cours : Tirelo reste utilisable pendant ce temps.");
    release = true;
    ASSERT_TRUE(waitUntil([&] { return restarted.has_value(); }));
    EXPECT_FALSE(busy->isVisible());
    EXPECT_EQ(read(*restarted), newBinary);
}

// Without the marker the same offer button saves the file instead: its label says so, no restart
// is asked for, and the installed program keeps its content.
TEST_F(UpdaterTest, FromTheDialogsAPackagedProgramSavesTheVerifiedFileAndSaysWhere) {
    const QByteArray content = newProgram();
    servePackage(content, keys.sign(content), content.size());
    MiseAJour miseAJour(false, information(), environment());
    miseAJour.checkForUpdates();
    UpdateWindows* windows = miseAJour.fenetres();
    ASSERT_TRUE(waitUntil([&] { return windows->dialogue() != nullptr; }));
    auto* download = windows->dialogue()->findChild<QPushButton*>("installer");
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(download->text(), "Télécharger");
    download->click();
    ASSERT_TRUE(waitUntil(
        [&] { return windows->dialogue() && windows->dialogue()->objectName() == "miseAJourEnregistree"; }));
    const QString saved = downloads + "/paquet.tar.gz";
    EXPECT_EQ(read(saved), content);
    // The path must appear in full, because the user has to find the file and install it by other
    // means.
    EXPECT_TRUE(windows->dialogue()->informativeText().contains(saved));
    EXPECT_TRUE(windows->dialogue()->informativeText().contains("gestionnaire de paquets du système"));
    EXPECT_FALSE(restarted);
    EXPECT_EQ(read(installed + "/bin/tirelo"), "ancien programme");
}

TEST_F(UpdaterTest, TheDialogsShowTheResultOfACheckTheUserAskedFor) {
    server->route("/appcast.xml",
                  {200, appcast({{"5", "1.0", "https://127.0.0.1/p", 1, "c2ln"}}), {}, false});
    MiseAJour miseAJour(false, information(), environment());
    UpdateWindows* windows = miseAJour.fenetres();
    miseAJour.checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return windows->dialogue() != nullptr; }));
    EXPECT_EQ(windows->dialogue()->objectName(), "miseAJourAJour");
    EXPECT_EQ(windows->dialogue()->text(), "Tirelo est à jour.");
    // The version shown is that of the installed program, from the information list.
    EXPECT_EQ(windows->dialogue()->informativeText(), "La version 1.0 est la plus récente.");

    // The same controller checks again with an unreadable feed. The wait below goes by the
    // dialog's name, since the earlier dialog may still be current.
    server->route("/appcast.xml", {200, "<rss", {}, false});
    miseAJour.checkForUpdates();
    ASSERT_TRUE(waitUntil(
        [&] { return windows->dialogue() && windows->dialogue()->objectName() == "miseAJourEchec"; }));
    EXPECT_EQ(windows->dialogue()->informativeText(), "La liste des versions est illisible.");
}

// No check is asked for here: both settings are on and no earlier date is stored, so the
// controller searches and installs by itself when it starts. The first dialog to appear already
// reports the finished installation.
TEST_F(UpdaterTest, AutomaticInstallationReplacesTheFolderAndAsksOnlyToRestart) {
    makeSelfContained();
    settings->setValue("miseAJour/rechercheAutomatique", true);
    settings->setValue("miseAJour/installationAutomatique", true);
    const QByteArray content = newProgram();
    servePackage(content, keys.sign(content), content.size());
    MiseAJour miseAJour(false, information(), environment());
    UpdateWindows* windows = miseAJour.fenetres();
    ASSERT_TRUE(waitUntil([&] { return windows->dialogue() != nullptr; }));
    EXPECT_EQ(windows->dialogue()->objectName(), "miseAJourInstallee");
    EXPECT_EQ(read(installed + "/bin/tirelo"), newBinary);
    EXPECT_FALSE(restarted);
    auto* restart = windows->dialogue()->findChild<QPushButton*>("redemarrer");
    ASSERT_NE(restart, nullptr);
    restart->click();
    // Checked straight after the click, without a wait: the button calls for the restart directly.
    EXPECT_TRUE(restarted);
}

TEST_F(UpdaterTest, ACheckAskedForDuringAnAutomaticInstallationRestartsNothing) {
    makeSelfContained();
    settings->setValue("miseAJour/rechercheAutomatique", true);
    settings->setValue("miseAJour/installationAutomatique", true);
    const QByteArray content = newProgram();
    servePackage(content, keys.sign(content), content.size());
    // The 300 ms delay keeps the automatic installation under way while the test asks for its own
    // check.
    server->route("/paquet.tar.gz", {200, content, {}, false, 300});
    MiseAJour miseAJour(false, information(), environment());
    // The path is recorded when the request arrives, before the delayed answer, so the check below
    // falls within the download.
    ASSERT_TRUE(waitUntil([&] { return server->paths.contains("/paquet.tar.gz"); }));
    miseAJour.checkForUpdates();
    UpdateWindows* windows = miseAJour.fenetres();
    ASSERT_TRUE(waitUntil([&] { return windows->dialogue() != nullptr; }));
    // The result is still reported as that of an automatic installation, which leaves the restart
    // to the user.
    EXPECT_EQ(windows->dialogue()->objectName(), "miseAJourInstallee");
    EXPECT_FALSE(restarted);
}

// Automatic installation applies to a folder the updater can replace. Without the marker the
// setting leads to the ordinary offer, and the feed is the only thing requested.
TEST_F(UpdaterTest, AutomaticInstallationOfAPackagedProgramAsksFirst) {
    settings->setValue("miseAJour/rechercheAutomatique", true);
    settings->setValue("miseAJour/installationAutomatique", true);
    const QByteArray content = newProgram();
    servePackage(content, keys.sign(content), content.size());
    MiseAJour miseAJour(false, information(), environment());
    UpdateWindows* windows = miseAJour.fenetres();
    ASSERT_TRUE(waitUntil([&] { return windows->dialogue() != nullptr; }));
    EXPECT_EQ(windows->dialogue()->objectName(), "miseAJourDisponible");
    EXPECT_EQ(server->paths, QStringList{"/appcast.xml"}) << "nothing downloaded before the user says so";
}

TEST(UpdateWindows, EveryFailureHasItsOwnSentence) {
    QStringList sentences;
    // Walks the error values by number, from 0 to enregistrementImpossible, which is 12. A value
    // added after it would be missed until this bound and the two counts are raised.
    for (int e = 0; e <= static_cast<int>(UpdateError::enregistrementImpossible); ++e)
        sentences.append(UpdateWindows::messageDErreur(static_cast<UpdateError>(e)));
    EXPECT_EQ(sentences.size(), 13);
    sentences.removeDuplicates();
    // The same count after duplicates are removed shows that no two errors share a sentence.
    EXPECT_EQ(sentences.size(), 13);
    for (const QString& s : sentences) EXPECT_TRUE(s.endsWith('.')) << s.toStdString();
}

}  // namespace
}  // namespace tirelo::test
