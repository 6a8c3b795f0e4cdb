#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <vector>

#include "Tirelo/updates/ArchiveDeMiseAJour.h"
#include "Tirelo/updates/InstallationDeMiseAJour.h"
#include "tests/app/updates/Support.h"

namespace tirelo::test {
namespace {

namespace Install = InstallationDeMiseAJour;

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

void write(const QString& path, const QByteArray& content, int mode = 0644) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode));
}

// A self-contained copy of the program "tirelo" in <temp>/Tirelo.
struct InstalledCopy {
    QTemporaryDir temp;
    QString folder = temp.path() + "/Tirelo";
    InstalledCopy() {
        write(folder + "/bin/tirelo", "ancien programme", 0755);
        write(folder + "/share/notes.txt", "anciennes notes");
        write(folder + "/" + Install::marqueurAutonome, "");
    }
};

const std::vector<Member> newProgram = {
    {"bin/", "", '5', 0755},
    {"bin/tirelo", "nouveau programme", '0', 0755},
    {"share/lisez-moi.txt", "nouveau", '0', 0644},
};

TEST(ArchiveDeMiseAJour, UnpacksFilesAndFoldersWithTheirExecutableBit) {
    QTemporaryDir out;
    ASSERT_TRUE(extraireArchive(tarGz(newProgram), out.path(), 1 << 20));
    EXPECT_EQ(read(out.path() + "/bin/tirelo"), "nouveau programme");
    EXPECT_TRUE(QFileInfo(out.path() + "/bin/tirelo").isExecutable());
    EXPECT_EQ(read(out.path() + "/share/lisez-moi.txt"), "nouveau");
    EXPECT_FALSE(QFileInfo(out.path() + "/share/lisez-moi.txt").isExecutable());
}

TEST(ArchiveDeMiseAJour, AcceptsMembersNamedFromTheFolderItself) {
    QTemporaryDir out;
    ASSERT_TRUE(extraireArchive(tarGz({{"./", "", '5', 0755}, {"./bin/tirelo", "x", '0', 0755}}), out.path(),
                                1 << 20));
    EXPECT_EQ(read(out.path() + "/bin/tirelo"), "x");
}

TEST(ArchiveDeMiseAJour, RefusesMembersThatLeaveTheFolderOrAreNotPlainFiles) {
    const struct {
        const char* name;
        std::vector<Member> members;
    } cases[] = {
        {"climbing", {{"../dehors", "x"}}},
        {"climbing inside", {{"bin/../../dehors", "x"}}},
        {"absolute", {{"/tmp/dehors", "x"}}},
        {"symbolic link", {{"bin/lien", "", '2'}}},
        {"hard link", {{"bin/lien", "", '1'}}},
        {"extended header", {{"PaxHeader", "30 path=../dehors\n", 'x'}}},
        {"device", {{"bin/disque", "", '3'}}},
        {"duplicate", {{"a", "1"}, {"a", "2"}}},
    };
    for (const auto& c : cases) {
        QTemporaryDir out;
        EXPECT_FALSE(extraireArchive(tarGz(c.members), out.path(), 1 << 20)) << c.name;
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(out.path()).absolutePath() + "/dehors")) << c.name;
    }
}

TEST(ArchiveDeMiseAJour, RefusesDamagedAndOversizedArchives) {
    const QByteArray good = tarGz(newProgram);
    QTemporaryDir a, b, c, d;
    EXPECT_FALSE(extraireArchive(good.left(good.size() - 10), a.path(), 1 << 20)) << "truncated";
    EXPECT_FALSE(extraireArchive("pas une archive", b.path(), 1 << 20)) << "not gzip";
    EXPECT_FALSE(extraireArchive(tarGz({{"gros", std::string(100000, 'x')}}), c.path(), 50000))
        << "oversized";
    EXPECT_FALSE(extraireArchive(good + "xx", d.path(), 1 << 20)) << "trailing bytes";
}

