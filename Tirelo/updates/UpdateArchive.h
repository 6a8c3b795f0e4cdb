#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

namespace tirelo {

// One member of an update archive: a regular file or a folder, under a relative path of plain
// parts ("./" and "." parts dropped); a file's bytes lie at `debut` in the archive's tar.
struct ArchiveMember {
    QString chemin;
    bool dossier = false;
    int mode = 0;
    qsizetype debut = 0;
    qint64 taille = 0;
};

// A gzip-compressed ustar archive, read in memory. Only regular files and folders are accepted,
// under relative paths without ".." parts; links, devices, extended headers, a file given twice and
// an archive that unpacks to more than `tailleMax` bytes are refused.
struct UnpackedArchive {
    QByteArray tar;
    QList<ArchiveMember> membres;

    static std::optional<UnpackedArchive> lire(const QByteArray& archive, qint64 tailleMax);
    const ArchiveMember* membre(const QString& chemin) const;
    QByteArray contenu(const ArchiveMember& membre) const;
};

// Whether this machine can run `program`: an ELF executable of the running program's own class,
// byte order and machine (as /proc/self/exe gives them), whose program headers and loaded
// segments lie within its bytes. False when the running program's header cannot be read.
bool runsOnThisMachine(QByteArrayView program);

// Unpacks `archive` into the empty folder `destination`, never through a link nor over a file
// already there; each file gets its mode without group or other write. The files are on disk when
// it returns true; on false the folder may hold a part.
bool extraireArchive(const UnpackedArchive& archive, const QString& destination);
bool extraireArchive(const QByteArray& archive, const QString& destination, qint64 tailleMax);

}  // namespace tirelo
