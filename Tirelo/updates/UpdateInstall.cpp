/*
 * Replaces a self-contained program folder with a newly unpacked copy, leaving on disk enough to
 * tell how far an interrupted run got. dossierAutonome decides whether a folder may be replaced
 * and returns it with its manifest, which remplacerLeDossier uses to check the old copy and later
 * delete it. The new copy is built under a temporary name beside the installation, then the two
 * names are exchanged. nettoyerLesRestes relies on the same names, tag and manifests to recognise
 * leftovers. Saving an update as a plain file, in enregistrer, is independent of that sequence.
 */
#include "Tirelo/updates/UpdateInstall.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>

#include "TireloCore/backup/SafetyCopy.h"

namespace tirelo::UpdateInstall {

namespace {

// lstat looks at the path itself, so a link to a folder is refused. Write and search rights are
// both needed to change entries in a folder.
bool ownedWritableFolder(const QByteArray& path) {
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           ::access(path.constData(), W_OK | X_OK) == 0;
}

// A link to a regular file does not count, and `executable` asks for the owner's execute bit.
bool regularFile(const QString& path, bool executable) {
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    return ::lstat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           (!executable || (info.st_mode & S_IXUSR) != 0);
}

// The path with every link resolved, also when its last parts do not exist yet.
QString resolved(const QString& path) {
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    // Climbs to the nearest existing ancestor and keeps the missing tail: with only "/home/a"
    // present, "/home/a/x/y" leaves "/x/y" in `rest`. The test for "/" ends the climb, since the
    // root is its own parent.
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/")) {
        rest = QLatin1Char('/') + QFileInfo(existing).fileName() + rest;
        existing = QFileInfo(existing).absolutePath();
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return QDir::cleanPath((canonical.isEmpty() ? existing : canonical) + rest);
}

// The added slash keeps "/opt/Tirelo2" from counting as lying inside "/opt/Tirelo".
bool isOrHolds(const QString& folder, const QString& other) {
    return other == folder || other.startsWith(folder + QLatin1Char('/'));
}

std::optional<InstallManifest> manifestIn(const QString& folder) {
    const QString marker = folder + QLatin1Char('/') + QLatin1String(marqueurAutonome);
    if (!regularFile(marker, false)) return std::nullopt;
    QFile file(marker);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Reads 16 MiB at most, so an oversized marker cannot fill the memory.
    return InstallManifest::lire(file.read(qint64{16} << 20));
}

// Whether `folder` holds nothing but folders, following no link.
bool onlyFolders(const QString& folder) {
    // Hidden and System make dot files, sockets and broken links show up; without them a folder
    // holding such entries would pass as empty and be deleted.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // isDir follows links, so a link to a folder needs the second test.
        if (!it.fileInfo().isDir() || it.fileInfo().isSymLink()) return false;
    }
    return true;
}

// The tag is an empty file whose presence marks a folder as still being unpacked. NewOnly makes
// the call fail if the name is already taken.
bool writeTag(const QString& folder) {
    QFile tag(folder + QLatin1Char('/') + QLatin1String(etiquetteDeDepliage));
    return tag.open(QIODevice::WriteOnly | QIODevice::NewOnly) && tag.flush();
}

}  // namespace

// Several entries may name the same folder; that does no harm, as dossierAutonome tests them one
// by one and skips empty ones.
QStringList dossiersProtegesParDefaut() {
    // The data and settings folders by the program's name, and the rescue folder (with its
    // fallback), named as the session names it.
    return {
        QDir::homePath(),
        QString::fromStdString(SafetyCopy::dataFolder().string()),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tirelo"),
        QDir::homePath() + QStringLiteral("/.local/share/Tirelo"),
        QDir::tempPath() + QStringLiteral("/Tirelo"),
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation),
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Tirelo"),
    };
}

