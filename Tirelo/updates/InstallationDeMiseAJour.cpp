/*
 * Puts a downloaded update in place, either by replacing a self-contained program folder or by
 * saving the archive for the user. dossierAutonome decides whether the running copy can be
 * replaced and gives its real folder; remplacerLeDossier unpacks beside that folder, checks the
 * result and swaps the two by renaming. enregistrer only writes the bytes under a free name. Each
 * returns nothing on failure, and the archive's signature is not checked here.
 */
#include "Tirelo/updates/InstallationDeMiseAJour.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#include "Tirelo/updates/ArchiveDeMiseAJour.h"

namespace tirelo::InstallationDeMiseAJour {

namespace {

// An unpacked program is never larger than this.
constexpr qint64 tailleDepliee = qint64{1} << 30;

// lstat does not follow links, so a link to a folder fails the S_ISDIR test even if its target
// would pass.
bool ownedWritableFolder(const QByteArray& path) {
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           ::access(path.constData(), W_OK | X_OK) == 0;
}

bool regularFile(const QString& path, bool executable) {
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    return ::lstat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           (!executable || (info.st_mode & S_IXUSR) != 0);
}

}  // namespace

std::optional<QString> dossierAutonome(const QString& dossierDuProgramme) {
    if (dossierDuProgramme.isEmpty()) return std::nullopt;
    const QFileInfo bin(dossierDuProgramme);
    if (bin.fileName() != QLatin1String("bin")) return std::nullopt;
    // For a program in /opt/x/bin this gives /opt/x with links resolved, so that the later swap
    // renames the real folder and not a link to it. The result is empty when the path does not
    // exist.
    const QString folder = QFileInfo(bin.absolutePath()).canonicalFilePath();
    if (folder.isEmpty() || folder == QLatin1String("/")) return std::nullopt;
    if (!regularFile(folder + QLatin1Char('/') + QLatin1String(marqueurAutonome), false)) return std::nullopt;
    const QString parent = QFileInfo(folder).absolutePath();
    // The parent must be writable as well, because the swap creates and renames entries there.
    if (!ownedWritableFolder(QFile::encodeName(folder)) ||
        ::access(QFile::encodeName(parent).constData(), W_OK | X_OK) != 0)
        return std::nullopt;
    return folder;
}

std::optional<QString> remplacerLeDossier(const QByteArray& archive, const QString& dossier,
                                          const QString& nomDuProgramme) {
    const QFileInfo target(dossier);
    const QString parent = target.absolutePath();
    // The temporary folder sits in the same parent because a rename cannot cross file systems.
    // mkdtemp replaces the X's in place, so from then on pattern holds the real path, which the
    // renames below use.
    QByteArray pattern =
        QFile::encodeName(parent + QLatin1String("/.") + target.fileName() + QLatin1String("-XXXXXX"));
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    const QString fresh = QFile::decodeName(pattern);
    const auto discard = [&fresh] {
        QDir(fresh).removeRecursively();
        return std::nullopt;
    };
    if (!extraireArchive(archive, fresh, tailleDepliee)) return discard();
    // Refusing a slash keeps the name inside bin, and requiring an executable regular file there
    // rejects an archive that does not hold the program before the installed copy is touched.
    if (nomDuProgramme.isEmpty() || nomDuProgramme.contains(QLatin1Char('/')) ||
        !regularFile(fresh + QLatin1String("/bin/") + nomDuProgramme, true))
        return discard();
    // The new copy stays self-contained.
    QFile marker(fresh + QLatin1Char('/') + QLatin1String(marqueurAutonome));
    // An archive that brings its own marker keeps it; otherwise an empty one is created, without
    // which dossierAutonome would refuse the new copy at the next update.
    if (!marker.exists() && (!marker.open(QIODevice::WriteOnly) || !marker.flush())) return discard();
    marker.close();
    ::chmod(pattern.constData(), 0755);

    const QByteArray old = QFile::encodeName(target.absoluteFilePath());
    // One exchange: at every moment the folder's name holds a whole copy, old or new.
    if (::renameat2(AT_FDCWD, pattern.constData(), AT_FDCWD, old.constData(), RENAME_EXCHANGE) != 0) {
        // These two errors mean that the kernel or the file system lacks the exchange. Any other
        // error gives up, with the installed copy still in place.
        if (errno != EINVAL && errno != ENOSYS) return discard();
        // Without exchange support: move the old copy aside, then the new one in, undoing on failure.
        QByteArray aside = QFile::encodeName(parent + QLatin1String("/.") + target.fileName() +
                                             QLatin1String("-ancien-XXXXXX"));
        // mkdtemp finds an unused name, and removing the empty folder at once frees that name for
        // the old copy.
        if (!::mkdtemp(aside.data()) || ::rmdir(aside.constData()) != 0) return discard();
        if (::rename(old.constData(), aside.constData()) != 0) return discard();
        // Between the two renames nothing stands under the program's folder name, so a failure
        // here moves the old copy back first.
        if (::rename(pattern.constData(), old.constData()) != 0) {
            ::rename(aside.constData(), old.constData());
            return discard();
        }
        // The new copy is already in place, so a failed cleanup does not change the result.
        QDir(QFile::decodeName(aside)).removeRecursively();
        return target.absoluteFilePath() + QLatin1String("/bin/") + nomDuProgramme;
    }
    // The old copy now lies under the temporary name.
    QDir(fresh).removeRecursively();
    return target.absoluteFilePath() + QLatin1String("/bin/") + nomDuProgramme;
}

std::optional<QString> enregistrer(const QByteArray& contenu, const QString& dossier,
                                   const QString& nomPropose) {
    // Only the part after the last slash is kept, so the proposed name cannot lead out of the
    // folder: "../a.tar.gz" becomes "a.tar.gz".
    QString name = nomPropose.section(QLatin1Char('/'), -1);
    name.remove(QChar(0));
    if (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("Tirelo");
    if (!QDir().mkpath(dossier)) return std::nullopt;
    const QDir folder(dossier);
    // "Tirelo-1.3.tar.gz" becomes "Tirelo-1.3 (2).tar.gz".
    QString suffix;
    if (name.endsWith(QLatin1String(".tar.gz")))
        suffix = QStringLiteral(".tar.gz");
    else if (!QFileInfo(name).suffix().isEmpty())
        suffix = QLatin1Char('.') + QFileInfo(name).suffix();
    // A name that is nothing but its suffix, such as ".tar.gz", is treated as all base, so that
    // the number goes after it.
    if (suffix.size() == name.size()) suffix.clear();
    const QString base = name.chopped(suffix.size());
    for (int n = 1; n < 1000; ++n) {
        const QString candidate =
            folder.filePath(n == 1 ? name : base + QStringLiteral(" (%1)").arg(n) + suffix);
        // exists() follows links and is false for a dangling one, so links are tested separately
        // and their names count as taken.
        if (QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink()) continue;
        // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves
        // no partial archive under the final name.
        QSaveFile file(candidate);
        if (!file.open(QIODevice::WriteOnly) || file.write(contenu) != contenu.size() || !file.commit())
            return std::nullopt;
        return candidate;
    }
    // The plain name and the numbers 2 to 999 are all taken.
    return std::nullopt;
}

}  // namespace tirelo::InstallationDeMiseAJour
