#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace tirelo {

namespace UpdateInstall {
// The marker the per-user install writes at the top of its folder: a regular file holding the
// manifest below.
inline constexpr const char* marqueurAutonome = ".tirelo-autonome";
// Present while an update unpacks into a temporary folder, so that a crash leaves it recognisable.
inline constexpr const char* etiquetteDeDepliage = ".tirelo-depliage";
}  // namespace UpdateInstall

// The list of exactly the files a self-contained copy of the program lays down, with the version
// and build number of that copy. The install step writes it as the marker file at the top of the
// folder; an update archive carries its own under the same name, inside the signed bytes. Text,
// one line each:
//   tirelo-manifeste 1
//   version 0.1.0
//   build 5
//   fichier 755 123456 bin/tirelo
// (mode in octal, size in bytes, path relative to the folder; paths last, so they may hold spaces).
struct InstallManifest {
    struct File {
        QString chemin;
        int mode = 0;
        qint64 taille = 0;
        bool operator==(const File&) const = default;
    };
    QString version;
    QString build;
    QList<File> fichiers;

    // Nothing when the text is not such a manifest: unknown lines, unsafe or repeated paths, a
    // path of more than 64 parts or 4,096 bytes, a path under another file, the marker or the
    // unpacking tag listed. Its cost grows with the text's length alone.
    static std::optional<InstallManifest> lire(const QByteArray& texte);

    // Whether `dossier` holds the listed files, each a regular file with its size and mode, the
    // folders that lead to them and the marker, and nothing else (no link is followed). Unless
    // `auComplet`, listed files may be missing.
    bool decrit(const QString& dossier, bool auComplet = true) const;

    // Removes from `dossier` the listed files, the marker and the folders they leave empty, and
    // nothing else. True when `dossier` itself is gone.
    bool supprimerDe(const QString& dossier) const;
};

}  // namespace tirelo