TEST(InstallationDeMiseAJour, ASelfContainedFolderNeedsBinTheMarkerAndWriteAccess) {
    InstalledCopy copy;
    EXPECT_EQ(Install::dossierAutonome(copy.folder + "/bin"), QFileInfo(copy.folder).canonicalFilePath());
    EXPECT_FALSE(Install::dossierAutonome(copy.folder)) << "not bin";
    EXPECT_FALSE(Install::dossierAutonome(QString())) << "no folder";

    QFile::remove(copy.folder + "/" + Install::marqueurAutonome);
    EXPECT_FALSE(Install::dossierAutonome(copy.folder + "/bin"))
        << "no marker: a shared prefix such as ~/.local";
    QDir().mkpath(copy.folder + "/" + Install::marqueurAutonome);
    EXPECT_FALSE(Install::dossierAutonome(copy.folder + "/bin")) << "marker is a folder";

    InstalledCopy locked;
    ::chmod(QFile::encodeName(locked.temp.path()).constData(), 0555);
    if (::access(QFile::encodeName(locked.temp.path()).constData(), W_OK) != 0) {
        EXPECT_FALSE(Install::dossierAutonome(locked.folder + "/bin")) << "parent not writable";
    }
    ::chmod(QFile::encodeName(locked.temp.path()).constData(), 0755);

    EXPECT_FALSE(Install::dossierAutonome("/usr/bin")) << "a system prefix";
}

TEST(InstallationDeMiseAJour, ReplacesTheWholeFolderAndKeepsItSelfContained) {
    InstalledCopy copy;
    const auto executable = Install::remplacerLeDossier(tarGz(newProgram), copy.folder, "tirelo");
    ASSERT_TRUE(executable);
    EXPECT_EQ(*executable, copy.folder + "/bin/tirelo");
    EXPECT_EQ(read(copy.folder + "/bin/tirelo"), "nouveau programme");
    EXPECT_FALSE(QFileInfo::exists(copy.folder + "/share/notes.txt")) << "nothing of the old copy stays";
    EXPECT_TRUE(Install::dossierAutonome(copy.folder + "/bin"));
    EXPECT_EQ(QDir(copy.temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Tirelo"})
        << "no temporary folder left beside it";
}

TEST(InstallationDeMiseAJour, LeavesTheFolderUntouchedWhenTheArchiveDoesNotHoldTheProgram) {
    const struct {
        const char* name;
        QByteArray archive;
    } cases[] = {
        {"no program", tarGz({{"share/lisez-moi.txt", "x"}})},
        {"program not executable", tarGz({{"bin/tirelo", "x", '0', 0644}})},
        {"program is a folder", tarGz({{"bin/tirelo/", "", '5', 0755}})},
        {"unsafe member", tarGz({{"bin/tirelo", "x", '0', 0755}, {"../dehors", "x"}})},
        {"not an archive", "nouveau programme"},
    };
    for (const auto& c : cases) {
        InstalledCopy copy;
        EXPECT_FALSE(Install::remplacerLeDossier(c.archive, copy.folder, "tirelo")) << c.name;
        EXPECT_EQ(read(copy.folder + "/bin/tirelo"), "ancien programme") << c.name;
        EXPECT_EQ(read(copy.folder + "/share/notes.txt"), "anciennes notes") << c.name;
        EXPECT_EQ(QDir(copy.temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"Tirelo"})
            << c.name;
    }
}

TEST(InstallationDeMiseAJour, SavesUnderASafeNameWithoutReplacingAFile) {
    QTemporaryDir downloads;
    const auto first = Install::enregistrer("un", downloads.path(), "Tirelo-1.3.tar.gz");
    const auto second = Install::enregistrer("deux", downloads.path(), "Tirelo-1.3.tar.gz");
    const auto hidden = Install::enregistrer("trois", downloads.path(), ".bashrc");
    ASSERT_TRUE(first && second && hidden);
    EXPECT_EQ(*first, downloads.path() + "/Tirelo-1.3.tar.gz");
    EXPECT_EQ(*second, downloads.path() + "/Tirelo-1.3 (2).tar.gz");
    EXPECT_EQ(*hidden, downloads.path() + "/bashrc");
    EXPECT_EQ(read(*first), "un");
    EXPECT_EQ(read(*second), "deux");
}

}  // namespace
}  // namespace tirelo::test
