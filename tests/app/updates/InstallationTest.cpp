/*
 * Runs the unpacking, checking and swapping of an update against real files in temporary folders.
 * InstalledCopy lays down an old build 5 with its manifest, and replace() takes the whole path
 * from a list of members to a swapped folder: compress, unpack, recognise the installation, read
 * the manifest, exchange. The tests then read the disk back, because a refusal must also leave the
 * old files in place and no temporary folder beside them. The exchange is passed in as a function,
 * so a test can make it fail with a chosen errno.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "Tirelo/updates/UpdateArchive.h"
#include "Tirelo/updates/UpdateInstall.h"
#include "tests/app/updates/Support.h"

namespace tirelo::test {
namespace {

namespace Install = UpdateInstall;

// The placeholder differs from an empty file, so a comparison with "" still fails when the file is
// missing.
QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

// Parent folders are made first, so a test can name a deep path directly. The mode is set by chmod
// after closing because the umask, which trims the mode of a newly created file, does not apply to
// chmod, and the manifests compare modes. The assertion needs a void function, and on failure it
// leaves this helper, not the calling test.
void write(const QString& path, const QByteArray& content, int mode = 0644) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode));
}

// Hidden entries are included because the marker and the temporary folders of an update begin with
// a dot; without that flag a leftover would go unseen. QDir sorts by name, which the comparisons
// with fixed lists rely on.
QStringList entriesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A self-contained copy of the program "tirelo", build 5, in <temp>/Tirelo.
struct InstalledCopy {
    // Declared before `folder`, whose initialiser reads its path: members are built in order of
    // declaration. Its destructor deletes the whole tree, so each copy stands alone.
    QTemporaryDir temp;
    QString folder = temp.path() + "/Tirelo";
    InstalledCopy() {
        write(folder + "/bin/tirelo", "ancien programme", 0755);
        write(folder + "/share/notes.txt", "anciennes notes");
        // Comes after the files: the call receives no list, so what it records has to come from
        // what the folder already holds. A file written later is therefore a stranger to the
        // manifest.
        writeManifest(folder, "1.0", "5");
    }
    // Hands over the bin folder, as a running program would know it, and not the root. `kept`
    // holds the user's own folders, which must not lie inside the installation; the result is
    // empty when the folder is refused.
    std::optional<Install::SelfContainedInstall> installation(const QStringList& kept = {}) const {
        return Install::dossierAutonome(folder + "/bin", kept);
    }
};

// The three constants here depend on each other in this order, which one source file guarantees at
// start-up: the bytes, then their std::string form, then the member list.
const QByteArray newBinary = programForThisMachine("nouveau programme");
// The conversion keeps the length, so zero bytes within the program survive it.
const std::string binary = newBinary.toStdString();

// Differs from InstalledCopy both ways: notes.txt is gone and lisez-moi.txt is new, so a swap can
// be told from a merge. The character is the tar type, '5' for a folder and '0' for a plain file.
const std::vector<Member> newProgram = withManifest(
    {
        {"bin/", "", '5', 0755},
        {"bin/tirelo", binary, '0', 0755},
        {"share/lisez-moi.txt", "nouveau", '0', 0644},
    },
    "1.3", "7");

// Replaces `copy` with `members` (whose marker member is their manifest) through `echanger`.
Install::ReplacementResult replace(const InstalledCopy& copy, const std::vector<Member>& members,
                                   const Install::Swap& echanger = Install::echangeAtomique) {
    // The bound is 1,048,576 bytes, well above what these members unpack to, so size is not what
    // decides in the tests that go through here.
    const auto archive = UnpackedArchive::lire(tarGz(members), 1 << 20);
    const auto installation = copy.installation();
    // A failed preparation returns a default result and the replacement is never called.
    if (!archive || !installation) return {};
    const ArchiveMember* marker = archive->membre(Install::marqueurAutonome);
    // Without a marker member the reader gets empty bytes, which it refuses like an empty marker,
    // so the two situations end the same way.
    const auto manifest = InstallManifest::lire(marker ? archive->contenu(*marker) : QByteArray());
    if (!manifest) return {};
    return Install::remplacerLeDossier(*archive, *manifest, *installation, "tirelo", echanger);
}

TEST(UpdateArchive, UnpacksFilesAndFoldersWithTheirExecutableBit) {
    QTemporaryDir out;
    ASSERT_TRUE(extraireArchive(tarGz(newProgram), out.path(), 1 << 20));
    EXPECT_EQ(read(out.path() + "/bin/tirelo"), newBinary);
    // The tar mode has to reach the disk: 0755 gives an executable file and 0644 below does not.
    // Without the bit the installed program could not be started.
    EXPECT_TRUE(QFileInfo(out.path() + "/bin/tirelo").isExecutable());
    EXPECT_EQ(read(out.path() + "/share/lisez-moi.txt"), "nouveau");
    EXPECT_FALSE(QFileInfo(out.path() + "/share/lisez-moi.txt").isExecutable());
}

// Archives made from inside a folder name it "./" and prefix the members with "./". The prefix
// must vanish, so that "./bin/tirelo" lands in bin/tirelo.
TEST(UpdateArchive, AcceptsMembersNamedFromTheFolderItself) {
    QTemporaryDir out;
    ASSERT_TRUE(extraireArchive(tarGz({{"./", "", '5', 0755}, {"./bin/tirelo", "x", '0', 0755}}), out.path(),
                                1 << 20));
    EXPECT_EQ(read(out.path() + "/bin/tirelo"), "x");
}

// The type characters are those of tar: '1' hard link, '2' symbolic link, '3' character device,
// 'x' an extended header, which can give the next member another path. "bin/../../dehors" goes
// down one level and up two, so it ends outside although it starts inside. One bad member refuses
// the archive.
TEST(UpdateArchive, RefusesMembersThatLeaveTheFolderOrAreNotPlainFiles) {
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
        // The parent of the output folder is where "../dehors" would land, so this catches a file
        // written before the refusal.
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(out.path()).absolutePath() + "/dehors")) << c.name;
    }
}

TEST(UpdateArchive, RefusesDamagedAndOversizedArchives) {
    const QByteArray good = tarGz(newProgram);
    QTemporaryDir a, b, c, d;
    // A gzip stream ends with 8 bytes of checksum and length; cutting 10 removes these and two
    // bytes of the compressed data.
    EXPECT_FALSE(extraireArchive(good.left(good.size() - 10), a.path(), 1 << 20)) << "truncated";
    EXPECT_FALSE(extraireArchive("pas une archive", b.path(), 1 << 20)) << "not gzip";
    // 100,000 identical letters compress to far less than 50,000 bytes, so the refusal shows that
    // the bound applies to the unpacked size. Measuring the compressed input would let this one
    // through.
    EXPECT_FALSE(extraireArchive(tarGz({{"gros", std::string(100000, 'x')}}), c.path(), 50000))
        << "oversized";
    // The gzip stream is complete here, yet bytes after its end still refuse it.
    EXPECT_FALSE(extraireArchive(good + "xx", d.path(), 1 << 20)) << "trailing bytes";
}

TEST(InstallManifest, ReadsOnlyAManifestOfSafeDistinctPaths) {
    const QByteArray head = "tirelo-manifeste 1\nversion 1.3\nbuild 7\n";
    // A line gives the kind, the mode in octal, the size in bytes and the path. The path comes
    // last and runs to the end of the line, which is how "share/a b.txt" keeps its space. A size
    // of 0 is valid.
    const auto good =
        InstallManifest::lire(head + "fichier 755 12 bin/tirelo\nfichier 644 0 share/a b.txt\n");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->version, "1.3");
    EXPECT_EQ(good->build, "7");
    EXPECT_EQ(good->fichiers,
              (QList<InstallManifest::File>{{"bin/tirelo", 0755, 12}, {"share/a b.txt", 0644, 0}}));
    // Either the whole manifest is read or none of it. A name cannot be both a file and a folder,
    // so "a" clashes with "a/b" in either order. Since '-' is 45, '.' 46 and '/' 47, sorting gives
    // a, a-c/x, a.d, a/b: comparing sorted neighbours alone would miss that clash. Mode 788 fails
    // because 8 is not an octal digit.
    const struct {
        const char* name;
        QByteArray text;
    } refused[] = {
        {"empty marker", ""},
        {"another format", "tirelo-manifeste 2\nversion 1.3\nbuild 7\n"},
        {"no build", "tirelo-manifeste 1\nversion 1.3\n"},
        {"climbing path", head + "fichier 644 1 ../dehors\n"},
        {"absolute path", head + "fichier 644 1 /etc/passwd\n"},
        {"listed twice", head + "fichier 644 1 a\nfichier 644 1 a\n"},
        {"file under a file", head + "fichier 644 1 a\nfichier 644 1 a/b\n"},
        // Listed after it, past names that sort between them byte by byte.
        {"file under a file, further on",
         head + "fichier 644 1 a/b\nfichier 644 1 a-c/x\nfichier 644 1 a.d\nfichier 644 1 a\n"},
        {"listed twice, further on", head + "fichier 644 1 d/a\nfichier 644 1 d-e/a\nfichier 644 1 d/a\n"},
        {"the marker listed", head + "fichier 644 1 .tirelo-autonome\n"},
        {"mode not octal", head + "fichier 788 1 a\n"},
        {"unknown line", head + "lien 777 1 a\n"},
    };
    for (const auto& c : refused) EXPECT_FALSE(InstallManifest::lire(c.text)) << c.name;
}

// Two limits apply together, 64 parts and 4,096 bytes, and both are inclusive.
TEST(InstallManifest, RefusesPathsDeeperOrLongerThanTheBound) {
    const QByteArray head = "tirelo-manifeste 1\nversion 1.3\nbuild 7\n";
    // Joins `parts` names of `partSize` letters with slashes, so the length is parts * (partSize +
    // 1) - 1. deep(64, 63) gives 4,095 bytes and meets both limits at once; deep(100000) gives
    // 199,999 bytes and breaks both.
    const auto deep = [](int parts, int partSize = 1) {
        QByteArray path = QByteArray(partSize, 'a');
        for (int i = 1; i < parts; ++i) path += '/' + QByteArray(partSize, 'a');
        return path;
    };
    const struct {
        const char* name;
        QByteArray path;
        bool accepted;
    } cases[] = {
        {"64 parts", deep(64), true},
        {"65 parts", deep(65), false},
        {"4,096 bytes", QByteArray(4096, 'a'), true},
        {"4,097 bytes", QByteArray(4097, 'a'), false},
        {"64 parts of 63 bytes", deep(64, 63), true},
        {"100,000 parts", deep(100000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second line is valid in itself, so a refusal can come only from the path under test.
        const auto manifest =
            InstallManifest::lire(head + "fichier 644 1 " + c.path + "\nfichier 755 1 bin/tirelo\n");
        ASSERT_EQ(manifest.has_value(), c.accepted);
        if (manifest) {
            EXPECT_EQ(manifest->fichiers.first().chemin, QString::fromLatin1(c.path));
        }
    }
}

TEST(InstallManifest, ADeepListedFolderIsWalkedAndDeleted) {
    QTemporaryDir temp;
    const QString folder = temp.path() + "/Tirelo";
    QString deep = "share";
    // Adds 62 folders to "share", making 63 parts; with the file name that is 64, the deepest path
    // a manifest may list.
    for (int i = 1; i < 63; ++i) deep += "/d";
    write(folder + "/" + deep + "/fichier", "x");
    write(folder + "/share/d/autre", "y");
    writeManifest(folder, "1.0", "5");
    const QByteArray text = read(folder + "/" + Install::marqueurAutonome);
    const auto manifest = InstallManifest::lire(text);
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(manifest->decrit(folder));
    // Written after the manifest was read, at a level between listed files, so the walk has to
    // compare the content of folders on the way down and not just the deepest one.
    write(folder + "/share/d/d/intrus", "z");
    EXPECT_FALSE(manifest->decrit(folder)) << "a file it does not list, deep down";
    // False means that the folder itself is still there. The listed files are deleted all the
    // same, marker included, which is why "share" is the sole entry left.
    EXPECT_FALSE(manifest->supprimerDe(folder));
    EXPECT_EQ(entriesIn(folder), QStringList{"share"});
    EXPECT_EQ(read(folder + "/share/d/d/intrus"), "z");
    EXPECT_FALSE(QFileInfo::exists(folder + "/share/d/autre"));
    // The chain is removed from the bottom up and stops at share/d/d, which still holds the
    // unlisted file.
    EXPECT_FALSE(QFileInfo::exists(folder + "/share/d/d/d")) << "emptied, so removed";
}

// The program's first bytes as the updater reads them, changed one way or another.
TEST(UpdateArchive, TakesOnlyAProgramThisMachineRuns) {
    const QByteArray right = programForThisMachine("programme");
    // Overwrites consecutive bytes starting at `at`. The copy detaches on the first write, so
    // `right` stays intact for the next case.
    const auto changed = [&right](int at, std::initializer_list<unsigned char> bytes) {
        QByteArray program = right;
        for (unsigned char b : bytes) program[at++] = static_cast<char>(b);
        return program;
    };
    // Byte 18 is the low byte of e_machine. Taking the opposite of the machine running the test
    // keeps the case meaningful on both architectures.
    const unsigned char otherMachine = right[18] == 62 ? 183 : 62;  // AArch64 or x86-64
    // A 32-bit header for i386, as a 32-bit build lays it out.
    QByteArray thirtyTwo(52 + 32, '\0');
    // Magic number, then 32-bit class, little-endian order and version 1. The literal is split
    // after \x7f because the E that follows is a hexadecimal digit and would be read as part of
    // the escape.
    thirtyTwo.replace(0, 7,
                      QByteArray("\x7f"
                                 "ELF\x01\x01\x01",
                                 7));
    thirtyTwo[16] = 3;   // ET_DYN
    thirtyTwo[18] = 3;   // EM_386
    thirtyTwo[20] = 1;   // EV_CURRENT
    // The single program header starts right after the 52-byte file header, so byte 52 below is
    // its type. The fields are little-endian and their values small, so setting the low byte is
    // enough.
    thirtyTwo[28] = 52;  // e_phoff
    thirtyTwo[40] = 52;  // e_ehsize
    thirtyTwo[42] = 32;  // e_phentsize
    thirtyTwo[44] = 1;   // e_phnum
    thirtyTwo[52] = 1;   // PT_LOAD
    // The offsets are those of a 64-bit ELF header: 5 is the byte order, 16 the file type (1 is a
    // relocatable object) and 32 the position of the program headers. Cutting at 40 ends inside
    // the 64-byte header. The valid program less its last byte has an intact header, so the
    // segment's extent must be checked against the file's length too.
    const struct {
        const char* name;
        QByteArray program;
        bool runs;
    } cases[] = {
        {"this machine's", right, true},
        {"another machine's", changed(18, {otherMachine, 0}), false},
        {"32-bit", thirtyTwo, false},
        {"the other byte order", changed(5, {static_cast<unsigned char>(right[5] == 1 ? 2 : 1)}), false},
        {"a text file", "#!/bin/sh\nexec /usr/bin/true\n", false},
        {"empty", "", false},
        {"header cut short", right.left(40), false},
        {"loaded segment cut short", right.left(right.size() - 1), false},
        {"program headers beyond the end", changed(32, {0xff, 0xff}), false},
        {"a relocatable object", changed(16, {1, 0}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(runsOnThisMachine(c.program), c.runs) << c.name;
}

// Each case starts from a valid copy and disturbs one thing. Being strict matters because the
// whole folder is later exchanged: whatever the manifest does not account for would go with it.
TEST(UpdateInstall, ASelfContainedFolderHoldsOnlyWhatItsManifestListsAndNoneOfTheUsersFolders) {
    const struct {
        const char* name;
        // Runs on the fresh copy before detection; left empty when the disk stays as installed.
        // The size case writes 6 bytes where the manifest lists 15, and the mode case alters no
        // content.
        std::function<void(InstalledCopy&)> change;
        // A function and not a list, because the paths depend on the temporary folder of the copy.
        // In the case with a link, lien/share/Tirelo does not exist but lien leads to the
        // installation, so comparing path texts would miss that it lies inside.
        std::function<QStringList(const InstalledCopy&)> kept;
        bool accepted;
    } cases[] = {
        {"as installed", {}, {}, true},
        {"another program's file",
         [](auto& c) { write(c.folder + "/bin/autre-programme", "x", 0755); },
         {},
         false},
        {"the vault in share/Tirelo",
         [](auto& c) { write(c.folder + "/share/Tirelo/tirelo.sqlite", "x"); },
         {},
         false},
        {"an empty folder of someone else", [](auto& c) { QDir().mkpath(c.folder + "/lib"); }, {}, false},
        {"a listed file of another size",
         [](auto& c) { write(c.folder + "/share/notes.txt", "autres"); },
         {},
         false},
        {"a listed file of another mode",
         [](auto& c) { ::chmod(QFile::encodeName(c.folder + "/share/notes.txt").constData(), 0600); },
         {},
         false},
        {"a listed file missing", [](auto& c) { QFile::remove(c.folder + "/share/notes.txt"); }, {}, false},
        {"a link in place of a listed file",
         [](auto& c) {
             // The link needs a free name, since QFile::link does not overwrite. Its target does
             // not exist either.
             QFile::remove(c.folder + "/share/notes.txt");
             QFile::link(c.temp.path() + "/ailleurs", c.folder + "/share/notes.txt");
         },
         {},
         false},
        {"an empty marker, as older installs wrote",
         [](auto& c) { write(c.folder + "/" + Install::marqueurAutonome, ""); },
         {},
         false},
        {"no marker: a shared prefix such as ~/.local",
         [](auto& c) { QFile::remove(c.folder + "/" + Install::marqueurAutonome); },
         {},
         false},
        {"the data folder would lie inside",
         {},
         [](const auto& c) { return QStringList{c.folder + "/share/Tirelo"}; },
         false},
        {"it is the home folder", {}, [](const auto& c) { return QStringList{c.folder}; }, false},
        {"the data folder inside, named through a link",
         [](auto& c) { QFile::link(c.folder, c.temp.path() + "/lien"); },
         [](const auto& c) { return QStringList{c.temp.path() + "/lien/share/Tirelo"}; }, false},
        {"the user's folders beside it",
         {},
         [](const auto& c) { return QStringList{c.temp.path() + "/donnees"}; },
         true},
    };
    for (const auto& c : cases) {
        InstalledCopy copy;
        if (c.change) c.change(copy);
        // The kept folders are worked out after the change, on the same copy. An empty function
        // must be tested first, as calling one throws.
        const auto found = copy.installation(c.kept ? c.kept(copy) : QStringList{});
        EXPECT_EQ(found.has_value(), c.accepted) << c.name;
        if (found) {
            // The folder comes back in canonical form, so a temporary directory reached through a
            // link would not equal copy.folder as text.
            EXPECT_EQ(found->dossier, QFileInfo(copy.folder).canonicalFilePath()) << c.name;
        }
    }

    InstalledCopy copy;
    // The folder given must be bin itself, even when its parent is a valid installation.
    EXPECT_FALSE(Install::dossierAutonome(copy.folder, {})) << "not bin";
    EXPECT_FALSE(Install::dossierAutonome(QString(), {})) << "no folder";
    EXPECT_FALSE(Install::dossierAutonome("/usr/bin", {})) << "a system prefix";
    InstalledCopy locked;
    ::chmod(QFile::encodeName(locked.temp.path()).constData(), 0555);
    // The superuser can write despite mode 0555, so the refusal is expected only where the
    // permission really bites. The mode is restored afterwards so that the temporary folder can be
    // deleted.
    if (::access(QFile::encodeName(locked.temp.path()).constData(), W_OK) != 0) {
        EXPECT_FALSE(locked.installation()) << "parent not writable";
    }
    ::chmod(QFile::encodeName(locked.temp.path()).constData(), 0755);
}

TEST(UpdateInstall, ReplacesTheWholeFolderAndKeepsItSelfContained) {
    InstalledCopy copy;
    const auto result = replace(copy, newProgram);
    ASSERT_EQ(result.issue, Install::Replacement::remplace);
    // The path to start again lies in the original location, not in the temporary folder the new
    // copy was unpacked into.
    EXPECT_EQ(result.executable, QFileInfo(copy.folder).canonicalFilePath() + "/bin/tirelo");
    EXPECT_EQ(read(copy.folder + "/bin/tirelo"), newBinary);
    EXPECT_FALSE(QFileInfo::exists(copy.folder + "/share/notes.txt")) << "nothing of the old copy stays";
    // Detection runs again on the result: if the new folder failed it, the next update could not
    // replace it.
    const auto again = copy.installation();
    ASSERT_TRUE(again) << "the new copy is self-contained, by its own manifest";
    EXPECT_EQ(again->manifeste.build, "7");
    EXPECT_EQ(entriesIn(copy.temp.path()), QStringList{"Tirelo"}) << "no temporary folder left beside it";
}

// Each archive is readable and its manifest parses; what fails is the agreement between the two or
// the program itself. The refusal has to come before the exchange, as the old files are compared
// afterwards.
TEST(UpdateInstall, LeavesTheFolderUntouchedWhenTheArchiveIsNotWhatItsManifestLists) {
    const struct {
        const char* name;
        std::vector<Member> members;
    } cases[] = {
        {"no program", withManifest({{"share/lisez-moi.txt", "x"}}, "1.3", "7")},
        {"program not executable", withManifest({{"bin/tirelo", binary, '0', 0644}}, "1.3", "7")},
        {"program is a folder", withManifest({{"bin/tirelo/", "", '5', 0755}}, "1.3", "7")},
        {"program not one this machine runs", withManifest({{"bin/tirelo", "x", '0', 0755}}, "1.3", "7")},
        {"a member the manifest does not list",
         [] {
             auto m = withManifest({{"bin/tirelo", binary, '0', 0755}}, "1.3", "7");
             // Added once the manifest has been made, so the manifest knows nothing of it.
             m.push_back({"bin/autre", "y", '0', 0755});
             return m;
         }()},
        {"a listed file missing",
         [] {
             auto m = withManifest({{"bin/tirelo", binary, '0', 0755}, {"share/a", "y"}}, "1.3", "7");
             // Index 1 is share/a, removed after being listed; the program and the manifest stay.
             m.erase(m.begin() + 1);
             return m;
         }()},
        {"a file of another size than listed",
         [] {
             auto m = withManifest({{"bin/tirelo", binary, '0', 0755}}, "1.3", "7");
             // One byte more than the size already recorded for bin/tirelo.
             m[0].content += "x";
             return m;
         }()},
    };
    for (const auto& c : cases) {
        InstalledCopy copy;
        EXPECT_EQ(replace(copy, c.members).issue, Install::Replacement::impossible) << c.name;
        EXPECT_EQ(read(copy.folder + "/bin/tirelo"), "ancien programme") << c.name;
        EXPECT_EQ(read(copy.folder + "/share/notes.txt"), "anciennes notes") << c.name;
        EXPECT_EQ(entriesIn(copy.temp.path()), QStringList{"Tirelo"}) << c.name;
    }
}

// EINVAL and ENOSYS mean that the exchange does not exist here, and get a result of their own;
// another error such as EACCES is an ordinary failure. Neither may fall back on a swap in several
// steps.
TEST(UpdateInstall, WithoutAnExchangeNothingIsSwapped) {
    const struct {
        const char* name;
        int error;
        Install::Replacement expected;
    } cases[] = {
        {"not offered by the file system", EINVAL, Install::Replacement::sansEchangeAtomique},
        {"not offered by the kernel", ENOSYS, Install::Replacement::sansEchangeAtomique},
        {"refused", EACCES, Install::Replacement::impossible},
    };
    for (const auto& c : cases) {
        InstalledCopy copy;
        // A local copy, since a lambda cannot capture a member of `c` by name.
        const int error = c.error;
        EXPECT_EQ(
            replace(copy, newProgram, [error](const QByteArray&, const QByteArray&) { return error; }).issue,
            c.expected)
            << c.name;
        EXPECT_EQ(read(copy.folder + "/bin/tirelo"), "ancien programme") << c.name;
        // The new copy was already unpacked when the exchange failed, so it has to be cleared
        // away.
        EXPECT_EQ(entriesIn(copy.temp.path()), QStringList{"Tirelo"}) << c.name;
    }
}

// Names that sort around the folders' separator: each folder's files are found among the others.
TEST(InstallManifest, FindsEachFolderAmongNamesThatSortAroundIt) {
    QTemporaryDir temp;
    const QString folder = temp.path() + "/Tirelo";
    // In byte order these read a-b/c, a.b, a/b-c, a/b.c/d, a/b/c, a/z, a0. The files of a/b thus
    // come after names that merely start with "a/b", and a search for the folder has to use the
    // prefix with its slash.
    for (const char* path : {"a/b/c", "a/b-c", "a-b/c", "a.b", "a/b.c/d", "a0", "a/z"})
        write(folder + "/" + path, path);
    writeManifest(folder, "1.0", "5");
    const auto manifest = InstallManifest::lire(read(folder + "/" + Install::marqueurAutonome));
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(manifest->decrit(folder));
    // Each stranger sits next to a listed name in that order. It is removed before the next one,
    // so each refusal has a single cause.
    for (const char* intruder : {"a/b/d", "a/b-c0", "a-b/b", "a/b.c/c"}) {
        write(folder + "/" + intruder, "x");
        EXPECT_FALSE(manifest->decrit(folder)) << intruder;
        QFile::remove(folder + "/" + intruder);
    }
    // One unlisted file keeps its own folder alive; the sibling folders a and a/b are emptied and
    // go.
    write(folder + "/a-b/garde", "x");
    EXPECT_FALSE(manifest->supprimerDe(folder));
    EXPECT_EQ(entriesIn(folder), QStringList{"a-b"});
    EXPECT_EQ(entriesIn(folder + "/a-b"), QStringList{"garde"});
}

TEST(InstallManifest, DeletesOnlyWhatItLists) {
    InstalledCopy copy;
    // Taken before the database is written, as the folder would be refused with it inside. The
    // manifest then lives in memory and still serves once the marker is deleted.
    const auto installation = copy.installation();
    ASSERT_TRUE(installation);
    write(copy.folder + "/share/Tirelo/tirelo.sqlite", "le tirelo");
    EXPECT_FALSE(installation->manifeste.supprimerDe(copy.folder)) << "the folder stays, holding the rest";
    EXPECT_EQ(read(copy.folder + "/share/Tirelo/tirelo.sqlite"), "le tirelo");
    EXPECT_FALSE(QFileInfo::exists(copy.folder + "/bin")) << "emptied, so removed";
    EXPECT_FALSE(QFileInfo::exists(copy.folder + "/share/notes.txt"));
    EXPECT_FALSE(QFileInfo::exists(copy.folder + "/" + Install::marqueurAutonome));
}

TEST(UpdateInstall, RemovesOnlyTheTemporaryFoldersAnInterruptedUpdateOfThisFolderLeft) {
    InstalledCopy copy;
    const QString beside = copy.temp.path();
    // Builds a complete earlier copy, build 4, with a manifest that matches it.
    const auto oldCopy = [&](const QString& folder) {
        write(folder + "/bin/tirelo", "ancien programme", 0755);
        write(folder + "/share/notes.txt", "anciennes notes");
        writeManifest(folder, "1.0", "4");
    };
    // Removed: unpacking when it stopped; an old copy after the swap, whole or partly deleted; empty.
    write(beside + "/.Tirelo-aB3dE6/" + Install::etiquetteDeDepliage, "");
    // Half written and without a manifest: the label in the folder is enough to recognise it.
    write(beside + "/.Tirelo-aB3dE6/bin/tirelo", "a moitié", 0755);
    oldCopy(beside + "/.Tirelo-old001");
    oldCopy(beside + "/.Tirelo-old002");
    // A listed file may be missing here, unlike in a live installation, because a deletion can
    // stop halfway.
    QFile::remove(beside + "/.Tirelo-old002/share/notes.txt");
    // Contains no file at all, just an empty bin, so removing it loses nothing.
    QDir().mkpath(beside + "/.Tirelo-vide00/bin");
    // Kept: not recognisably left by an update of this folder.
    write(beside + "/.Tirelo-autre0/notes-personnelles.txt", "à garder");
    oldCopy(beside + "/.Tirelo-plus00");
    // The manifest does not list this file, so the whole folder is kept, including the old program
    // around it.
    write(beside + "/.Tirelo-plus00/share/Tirelo/tirelo.sqlite", "à garder");
    write(beside + "/.Autre-aB3dE6/" + Install::etiquetteDeDepliage, "");
    // The suffix "court" has five characters where the others have six, so the name does not match
    // despite the label. The folder before it has the label too but belongs to another name.
    write(beside + "/.Tirelo-court/" + Install::etiquetteDeDepliage, "");

    // Counts aB3dE6, old001, old002 and vide00.
    EXPECT_EQ(Install::nettoyerLesRestes(copy.folder), 4);
    EXPECT_EQ(entriesIn(beside),
              QStringList({".Autre-aB3dE6", ".Tirelo-autre0", ".Tirelo-court", ".Tirelo-plus00", "Tirelo"}));
    EXPECT_EQ(read(beside + "/.Tirelo-plus00/share/Tirelo/tirelo.sqlite"), "à garder");
    EXPECT_TRUE(copy.installation()) << "the installation itself is untouched";
}

TEST(UpdateInstall, SavesUnderASafeNameWithoutReplacingAFile) {
    QTemporaryDir downloads;
    const auto first = Install::enregistrer("un", downloads.path(), "Tirelo-1.3.tar.gz");
    // The second save under one name gets " (2)" before the whole ".tar.gz", so the file keeps its
    // type.
    const auto second = Install::enregistrer("deux", downloads.path(), "Tirelo-1.3.tar.gz");
    // The leading dot is dropped, so a name from outside cannot create a hidden configuration
    // file.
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