std::optional<SelfContainedInstall> dossierAutonome(const QString& dossierDuProgramme,
                                                    const QStringList& dossiersProteges) {
    if (dossierDuProgramme.isEmpty()) return std::nullopt;
    const QFileInfo bin(dossierDuProgramme);
    if (bin.fileName() != QLatin1String("bin")) return std::nullopt;
    // "/home/a/Tirelo/bin" gives "/home/a/Tirelo", with links resolved so that later steps act on
    // the real folder. The result is empty when the folder does not exist.
    const QString folder = QFileInfo(bin.absolutePath()).canonicalFilePath();
    if (folder.isEmpty() || folder == QLatin1String("/")) return std::nullopt;
    // Each protected path is tested resolved and as written: a link inside the installation may
    // lead outside it, yet the link itself would go with the folder. An installation lying inside
    // a protected folder, such as the home, is still accepted.
    for (const QString& kept : dossiersProteges)
        if (!kept.isEmpty() && (isOrHolds(folder, resolved(kept)) ||
                                isOrHolds(folder, QDir::cleanPath(QFileInfo(kept).absoluteFilePath()))))
            return std::nullopt;
    // The parent must be writable too, because the temporary folder is created there and the
    // exchange changes its entries.
    const QString parent = QFileInfo(folder).absolutePath();
    if (!ownedWritableFolder(QFile::encodeName(folder)) ||
        ::access(QFile::encodeName(parent).constData(), W_OK | X_OK) != 0)
        return std::nullopt;
    auto manifeste = manifestIn(folder);
    // Nothing but what the install laid down: a shared prefix holds other programs' files.
    if (!manifeste || !manifeste->decrit(folder)) return std::nullopt;
    return SelfContainedInstall{folder, std::move(*manifeste)};
}

// Both paths must exist and lie on one file system; afterwards each name leads to what the other
// held.
int echangeAtomique(const QByteArray& a, const QByteArray& b) {
    return ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

ReplacementResult remplacerLeDossier(const UnpackedArchive& archive, const InstallManifest& manifeste,
                                     const SelfContainedInstall& installation, const QString& nomDuProgramme,
                                     const Swap& echanger) {
    const QFileInfo target(installation.dossier);
    // A slash in the name could make "bin/" plus the name lead out of "bin".
    if (nomDuProgramme.isEmpty() || nomDuProgramme.contains(QLatin1Char('/'))) return {};
    const QString program = QStringLiteral("bin/") + nomDuProgramme;
    const auto listed = std::find_if(manifeste.fichiers.begin(), manifeste.fichiers.end(),
                                     [&](const auto& f) { return f.chemin == program; });
    // 0100 is the owner's execute bit: a listed mode of 0755 passes, 0644 does not.
    if (listed == manifeste.fichiers.end() || (listed->mode & 0100) == 0) return {};
    // Never a program this machine cannot start in place of one it can.
    const ArchiveMember* member = archive.membre(program);
    if (!member || member->dossier ||
        !runsOnThisMachine(QByteArrayView(archive.tar).sliced(member->debut, member->taille)))
        return {};

    // "/opt/Tirelo" gives "/opt/.Tirelo-XXXXXX", a sibling, so that a rename can reach it. mkdtemp
    // writes the final letters into `pattern` itself, which is why the same buffer names the
    // folder from here on.
    QByteArray pattern = QFile::encodeName(target.absolutePath() + QLatin1String("/.") + target.fileName() +
                                           QLatin1String("-XXXXXX"));
    if (!::mkdtemp(pattern.data())) return {};
    const QString fresh = QFile::decodeName(pattern);
    // Only what this function wrote lies in `fresh` until the exchange.
    const auto discard = [&fresh](Replacement issue = Replacement::impossible) {
        QDir(fresh).removeRecursively();
        return ReplacementResult{issue, {}};
    };
    // The tag goes in before the first unpacked file, so a stop halfway can be recognised. It must
    // be out again before decrit, which accepts nothing the manifest does not list. mkdtemp
    // creates the folder with mode 0700, hence the chmod that follows.
    if (!writeTag(fresh) || !extraireArchive(archive, fresh) ||
        !QFile::remove(fresh + QLatin1Char('/') + QLatin1String(etiquetteDeDepliage)) ||
        !manifeste.decrit(fresh))
        return discard();
    ::chmod(pattern.constData(), 0755);

    // Checked again just before: nothing arrived in the folder while the copy unpacked.
    if (!installation.manifeste.decrit(installation.dossier)) return discard();
    const QByteArray old = QFile::encodeName(target.absoluteFilePath());
    // One exchange: at every moment the folder's name holds a whole copy, old or new.
    if (const int error = echanger(pattern, old); error != 0) {
        // These three errors mean the exchange itself is not offered, and are reported apart from,
        // say, EACCES. Either way `fresh` still names the new copy, so discarding it leaves the
        // installation alone.
        const bool unsupported = error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
        return discard(unsupported ? Replacement::sansEchangeAtomique : Replacement::impossible);
    }
    // The old copy now lies under the temporary name: only what its manifest lists goes.
    installation.manifeste.supprimerDe(fresh);
    // The outcome of the deletion does not matter here, as the new copy is already in place under
    // the old name. From the exchange on, `discard` must not be called: `fresh` now names the old
    // copy.
    return {Replacement::remplace, target.absoluteFilePath() + QLatin1Char('/') + program};
}

// Must not run while remplacerLeDossier works on the same folder, whose tagged copy would look
// like a leftover.
int nettoyerLesRestes(const QString& dossier) {
    const QFileInfo target(dossier);
    // For "/opt/Tirelo" the prefix is ".Tirelo-", 8 characters, so a candidate such as
    // ".Tirelo-a1B2c3" has exactly 14.
    const QString prefix = QLatin1Char('.') + target.fileName() + QLatin1Char('-');
    const QDir parent(target.absolutePath());
    int removed = 0;
    for (const QString& name :
         parent.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        // mkdtemp's six letters or digits.
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix)) continue;
        const QString suffix = name.mid(prefix.size());
        // isLetterOrNumber also accepts accented letters, hence the ASCII limit.
        if (!std::all_of(suffix.begin(), suffix.end(),
                         [](QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); }))
            continue;
        const QString folder = parent.filePath(name);
        const QByteArray native = QFile::encodeName(folder);
        struct stat info {};
        if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        bool gone = false;
        // The tag is tested first, since a half-unpacked folder may already contain a manifest
        // that does not match it yet.
        if (regularFile(folder + QLatin1Char('/') + QLatin1String(etiquetteDeDepliage), false)) {
            // Unpacking when it stopped: everything in it came from the archive.
            gone = QDir(folder).removeRecursively();
        } else if (const auto manifeste = manifestIn(folder); manifeste && manifeste->decrit(folder, false)) {
            // A whole copy, or an old one partly deleted.
            gone = manifeste->supprimerDe(folder);
        } else if (onlyFolders(folder)) {
            // Made and nothing written yet, or emptied but for its folders.
            gone = QDir(folder).removeRecursively();
        }
        // A folder that could not be removed whole is not counted.
        if (gone) ++removed;
    }
    return removed;
}

