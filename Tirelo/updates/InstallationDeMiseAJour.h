#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tirelo {

// Where a verified update goes. A self-contained copy of the program lives in a folder of its own
// that holds `marqueurAutonome` and the program in "bin"; only such a folder, owned and writable
// by the user, is replaced. Anything else (a package-manager install, a build tree) is left alone.
namespace InstallationDeMiseAJour {

// The marker file the per-user install writes at the top of its folder.
inline constexpr const char* marqueurAutonome = ".tirelo-autonome";

// The self-contained folder holding the program whose executable lies in `dossierDuProgramme`,
// or nothing when it is not one the user may replace.
std::optional<QString> dossierAutonome(const QString& dossierDuProgramme);

// Unpacks `archive` beside `dossier`, checks that it holds "bin/<nomDuProgramme>", then swaps it
// with `dossier` in one rename and removes the old copy. Returns the new executable's path, or
// nothing with `dossier` unchanged.
std::optional<QString> remplacerLeDossier(const QByteArray& archive, const QString& dossier,
                                          const QString& nomDuProgramme);

// Writes `contenu` as a new file in `dossier` under the last part of `nomPropose` (made safe, never
// over an existing file). Returns its path, or nothing.
std::optional<QString> enregistrer(const QByteArray& contenu, const QString& dossier,
                                   const QString& nomPropose);

}  // namespace InstallationDeMiseAJour

}  // namespace tirelo
