#include "Tirelo/updates/InstallManifest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArrayView>
#include <QFile>
#include <QUtf8StringView>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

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

// Whether a path of valid UTF-8 is relative and made of plain parts. Checked on its bytes: '/',
// '.', NUL and CR are never part of a longer character.
bool safePath(QByteArrayView path) {
    if (path.isEmpty() || path.size() > maxPathBytes || path.count('/') >= maxParts) return false;
    for (qsizetype start = 0; start <= path.size();) {
        qsizetype end = path.indexOf('/', start);
        if (end < 0) end = path.size();
        const QByteArrayView part = path.sliced(start, end - start);
        if (part.isEmpty() || part == "." || part == ".." || part.contains('\0') || part.contains('\r'))
            return false;
        start = end + 1;
    }
    return true;
}

QByteArrayView firstPart(QByteArrayView path) {
    const qsizetype end = path.indexOf('/');
    return path.sliced(0, end < 0 ? path.size() : end);
}

// Paths compared part by part: '/' before every other character, so that the paths under one
// folder follow one another, right after a file of the folder's own name if there is one.
int compareParts(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        const char16_t x = a[i] == u'/' ? 0 : a[i].unicode();
        const char16_t y = b[i] == u'/' ? 0 : b[i].unicode();
        return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The listed files in the order of their parts. A folder is the run of paths that share its
// path: it costs nothing of its own, and the run under any part of a path is found by halving.
struct Tree {
    const QList<InstallManifest::File>& fichiers;
    std::vector<qsizetype> order;

    // The paths under a folder: those of [lo, hi) in `order`, whose parts from `at` (in
    // characters) lie below it.
    struct Folder {
        qsizetype lo = 0;
        qsizetype hi = 0;
        qsizetype at = 0;
    };

    const QString& path(qsizetype i) const { return fichiers[order[static_cast<std::size_t>(i)]].chemin; }
    const InstallManifest::File& file(qsizetype i) const {
        return fichiers[order[static_cast<std::size_t>(i)]];
    }

    // The part of path `i` that starts at `at`.
    QStringView partAt(qsizetype i, qsizetype at) const {
        const QString& p = path(i);
        qsizetype end = p.indexOf(QLatin1Char('/'), at);
        if (end < 0) end = p.size();
        return QStringView(p).sliced(at, end - at);
    }

    // The first index of [lo, hi) whose part at `at` sorts after `name` (with `orEqual`) or not
    // before it (without); within a folder the parts are in order.
    qsizetype bound(qsizetype lo, qsizetype hi, qsizetype at, QStringView name, bool orEqual) const {
        for (qsizetype count = hi - lo; count > 0;) {
            const qsizetype half = count / 2;
            const int c = compareParts(partAt(lo + half, at), name);
            if (c < 0 || (orEqual && c == 0)) {
                lo += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        return lo;
    }

    // The paths of `folder` whose next part is `name`: empty when there is none.
    Folder under(const Folder& folder, QStringView name) const {
        const qsizetype lo = bound(folder.lo, folder.hi, folder.at, name, false);
        return {lo, bound(lo, folder.hi, folder.at, name, true), folder.at + name.size() + 1};
    }

    // Whether the paths of a run from `under` end with its part: a file rather than a folder.
    bool isFile(const Folder& run) const { return run.hi > run.lo && path(run.lo).size() == run.at - 1; }

    Folder top() const { return {0, static_cast<qsizetype>(order.size()), 0}; }

    // Nothing when a path is given twice or names both a file and a folder.
    static std::optional<Tree> of(const QList<InstallManifest::File>& fichiers) {
        Tree tree{fichiers, {}};
        tree.order.resize(static_cast<std::size_t>(fichiers.size()));
        for (std::size_t i = 0; i < tree.order.size(); ++i) tree.order[i] = static_cast<qsizetype>(i);
        std::sort(tree.order.begin(), tree.order.end(), [&](qsizetype a, qsizetype b) {
            return compareParts(fichiers[a].chemin, fichiers[b].chemin) < 0;
        });
        // A twin or a path under a file follows it at once.
        for (qsizetype i = 1; i < static_cast<qsizetype>(tree.order.size()); ++i) {
            const QString& before = tree.path(i - 1);
            const QString& path = tree.path(i);
            if (path == before ||
                (path.size() > before.size() && path.startsWith(before) && path[before.size()] == u'/'))
                return std::nullopt;
        }
        return tree;
    }
};

struct Walk {
    const Tree& tree;
    qsizetype found = 0;
    bool marker = false;

    // Takes `fd`, the open folder `at` of the tree.
    bool folder(int fd, const Tree::Folder& at) {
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
            const Tree::Folder listed = tree.under(at, decoded);
            if (at.at == 0 && decoded == QLatin1String(UpdateInstall::marqueurAutonome)) {
                ok = S_ISREG(info.st_mode);
                marker = ok;
            } else if (S_ISDIR(info.st_mode)) {
                if (listed.lo == listed.hi || tree.isFile(listed)) {
                    ok = false;
                    break;
                }
                const int child =
                    ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                ok = child >= 0 && folder(child, listed);
            } else if (S_ISREG(info.st_mode)) {
                ok = tree.isFile(listed) && tree.file(listed.lo).taille == info.st_size &&
                     tree.file(listed.lo).mode == static_cast<int>(info.st_mode & 07777);
                if (ok) ++found;
            } else {
                ok = false;  // links, devices, sockets: never part of the program
            }
        }
        ::closedir(dir);
        return ok;
    }
};

void removeEntry(int parent, QStringView name, bool folder) {
    const QByteArray native = QFile::encodeName(name.toString());
    struct stat info {};
    if (::fstatat(parent, native.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        (folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode)))
        ::unlinkat(parent, native.constData(), folder ? AT_REMOVEDIR : 0);
}

// Removes the listed files of the folder `at`, open as `fd`, and its listed folders once their
// own content is gone; one that still holds something is kept.
void removeListed(const Tree& tree, int fd, const Tree::Folder& at) {
    for (qsizetype i = at.lo; i < at.hi;) {
        const QStringView name = tree.partAt(i, at.at);
        const Tree::Folder run = tree.under({i, at.hi, at.at}, name);
        if (tree.isFile(run)) {
            removeEntry(fd, name, false);
        } else {
            const int sub = ::openat(fd, QFile::encodeName(name.toString()).constData(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                removeListed(tree, sub, run);
                ::close(sub);
                removeEntry(fd, name, true);
            }
        }
        i = std::max(run.hi, i + 1);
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
        const QByteArrayView path = QByteArrayView(line).sliced(start);
        if (!mode || !size || !safePath(path)) return std::nullopt;
        if (firstPart(path) == QByteArrayView(UpdateInstall::marqueurAutonome) ||
            firstPart(path) == QByteArrayView(UpdateInstall::etiquetteDeDepliage))
            return std::nullopt;
        manifeste.fichiers.append({QString::fromUtf8(path), static_cast<int>(*mode), *size});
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
    return walk.folder(root, tree->top()) && walk.marker && (!auComplet || walk.found == fichiers.size());
}

bool InstallManifest::supprimerDe(const QString& dossier) const {
    const QByteArray native = QFile::encodeName(dossier);
    const int root = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (root < 0) return false;
    if (const auto tree = Tree::of(fichiers)) removeListed(*tree, root, tree->top());
    removeEntry(root, QString::fromLatin1(UpdateInstall::marqueurAutonome), false);
    ::close(root);
    return ::rmdir(native.constData()) == 0;
}

}  // namespace tirelo
