#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TireloCore/base/Date.h"
#include "TireloCore/readers/SpreadsheetSheet.h"

namespace tirelo {

class VaultSession;

// Bringing spreadsheets and 1Password files into the open vault: the import assistant's file,
// its sheet imports and its close, the move of the clear-text file to the trash, and the .1pif
// import.
namespace imports {

// The largest spreadsheet file read, in bytes.
inline constexpr std::uintmax_t tailleMaximaleDUnTableau = 67'108'864;
// The largest .1pif file read, in bytes: a larger one is refused on its size, unread.
inline constexpr std::uintmax_t tailleMaximaleDUnFichier1PIF = 67'108'864;

// Reads the file and opens the assistant on its sheets (replacing any open one); a failure goes
// to the message and leaves an open assistant alone.
void ouvrirUnTableau(VaultSession& session, const std::filesystem::path& adresse);
// The sheets of a spreadsheet file, the reader chosen by its first bytes. Throws
// SpreadsheetError (tooLarge past the limit, however the file grows while it is read) or
// std::system_error when the file cannot be read or is not a regular file.
std::vector<SpreadsheetSheet> lireLeTableau(const std::filesystem::path& adresse);
// Imports the assistant's current sheet, skipping rows already in the vault, and records its
// report; closes the assistant when no sheet is left. The rows are written on a worker, all in
// one commit (`work::`): `fin` then gets true once the report is recorded, false when the
// import was refused, failed or was stopped (nothing of the sheet kept then). False, `fin`
// already called, when it did not start.
bool importerLaFeuille(VaultSession& session, Date maintenant, std::function<void(bool)> fin = {});
// "3 secrets importés. 1 famille créée. ..." from the counts in this order.
std::string bilanDeLaFeuille(std::int64_t importes, std::int64_t dejaPresents, std::int64_t refuses,
                             std::int64_t famillesCreees, std::int64_t rangeesVides);
// Closes the assistant when one is open, and publishes the final report when a sheet was
// imported.
void terminerLImportDeTableau(VaultSession& session);
// Drops the pending end-of-import report and moves its file to the trash; a failure says so in
// the message. Does nothing without a report.
void mettreLeFichierALaCorbeille(VaultSession& session);

// Imports every entry of a .1pif file, without a family, on a worker and in one commit (the file
// read there too); `fin` gets the summary, or none when the file could not be read, is over the
// limit (refused on its size, unread) or the import failed (the reason is in the message) or
// was stopped (nothing kept). False, `fin` already called, when it did not start.
bool importerUnFichier1PIF(VaultSession& session, const std::filesystem::path& adresse, Date maintenant,
                           std::function<void(std::optional<std::string>)> fin);
std::string bilanDeLImport1PIF(std::int64_t importees, std::int64_t refusees,
                               const std::map<std::string, std::size_t>& typesIgnores,
                               std::int64_t aLaCorbeille, std::int64_t illisibles);

}  // namespace imports
}  // namespace tirelo
