#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "Tirelo/session/VaultSessionEntries.h"
#include "TireloCore/base/Date.h"
#include "TireloCore/base/Uuid.h"
#include "TireloCore/model/Entry.h"
#include "TireloCore/model/EntryField.h"

namespace tirelo {

class VaultSession;

// One earlier state of an entry that held a password, with its index in the entry's whole
// history (`rang`, 0 the oldest).
struct AnalysedVersion {
    std::int64_t rang = 0;
    EntryVersion version;
};

// One row of the password analysis: one live entry whose password is not blank.
struct AnalyseDUnMotDePasse {
    Uuid ficheID;
    std::string chemin;  // "Famille › Titre", or the title alone
    Date saisiLe;
    Date changeLe;
    std::int64_t partageAvec = 0;           // other live entries with exactly this password
    std::vector<AnalysedVersion> versions;  // newest first
};

// One field's change between a version and the state that followed it. For the password both
// texts are the mask; `ajoute` and `retire` are computed on the real values.
struct ChangementDUnChamp {
    EntryField champ = EntryField::subject;
    std::string avant;
    std::string apres;
    bool ajoute = false;
    bool retire = false;

    friend bool operator==(const ChangementDUnChamp&, const ChangementDUnChamp&) = default;
};

// Path, dates and counts only, never a password.
std::ostream& operator<<(std::ostream& out, const AnalyseDUnMotDePasse& row);
void PrintTo(const AnalyseDUnMotDePasse& row, std::ostream* out);
// The field and the two flags, never a value.
std::ostream& operator<<(std::ostream& out, const ChangementDUnChamp& change);
void PrintTo(const ChangementDUnChamp& change, std::ostream* out);

// The password analysis and the history of entries. The readers never touch the error message:
// no open vault, an entry that cannot be read or an index outside the history give an empty
// answer. A live entry is read from the list loaded by the last refresh (what the vault would
// answer); any other one from the vault.
namespace analysis {

// How many live entries hold each password, keyed by its canonical form.
using PasswordCounts = std::unordered_map<std::string, std::int64_t>;

// One row per live entry whose password is not blank, the latest change first; equal dates keep
// the list order.
std::vector<AnalyseDUnMotDePasse> analyseDesMotsDePasse(const VaultSession& session);
AnalyseDUnMotDePasse analyseDUneFiche(const VaultSession& session, const Entry& fiche,
                                      const PasswordCounts& comptes);

// The text of one state: the trimmed subject, then "Label : value" lines; the password masked
// unless (entry, index, password) is revealed. `versionIndex` none: the current fields.
std::string texteDeVersion(const VaultSession& session, const EntryFields& champs, const Uuid& ficheID,
                           std::optional<std::int64_t> versionIndex);
std::string texteDeLaVersion(const VaultSession& session, std::int64_t rang, const Uuid& ficheID);
// The state that followed the version: the next version, else the current fields.
std::string texteApresLaVersion(const VaultSession& session, std::int64_t rang, const Uuid& ficheID);
// rang + 1 when the entry has such a version; none after the last one.
std::optional<std::int64_t> versionSuivante(const VaultSession& session, std::int64_t rang,
                                            const Uuid& ficheID);

// From the version to the state that followed it, in field order, unchanged fields left out.
std::vector<ChangementDUnChamp> changementsDeVersion(const VaultSession& session, std::int64_t rang,
                                                     const Uuid& ficheID);
std::optional<ChangementDUnChamp> changementDUnChamp(EntryField champ, const EntryFields& avant,
                                                     const EntryFields& apres);

// Clear values, for the copy buttons. Outside the history: the current value.
std::string valeurDeLaVersion(const VaultSession& session, EntryField champ, std::int64_t rang,
                              const Uuid& ficheID);
std::string valeurApresLaVersion(const VaultSession& session, EntryField champ, std::int64_t rang,
                                 const Uuid& ficheID);
// What a change line shows: the password in clear only when revealed, else the change's text.
std::string avantDuChangement(const VaultSession& session, const ChangementDUnChamp& change,
                              std::int64_t rang, const Uuid& ficheID);
std::string apresDuChangement(const VaultSession& session, const ChangementDUnChamp& change,
                              std::int64_t rang, const Uuid& ficheID);

// The entries in the trash, latest deletion first; none when locked or unreadable.
std::vector<Entry> fichesSupprimees(const VaultSession& session);

// --- The sheet's overview, computed off the event loop ---------------------------------------

// What the sheet draws of one row: no value of the entry but its path.
struct Card {
    Uuid ficheID;
    std::string chemin;
    Date saisiLe;
    Date changeLe;
    std::int64_t partageAvec = 0;
    std::vector<std::int64_t> rangs;  // the versions with a password, newest first
    std::vector<Date> changements;    // their dates, in the same order
};
// One entry of the trash as the sheet lists it.
struct TrashedEntry {
    Uuid id;
    std::string titre;
    std::optional<Date> supprimeeLe;
};
// The rows of `analyseDesMotsDePasse` and the trash of `fichesSupprimees`, as the sheet draws
// them.
struct Overview {
    std::vector<Card> cartes;
    std::vector<TrashedEntry> corbeille;
};

// The overview of entries already read: `live` in list order, `trashed` as the vault lists
// them, `familyNames` by identifier. `checkpoint` is called between entries (it may throw to
// stop).
Overview overviewOf(const std::vector<Entry>& live, const std::vector<Entry>& trashed,
                    const std::unordered_map<Uuid, std::string>& familyNames,
                    const std::function<void(std::size_t done, std::size_t total)>& checkpoint = {});

// Reads the open vault and computes its overview as a long work (`work::`), which holds the vault
// until it ends, so that a vault of any size leaves the window free meanwhile. `ready` is called
// on the main thread once the work has ended: with the overview, or with nothing when the work
// was stopped or the session moved meanwhile (a lock, another stage or store), even once the
// worker had already returned. A listing that fails gives an empty overview, as the readers do.
// False, nothing said and nothing called, when the vault is locked or another work runs.
bool computeOverview(VaultSession& session, std::function<void(std::optional<Overview>)> ready);
// Frees the cards, on a worker when there are many: tens of thousands take longer than a frame.
void releaseCards(std::vector<Card> cartes);
// Stops the overview's work when it is the one running (the sheet closed); its `ready` then gets
// nothing.
void stopOverview(VaultSession& session);
// Whether the overview's work is the one running.
bool computingOverview(const VaultSession& session);

// Puts the version's fields back; the replaced ones join the history. Failures go to the message.
void restaurerLaVersion(VaultSession& session, const Uuid& ficheID, std::int64_t rang,
                        std::optional<Date> at = std::nullopt);
// Takes the entry out of the trash. Failures go to the message. A long work (`work::`): the
// record is written and the vault listed again on its worker, the lists refreshed here after;
// `fin` tells whether the entry came back (maybe before the call returns).
void faireRevenirLaFiche(VaultSession& session, const Uuid& ficheID, std::optional<Date> at = std::nullopt,
                         std::function<void(bool)> fin = {});

// Expands or folds one entry card: the entries list's own toggle.
using entries::basculerLeDepliage;

// The analysis sheet asked for, or put away; putting it away also stops its overview's work.
void openSheet(VaultSession& session);
void closeSheet(VaultSession& session);

}  // namespace analysis
}  // namespace tirelo
