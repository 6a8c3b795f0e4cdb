#pragma once

#include <memory>
#include <optional>
#include <string>

#include "TireloCore/base/Date.h"
#include "TireloCore/base/Uuid.h"

namespace tirelo {

class BrouillonDeFiche;
class VaultSession;

// The entry editor's draft. Operations that take a moment `at` use the clock's now when it is not
// given.
namespace drafts {

// Opens the editor on the listed entry of that identifier; an entry not listed or damaged is not
// opened. An entry whose save waits (below) opens on that save's values, still waiting.
void ouvrirLaFiche(VaultSession& session, const Uuid& ficheID);
// Opens the editor on a new, empty entry with no family; only while unlocked.
void nouvelleFiche(VaultSession& session);
// Saves the draft: a new entry is created in its family; an existing one is updated, then moved
// to its family. The editor closes, then the lists reload; on failure the draft stays open.
// While the program lists on its own, the save waits for that listing's end with the values the
// draft has now (BrouillonDeFiche::enregistrementEnAttente), and is made even if the editor is
// closed meanwhile: it closes its own draft only, and says that nothing was saved when it could not
// be made, also once locked.
void enregistrerLeBrouillon(VaultSession& session, std::optional<Date> at = std::nullopt);
// Makes sure the draft's entry exists so that files can be attached to it: its identifier, or
// nothing when there is no draft or the entry could not be created.
std::optional<Uuid> enregistrerAvantLesFichiersJoints(VaultSession& session,
                                                      std::optional<Date> at = std::nullopt);
// Closes the editor on `draft` (any open draft when none is named) without saving; its typed
// texts are overwritten.
void closeDraft(VaultSession& session, const std::shared_ptr<BrouillonDeFiche>& draft = nullptr);
// Files a request for the generator to compose the open draft's password.
void askForGeneratedPassword(VaultSession& session);
// Puts a generated password into the open draft's fields, unless its save waits.
void composerLeMotDePasse(VaultSession& session, std::string password);

}  // namespace drafts
}  // namespace tirelo
