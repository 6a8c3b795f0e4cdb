#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "Tirelo/updates/InstallManifest.h"
#include "Tirelo/updates/UpdateArchive.h"

namespace tirelo {

// Where a verified update goes. A self-contained copy of the program lives in a folder of its own
// whose marker is the manifest of exactly what the install laid down, with the program in "bin";
// only such a folder, holding nothing else, owned and writable by the user, and never one that is
// or holds the user's data, settings or home, is replaced. Anything else (a shared prefix such as
// ~/.local, a package-manager install, a build tree) is left alone.
namespace UpdateInstall {

struct SelfContainedInstall {
    QString dossier;
    InstallManifest manifeste;
};

// The folders an update may never replace nor hold: the home folder, the program's data, settings
// and rescue folders.
QStringList dossiersProtegesParDefaut();

// The self-contained installation holding the program whose executable lies in
// `dossierDuProgramme`, or nothing when it is not one the user may replace.
std::optional<SelfContainedInstall> dossierAutonome(const QString& dossierDuProgramme,
                                                    const QStringList& dossiersProteges);

// Swaps two folders in one step: 0, or the error number. The default is renameat2's exchange.
using Swap = std::function<int(const QByteArray& a, const QByteArray& b)>;
int echangeAtomique(const QByteArray& a, const QByteArray& b);

enum class Replacement { remplace, sansEchangeAtomique, impossible };
struct ReplacementResult {
    Replacement issue = Replacement::impossible;
    QString executable;  // when replaced
};

// Unpacks `archive`, described by `manifeste`, beside the installation, checks that it holds
// exactly what its manifest lists with "bin/<nomDuProgramme>" executable (and a program this
// machine runs), then swaps it with the
// installation's folder in one exchange and deletes what the old manifest lists. Without an
// exchange the file system offers, nothing is swapped: there would be a moment with no program.
// On any failure the installation is unchanged.
ReplacementResult remplacerLeDossier(const UnpackedArchive& archive, const InstallManifest& manifeste,
                                     const SelfContainedInstall& installation, const QString& nomDuProgramme,
                                     const Swap& echanger = echangeAtomique);

// Removes the temporary folders ".<name>-XXXXXX" an interrupted update of `dossier` left beside
// it: one still tagged as unpacking, or one that holds exactly what its own manifest lists.
// Anything else is left. Returns how many were removed.
int nettoyerLesRestes(const QString& dossier);

// Writes `contenu` as a new file in `dossier` under the last part of `nomPropose` (made safe, never
// over an existing file). Returns its path, or nothing.
std::optional<QString> enregistrer(const QByteArray& contenu, const QString& dossier,
                                   const QString& nomPropose);

}  // namespace UpdateInstall

}  // namespace tirelo
