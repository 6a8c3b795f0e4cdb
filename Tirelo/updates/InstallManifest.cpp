#include "Tirelo/updates/InstallManifest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QUtf8StringView>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tirelo {

namespace {

constexpr qsizetype tailleMax = qsizetype{16} << 20;

std::optional<QString> valueAfter(const QByteArray& line, const char* key) {
    const QByteArray prefix = QByteArray(key) + ' ';
    if (!line.startsWith(prefix)) return std::nullopt;
    const QByteArray value = line.mid(prefix.size());
    if (value.isEmpty() || value.contains(' ') || value.contains('\r')) return std::nullopt;
    return QString::fromUtf8(value);
}

std::optional<qint64> digits(const QByteArray& text, int base, qint64 max) {
    if (text.isEmpty() || text.size() > 20) return std::nullopt;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c >= '0' + base) return std::nullopt;
        value = value * base + (c - '0');
        if (value > max) return std::nullopt;
    }
    return value;
}

// A relative path of plain parts, or nothing.
std::optional<QStringList> safeParts(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") ||
            part.contains(QChar(0)) || part.contains(QLatin1Char('\r')))
            return std::nullopt;
    return parts;
}

QSet<QString> foldersOf(const QList<InstallManifest::File>& fichiers) {
    QSet<QString> folders;
    for (const auto& f : fichiers) {
        QStringList parts = f.chemin.split(QLatin1Char('/'));
        parts.removeLast();
        QString folder;
        for (const QString& part : parts) {
            folder = folder.isEmpty() ? part : folder + QLatin1Char('/') + part;
            folders.insert(folder);
        }
    }
    return folders;
}

struct Walk {
    const QHash<QString, const InstallManifest::File*>& files;
    const QSet<QString>& folders;
    qsizetype found = 0;
    bool marker = false;

    // Takes `fd`, an open folder at `relative`.
    bool folder(int fd, const QString& relative) {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return false;
        }
        bool ok = true;
        while (ok) {
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry) {
                ok = errno == 0;
                break;
            }
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            struct stat info {};
            if (::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                ok = false;
                break;
            }
            const QString decoded = QFile::decodeName(name);
            const QString path = relative.isEmpty() ? decoded : relative + QLatin1Char('/') + decoded;
            if (relative.isEmpty() && decoded == QLatin1String(UpdateInstall::marqueurAutonome)) {
                ok = S_ISREG(info.st_mode);
                marker = ok;
            } else if (S_ISDIR(info.st_mode)) {
                if (!folders.contains(path)) {
                    ok = false;
                    break;
                }
                const int child =
                    ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                ok = child >= 0 && folder(child, path);
            } else if (S_ISREG(info.st_mode)) {
                const auto listed = files.constFind(path);
                ok = listed != files.constEnd() && (*listed)->taille == info.st_size &&
                     (*listed)->mode == static_cast<int>(info.st_mode & 07777);
                if (ok) ++found;
            } else {
                ok = false;  // links, devices, sockets: never part of the program
            }
        }
        ::closedir(dir);
        return ok;
    }
};

// Opens the folder that holds `parts`' last part, beneath `root`, following no link.
int openParent(int root, const QStringList& parts) {
    int fd = ::dup(root);
    for (qsizetype i = 0; fd >= 0 && i + 1 < parts.size(); ++i) {
        const int next = ::openat(fd, QFile::encodeName(parts[i]).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

}  // namespace

std::optional<InstallManifest> InstallManifest::lire(const QByteArray& texte) {
    if (texte.size() > tailleMax || !QUtf8StringView(texte).isValidUtf8()) return std::nullopt;
    QList<QByteArray> lines = texte.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    if (lines.size() < 3 || lines[0] != "tirelo-manifeste 1") return std::nullopt;
    InstallManifest manifeste;
    const auto version = valueAfter(lines[1], "version");
    const auto build = valueAfter(lines[2], "build");
    if (!version || !build) return std::nullopt;
    manifeste.version = *version;
    manifeste.build = *build;
    QSet<QString> paths;
    for (qsizetype i = 3; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(' ');
        if (fields.size() < 4 || fields[0] != "fichier") return std::nullopt;
        const auto mode = digits(fields[1], 8, 0777);
        const auto size = digits(fields[2], 10, qint64{1} << 40);
        const qsizetype start = fields[0].size() + fields[1].size() + fields[2].size() + 3;
        const QString path = QString::fromUtf8(lines[i].mid(start));
        const auto parts = safeParts(path);
        if (!mode || !size || !parts || paths.contains(path)) return std::nullopt;
        if (parts->first() == QLatin1String(UpdateInstall::marqueurAutonome) ||
            parts->first() == QLatin1String(UpdateInstall::etiquetteDeDepliage))
            return std::nullopt;
        paths.insert(path);
        manifeste.fichiers.append({path, static_cast<int>(*mode), *size});
    }
    // No file may also be a folder of another.
    for (const QString& folder : foldersOf(manifeste.fichiers))
        if (paths.contains(folder)) return std::nullopt;
    return manifeste;
}

bool InstallManifest::decrit(const QString& dossier, bool auComplet) const {
    QHash<QString, const File*> files;
    for (const File& f : fichiers) files.insert(f.chemin, &f);
    const QSet<QString> folders = foldersOf(fichiers);
    const int root =
        ::open(QFile::encodeName(dossier).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (root < 0) return false;
    Walk walk{files, folders};
    return walk.folder(root, QString()) && walk.marker && (!auComplet || walk.found == fichiers.size());
}

bool InstallManifest::supprimerDe(const QString& dossier) const {
    const QByteArray native = QFile::encodeName(dossier);
    const int root = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (root < 0) return false;
    const auto removeBeneath = [root](const QString& path, bool folder) {
        const QStringList parts = path.split(QLatin1Char('/'));
        const int parent = openParent(root, parts);
        if (parent < 0) return;
        const QByteArray name = QFile::encodeName(parts.last());
        struct stat info {};
        if (::fstatat(parent, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            (folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode)))
            ::unlinkat(parent, name.constData(), folder ? AT_REMOVEDIR : 0);
        ::close(parent);
    };
    for (const File& f : fichiers) removeBeneath(f.chemin, false);
    removeBeneath(QString::fromLatin1(UpdateInstall::marqueurAutonome), false);
    // Deepest folders first; one that still holds something is kept.
    QStringList folders = foldersOf(fichiers).values();
    std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    for (const QString& folder : folders) removeBeneath(folder, true);
    ::close(root);
    return ::rmdir(native.constData()) == 0;
}

}  // namespace tirelo
