#include "Tirelo/updates/InstallManifest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArrayView>
#include <QFile>
#include <QHash>
#include <QStringList>
#include <QUtf8StringView>
#include <cerrno>
#include <cstring>
#include <utility>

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

// Deeper or longer paths are refused: nothing the install lays down comes near, and the folders
// of a path are walked one part at a time.
constexpr qsizetype maxParts = 64;
constexpr qsizetype maxPathBytes = 4096;

// A relative path of plain parts, or nothing.
std::optional<QStringList> safeParts(QByteArrayView path) {
    if (path.isEmpty() || path.size() > maxPathBytes || path.count('/') >= maxParts) return std::nullopt;
    const QStringList parts = QString::fromUtf8(path).split(QLatin1Char('/'));
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") ||
            part.contains(QChar(0)) || part.contains(QLatin1Char('\r')))
            return std::nullopt;
    return parts;
}

using Key = std::pair<qsizetype, QString>;  // (folder, name)

// The listed files and the folders that hold them, each folder once as a name under its parent,
// so that a path costs its own length and never the sum of its prefixes.
struct Tree {
    struct Folder {
        QString name;
        QList<qsizetype> folders;
        QList<const InstallManifest::File*> files;
    };
    QList<Folder> folders{Folder{}};  // 0 is the top
    QHash<Key, qsizetype> folderAt;
    QHash<Key, const InstallManifest::File*> fileAt;

    // Nothing when a path is given twice or names both a file and a folder.
    static std::optional<Tree> of(const QList<InstallManifest::File>& fichiers) {
        Tree tree;
        for (const InstallManifest::File& f : fichiers) {
            const QStringList parts = f.chemin.split(QLatin1Char('/'));
            qsizetype at = 0;
            for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
                Key key{at, parts[i]};
                auto found = tree.folderAt.constFind(key);
                if (found == tree.folderAt.constEnd()) {
                    const qsizetype added = tree.folders.size();
                    tree.folders.append({parts[i], {}, {}});
                    tree.folders[at].folders.append(added);
                    found = tree.folderAt.insert(std::move(key), added);
                }
                at = *found;
            }
            Key key{at, parts.last()};
            if (tree.fileAt.contains(key)) return std::nullopt;
            tree.fileAt.insert(std::move(key), &f);
            tree.folders[at].files.append(&f);
        }
        for (auto it = tree.fileAt.cbegin(); it != tree.fileAt.cend(); ++it)
            if (tree.folderAt.contains(it.key())) return std::nullopt;
        return tree;
    }
};

struct Walk {
    const Tree& tree;
    qsizetype found = 0;
    bool marker = false;

    // Takes `fd`, the open folder `at` of the tree.
    bool folder(int fd, qsizetype at) {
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
            const Key key{at, QFile::decodeName(name)};
            if (at == 0 && key.second == QLatin1String(UpdateInstall::marqueurAutonome)) {
                ok = S_ISREG(info.st_mode);
                marker = ok;
            } else if (S_ISDIR(info.st_mode)) {
                const auto listed = tree.folderAt.constFind(key);
                if (listed == tree.folderAt.constEnd()) {
                    ok = false;
                    break;
                }
                const int child =
                    ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                ok = child >= 0 && folder(child, *listed);
            } else if (S_ISREG(info.st_mode)) {
                const auto listed = tree.fileAt.constFind(key);
                ok = listed != tree.fileAt.constEnd() && (*listed)->taille == info.st_size &&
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

void removeEntry(int parent, const QString& name, bool folder) {
    const QByteArray native = QFile::encodeName(name);
    struct stat info {};
    if (::fstatat(parent, native.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        (folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode)))
        ::unlinkat(parent, native.constData(), folder ? AT_REMOVEDIR : 0);
}

// Removes the listed files of the folder `at`, open as `fd`, then its listed folders once their
// own content is gone; one that still holds something is kept.
void removeListed(const Tree& tree, int fd, qsizetype at) {
    for (const InstallManifest::File* f : tree.folders[at].files)
        removeEntry(fd, f->chemin.section(QLatin1Char('/'), -1), false);
    for (qsizetype child : tree.folders[at].folders) {
        const QString& name = tree.folders[child].name;
        const int sub = ::openat(fd, QFile::encodeName(name).constData(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        removeListed(tree, sub, child);
        ::close(sub);
        removeEntry(fd, name, true);
    }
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
    for (qsizetype i = 3; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        // "fichier", the mode and the size, each followed by one space; the path is the rest.
        qsizetype start = 0;
        QByteArrayView fields[3];
        for (QByteArrayView& field : fields) {
            const qsizetype space = line.indexOf(' ', start);
            if (space < 0) return std::nullopt;
            field = QByteArrayView(line).sliced(start, space - start);
            start = space + 1;
        }
        if (fields[0] != "fichier") return std::nullopt;
        const auto mode = digits(fields[1].toByteArray(), 8, 0777);
        const auto size = digits(fields[2].toByteArray(), 10, qint64{1} << 40);
        const auto parts = safeParts(QByteArrayView(line).sliced(start));
        if (!mode || !size || !parts) return std::nullopt;
        if (parts->first() == QLatin1String(UpdateInstall::marqueurAutonome) ||
            parts->first() == QLatin1String(UpdateInstall::etiquetteDeDepliage))
            return std::nullopt;
        manifeste.fichiers.append({parts->join(QLatin1Char('/')), static_cast<int>(*mode), *size});
    }
    // No path twice, and no file that is also a folder of another.
    if (!Tree::of(manifeste.fichiers)) return std::nullopt;
    return manifeste;
}

bool InstallManifest::decrit(const QString& dossier, bool auComplet) const {
    const auto tree = Tree::of(fichiers);
    if (!tree) return false;
    const int root =
        ::open(QFile::encodeName(dossier).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (root < 0) return false;
    Walk walk{*tree};
    return walk.folder(root, 0) && walk.marker && (!auComplet || walk.found == fichiers.size());
}

bool InstallManifest::supprimerDe(const QString& dossier) const {
    const QByteArray native = QFile::encodeName(dossier);
    const int root = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (root < 0) return false;
    if (const auto tree = Tree::of(fichiers)) removeListed(*tree, root, 0);
    removeEntry(root, QString::fromLatin1(UpdateInstall::marqueurAutonome), false);
    ::close(root);
    return ::rmdir(native.constData()) == 0;
}

}  // namespace tirelo
