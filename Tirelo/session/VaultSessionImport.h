#pragma once

namespace tirelo {

class VaultSession;

// The spreadsheet import's closing steps, as the main window needs them.
namespace imports {

// Closes the import assistant when one is open; otherwise does nothing.
// The assistant's model does not record sheet reports yet, so no end-of-import report is
// published here: that comes with the model.
void terminerLImportDeTableau(VaultSession& session);
// Drops the pending end-of-import report and moves its file to the trash; a failure says so in
// the message. Does nothing without a report.
void mettreLeFichierALaCorbeille(VaultSession& session);

}  // namespace imports
}  // namespace tirelo