std::optional<QString> enregistrer(const QByteArray& contenu, const QString& dossier,
                                   const QString& nomPropose) {
    QString name = nomPropose.section(QLatin1Char('/'), -1);
    // A NUL would end the path early in system calls.
    name.remove(QChar(0));
    // One leading dot goes, so ".." becomes "." and then falls back to "Tirelo", as does the empty
    // name left by a trailing slash.
    if (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("Tirelo");
    if (!QDir().mkpath(dossier)) return std::nullopt;
    const QDir folder(dossier);
    // "Tirelo-1.3.tar.gz" becomes "Tirelo-1.3 (2).tar.gz".
    QString suffix;
    // QFileInfo's suffix would be just "gz", putting the number inside "tar.gz".
    if (name.endsWith(QLatin1String(".tar.gz")))
        suffix = QStringLiteral(".tar.gz");
    else if (!QFileInfo(name).suffix().isEmpty())
        suffix = QLatin1Char('.') + QFileInfo(name).suffix();
    // A name that is all suffix, such as ".tar.gz", is treated as having none, so that the base is
    // not empty.
    if (suffix.size() == name.size()) suffix.clear();
    const QString base = name.chopped(suffix.size());
    // Tries the plain name, then " (2)" to " (999)", and gives up after that.
    for (int n = 1; n < 1000; ++n) {
        const QString candidate =
            folder.filePath(n == 1 ? name : base + QStringLiteral(" (%1)").arg(n) + suffix);
        // exists follows links and reports a broken one as absent; isSymLink keeps that name from
        // being used.
        if (QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink()) continue;
        // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves
        // no partial file under the final name.
        QSaveFile file(candidate);
        if (!file.open(QIODevice::WriteOnly) || file.write(contenu) != contenu.size() || !file.commit())
            return std::nullopt;
        return candidate;
    }
    return std::nullopt;
}

}  // namespace tirelo::UpdateInstall
