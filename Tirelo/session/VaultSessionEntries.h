#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Tirelo/session/SessionValues.h"
#include "TireloCore/base/Date.h"
#include "TireloCore/base/Uuid.h"
#include "TireloCore/model/Entry.h"

namespace tirelo {

class Vault;
class VaultSession;

// The entries list, its cards, and filing and deleting entries.
namespace entries {

// The one reader of a single entry: the entry as the vault would answer it, or none (locked, no
// such entry). A live entry comes from the loaded list, which every change refreshes; any other
// identifier (in the trash, created after the last reload) is read from the store into `read`,
// unless a long work holds the store.
const Entry* loadedEntry(const VaultSession& session, const Uuid& ficheID, std::optional<Entry>& read);

// The identifiers of the entries the column shows: those of the chosen family that match the
// trimmed filter text, sorted by title in the chosen direction; equal titles keep the stored
// order. `session.fiche(id)` gives each entry.
std::vector<Uuid> fichesAffichees(const VaultSession& session);
// The same entries themselves, in the same order; they stand until `fiches` changes.
std::vector<const Entry*> fichesAfficheesEnListe(const VaultSession& session);
// Whether the column shows the entry at that position of `fiches` (its family and the filter).
bool isShown(const VaultSession& session, std::size_t position);
// Whether the column shows the entry at position `a` of `fiches` before the one at `b`.
bool shownBefore(const VaultSession& session, std::size_t a, std::size_t b);
// The number of entries in a family choice, whatever the filter text.
std::int64_t nombreDeFiches(const VaultSession& session, const ChoixDeFamille& choix);
bool toutesLesFamillesChoisies(const VaultSession& session);
// What a card shows for a field: the password masked unless revealed.
std::string valeurAffichee(const VaultSession& session, EntryField field, const Entry& fiche);
// True when the card lists the filled fields plainly: no URL, login nor password, or no such
// entry.
bool ficheSansIdentifiants(const VaultSession& session, const Uuid& ficheID);
std::optional<std::string> nomDeFamille(const VaultSession& session, const std::optional<Uuid>& familyID);
// Unfolds every card the column shows, keeping the ones already unfolded; one notification.
void deplierToutesLesFiches(VaultSession& session);
// Empties the filter text, then reloads the entries. The column reloads them on every change of
// the filter text, whoever made it, so a filter that was not empty is reloaded twice.
void clearQuery(VaultSession& session);
// The confirmation shown before moving an entry to the trash.
std::string avertissementDeSuppression(const VaultSession& session, const Uuid& ficheID);

// Whether a write refused with `failure` found its entry no longer in the store (another program
// deleted it): the lists must then drop it.
bool ficheDisparue(const std::exception_ptr& failure);
// One write to the entry `ficheID` at `at` (now by default), then the lists change by it; a
// failure becomes the message, and an entry found gone from the store goes from the lists. False
// when nothing was written.
bool ecrireLaFiche(VaultSession& session, const Uuid& ficheID, std::optional<Date> at,
                   const std::function<void(Vault&, Date)>& change);

// Files the entry into a family; none takes it out of any.
void rangerLaFiche(VaultSession& session, const Uuid& ficheID, const std::optional<Uuid>& familyID,
                   std::optional<Date> at = std::nullopt);
// Moves the entry to the trash and closes its editor when it is open.
void supprimerLaFiche(VaultSession& session, const Uuid& ficheID, std::optional<Date> at = std::nullopt);
// Unfolds a folded card, folds an unfolded one.
void basculerLeDepliage(VaultSession& session, const Uuid& ficheID);

}  // namespace entries
}  // namespace tirelo
