/*
 * Builds what the password analysis and the history views show, and carries out the changes asked
 * from them. The readers run on the caller's thread: they fetch an entry through
 * `entries::loadedEntry`, pick a version by its index or the current fields, and mask a password
 * unless the session holds it as revealed. The overview makes the same rows on a worker, as cards
 * without passwords, from entries it decodes and wipes itself. It comes back through a callback
 * that first checks that the session has not moved. Restoring from the trash is also a long work,
 * and each such work starts only when no other runs.
 */
#include "Tirelo/session/VaultSessionAnalysis.h"

#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <memory>
#include <unordered_set>

#include "Tirelo/session/BackgroundWork.h"
#include "Tirelo/session/KeyWork.h"
#include "Tirelo/session/OffThread.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionEntries.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionWork.h"
#include "TireloCore/text/Text.h"
#include "TireloCore/vault/EntryCache.h"
#include "TireloCore/vault/Vault.h"

namespace tirelo {

namespace {

// An absent field reads as an empty string, so the callers below treat "not there" and "there but
// empty" alike.
std::string champ(const EntryFields& fields, EntryField field) {
    const auto found = fields.find(field);
    return found == fields.end() ? std::string() : found->second;
}

// The test is made on signed numbers, before the callers cast `rang` to `size_t`: a negative index
// would otherwise become a huge one.
bool dansLHistoire(const Entry& fiche, std::int64_t rang) {
    return rang >= 0 && rang < static_cast<std::int64_t>(fiche.versions.size());
}

// Whether a version follows `rang` (rang + 1 lies in the history).
bool aUneSuivante(const Entry& fiche, std::int64_t rang) {
    // -1 is accepted since the version after it is 0, the oldest. With three versions, -1, 0 and 1
    // have a successor; 2 does not, as the current fields follow it.
    return rang >= -1 && rang < static_cast<std::int64_t>(fiche.versions.size()) - 1;
}

// The family's name and the entry's title, the empty ones left out, joined by " › ".
std::string cheminDeLaFiche(std::optional<std::string> famille, const Entry& fiche) {
    std::vector<std::string> parts;
    if (famille && !famille->empty()) parts.push_back(std::move(*famille));
    if (std::string titre = fiche.title(); !titre.empty()) parts.push_back(std::move(titre));
    std::string chemin;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) chemin += messages::cheminSeparator;
        chemin += parts[i];
    }
    return chemin;
}

// Keys are normalised to NFC, so an "é" typed as one code point and one typed as "e" plus an
// accent count as the same password. `partageAvec` must look up with the same form, and entries
// without a password add nothing.
void compter(analysis::PasswordCounts& comptes, const std::vector<Entry>& fiches) {
    comptes.reserve(fiches.size());
    for (const Entry& fiche : fiches) {
        if (fiche.has(EntryField::password)) ++comptes[text::nfc(fiche.value(EntryField::password))];
    }
}

// The entry counts itself in `comptes`, hence the minus one: a password held by three entries
// gives 2 for each. A password missing from the counts is taken as held once, which gives 0, and
// the result is kept from going negative.
std::int64_t partageAvec(const Entry& fiche, const analysis::PasswordCounts& comptes) {
    const auto compte = comptes.find(text::nfc(fiche.value(EntryField::password)));
    return std::max<std::int64_t>((compte == comptes.end() ? 1 : compte->second) - 1, 0);
}

// A version is listed when its password field is present and not empty (untrimmed).
bool versionAvecMotDePasse(const EntryVersion& version) {
    const auto password = version.fields.find(EntryField::password);
    return password != version.fields.end() && !password->second.empty();
}

// Latest change first; equal dates keep the list order.
template <class Row>
void trierParChangement(std::vector<Row>& rows) {
    // The comparison must stay strict: with `>=`, equal dates would each come before the other,
    // which breaks the ordering `std::stable_sort` requires.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.changeLe > b.changeLe; });
}

// Whether the session shows an open vault. The vault's key is looked at only while no job runs,
// since a reset's worker changes it; meanwhile the session's own state, kept on this thread, tells.
bool ouverte(const VaultSession& session) {
    if (session.travail()) return session.isUnlocked();
    const std::shared_ptr<Vault>& open = session.vault();
    return open && open->isUnlocked();
}

// Below this many cards, freeing them takes less than a frame.
constexpr std::size_t freedHere = 4096;

// A reveal is keyed by entry, state and value together, with no index for the current fields.
// Revealing version 2 thus leaves the same password masked in version 3, and a value that has
// since changed is masked again.
bool estRevele(const VaultSession& session, const Uuid& ficheID, std::optional<std::int64_t> index,
               const std::string& value) {
    return session.revealedValues().contains(RevealedValue{ficheID, index, value});
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const AnalyseDUnMotDePasse& row) {
    return out << "AnalyseDUnMotDePasse(chemin: " << row.chemin << ", saisiLe: " << row.saisiLe.description()
               << ", versions: " << row.versions.size() << ")";
}

void PrintTo(const AnalyseDUnMotDePasse& row, std::ostream* out) {
    *out << "AnalyseDUnMotDePasse(chemin: " << row.chemin << ", saisiLe: " << row.saisiLe.description()
         << ", changeLe: " << row.changeLe.description() << ", partageAvec: " << row.partageAvec
         << ", versions: " << row.versions.size() << ")";
}

std::ostream& operator<<(std::ostream& out, const ChangementDUnChamp& change) {
    return out << "ChangementDUnChamp(champ: " << change.champ << ", ajoute: " << change.ajoute
               << ", retire: " << change.retire << ")";
}

void PrintTo(const ChangementDUnChamp& change, std::ostream* out) { *out << change; }

namespace analysis {

// --- Rows ------------------------------------------------------------------------------------

std::vector<AnalyseDUnMotDePasse> analyseDesMotsDePasse(const VaultSession& session) {
    if (!ouverte(session)) return {};
    const std::vector<Entry>& fiches = session.fiches();
    // The counts need a full pass over the list before the first row is made, since each row tells
    // how many other entries share its password.
    PasswordCounts comptes;
    compter(comptes, fiches);
    std::vector<AnalyseDUnMotDePasse> rows;
    rows.reserve(fiches.size());
    for (const Entry& fiche : fiches) {
        // The same test as in `compter`, so each entry given a row is also in the counts that
        // `partageAvec` takes one away from.
        if (fiche.has(EntryField::password)) rows.push_back(analyseDUneFiche(session, fiche, comptes));
    }
    trierParChangement(rows);
    return rows;
}

AnalyseDUnMotDePasse analyseDUneFiche(const VaultSession& session, const Entry& fiche,
                                      const PasswordCounts& comptes) {
    AnalyseDUnMotDePasse row;
    row.ficheID = fiche.id();
    row.saisiLe = fiche.createdAt;
    row.changeLe = fiche.updatedAt;
    row.chemin = cheminDeLaFiche(entries::nomDeFamille(session, fiche.familyID), fiche);
    row.partageAvec = partageAvec(fiche, comptes);
    // Walks from the newest version down; testing before the decrement lets the unsigned index
    // stop at 0 without wrapping. The stored index is the place in the whole history, not in the
    // row: with three versions of which the middle one has no password, the row lists 2, then 0.
    // The other readers expect that index.
    for (std::size_t i = fiche.versions.size(); i-- > 0;) {
        if (!versionAvecMotDePasse(fiche.versions[i])) continue;
        row.versions.push_back({static_cast<std::int64_t>(i), fiche.versions[i]});
    }
    return row;
}

// --- Texts of the states ---------------------------------------------------------------------

std::string texteDeVersion(const VaultSession& session, const EntryFields& champs, const Uuid& ficheID,
                           std::optional<std::int64_t> versionIndex) {
    std::vector<std::string> lines;
    const std::string subject = champ(champs, EntryField::subject);
    if (!text::isBlank(subject)) lines.push_back(text::trimmed(subject));
    for (EntryField field : {EntryField::url, EntryField::login, EntryField::password, EntryField::comment}) {
        const std::string value = champ(champs, field);
        // A blank field gets no line at all, so an absent password is not shown as a mask.
        if (text::isBlank(value)) continue;
        std::string line(field.label());
        line += " : ";
        // The lookup uses the value exactly as stored, untrimmed, and the index of the state being
        // shown.
        if (field == EntryField::password && !estRevele(session, ficheID, versionIndex, value)) {
            line += Entry::passwordMask;
        } else {
            line += value;
        }
        lines.push_back(std::move(line));
    }
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += lines[i];
    }
    return joined;
}

std::string texteDeLaVersion(const VaultSession& session, std::int64_t rang, const Uuid& ficheID) {
    // Gives `loadedEntry` a place for an entry that is not in the loaded list. The returned
    // pointer may lead into it, so it must stay in scope as long as `fiche` is used.
    std::optional<Entry> read;
    const Entry* fiche = entries::loadedEntry(session, ficheID, read);
    if (!fiche || !dansLHistoire(*fiche, rang)) return {};
    return texteDeVersion(session, fiche->versions[static_cast<std::size_t>(rang)].fields, ficheID, rang);
}

std::string texteApresLaVersion(const VaultSession& session, std::int64_t rang, const Uuid& ficheID) {
    std::optional<Entry> read;
    const Entry* fiche = entries::loadedEntry(session, ficheID, read);
    if (!fiche) return {};
    // With three versions, `rang` 1 shows version 2 and `rang` 2 shows the current fields. An
    // index beyond the history also ends at the current fields, where `texteDeLaVersion` gives an
    // empty text.
    const std::optional<std::int64_t> suivante = versionSuivante(session, rang, ficheID);
    // The index passed on is that of the state shown, not `rang`, since the password's reveal is
    // looked up under it.
    if (suivante)
        return texteDeVersion(session, fiche->versions[static_cast<std::size_t>(*suivante)].fields, ficheID,
                              suivante);
    return texteDeVersion(session, fiche->fields, ficheID, std::nullopt);
}

std::optional<std::int64_t> versionSuivante(const VaultSession& session, std::int64_t rang,
                                            const Uuid& ficheID) {
    std::optional<Entry> read;
    const Entry* fiche = entries::loadedEntry(session, ficheID, read);
    if (!fiche || !aUneSuivante(*fiche, rang)) return std::nullopt;
    return rang + 1;
}

// --- Changes ---------------------------------------------------------------------------------

std::vector<ChangementDUnChamp> changementsDeVersion(const VaultSession& session, std::int64_t rang,
                                                     const Uuid& ficheID) {
    std::optional<Entry> read;
    const Entry* fiche = entries::loadedEntry(session, ficheID, read);
    if (!fiche || !dansLHistoire(*fiche, rang)) return {};
    const std::size_t index = static_cast<std::size_t>(rang);
    // Both references point into `fiche`, so they hold only while the entry does; the changes made
    // from them own their texts.
    const EntryFields& avant = fiche->versions[index].fields;
    const EntryFields& apres =
        index + 1 < fiche->versions.size() ? fiche->versions[index + 1].fields : fiche->fields;
    std::vector<ChangementDUnChamp> changes;
    for (EntryField field : EntryField::allCases()) {
        if (std::optional<ChangementDUnChamp> change = changementDUnChamp(field, avant, apres))
            changes.push_back(std::move(*change));
    }
    return changes;
}

std::optional<ChangementDUnChamp> changementDUnChamp(EntryField field, const EntryFields& avant,
                                                     const EntryFields& apres) {
    const std::string a = champ(avant, field);
    const std::string b = champ(apres, field);
    // Compared by canonical form: a value that was only composed differently in Unicode is no
    // change.
    if (text::canonicallyEqual(a, b)) return std::nullopt;
    // The flags come from the real values, since a mask could not tell an empty password from a
    // filled one. From "" to "bob" is `ajoute`, from "bob" to "" is `retire`; both at once cannot
    // occur, as two empty values have returned above.
    return ChangementDUnChamp{field, EntryField::maskedIfSecret(field, a),
                              EntryField::maskedIfSecret(field, b), a.empty(), b.empty()};
}

// --- Values ----------------------------------------------------------------------------------

std::string valeurDeLaVersion(const VaultSession& session, EntryField field, std::int64_t rang,
                              const Uuid& ficheID) {
    std::optional<Entry> read;
    const Entry* fiche = entries::loadedEntry(session, ficheID, read);
    if (!fiche) return {};
    if (!dansLHistoire(*fiche, rang)) return fiche->value(field);
    return champ(fiche->versions[static_cast<std::size_t>(rang)].fields, field);
}

std::string valeurApresLaVersion(const VaultSession& session, EntryField field, std::int64_t rang,
                                 const Uuid& ficheID) {
    std::optional<Entry> read;
    const Entry* fiche = entries::loadedEntry(session, ficheID, read);
    if (!fiche) return {};
    if (aUneSuivante(*fiche, rang))
        return champ(fiche->versions[static_cast<std::size_t>(rang + 1)].fields, field);
    return fiche->value(field);
}

std::string avantDuChangement(const VaultSession& session, const ChangementDUnChamp& change,
                              std::int64_t rang, const Uuid& ficheID) {
    // Other fields already carry their clear text in the change; the password carries the mask and
    // has to be read again from the entry.
    if (change.champ != EntryField::password) return change.avant;
    std::optional<Entry> read;
    const Entry* fiche = entries::loadedEntry(session, ficheID, read);
    // When the version can no longer be read, the masked text stands.
    if (!fiche || !dansLHistoire(*fiche, rang)) return change.avant;
    std::string value = champ(fiche->versions[static_cast<std::size_t>(rang)].fields, EntryField::password);
    if (estRevele(session, ficheID, rang, value)) return value;
    return change.avant;
}

std::string apresDuChangement(const VaultSession& session, const ChangementDUnChamp& change,
                              std::int64_t rang, const Uuid& ficheID) {
    if (change.champ != EntryField::password) return change.apres;
    std::string value = valeurApresLaVersion(session, EntryField::password, rang, ficheID);
    // After the last version `versionSuivante` gives no index, which is the key of the current
    // fields. The value and the index must name the same state, or a revealed password would stay
    // masked.
    if (estRevele(session, ficheID, versionSuivante(session, rang, ficheID), value)) return value;
    return change.apres;
}

std::vector<Entry> fichesSupprimees(const VaultSession& session) {
    const std::shared_ptr<Vault> open = session.readableVault();
    if (!open) return {};
    try {
        return open->trashedEntries();
    } catch (...) {
        return {};
    }
}

// --- The sheet's overview ----------------------------------------------------------------------

Overview overviewOf(const std::vector<Entry>& live, const std::vector<Entry>& trashed,
                    const std::unordered_map<Uuid, std::string>& familyNames,
                    const std::function<void(std::size_t done, std::size_t total)>& checkpoint) {
    // Works on its arguments alone and never touches the session, so that it can run on a worker;
    // the steps mirror `analyseDesMotsDePasse` and must give the same rows.
    PasswordCounts comptes;
    compter(comptes, live);
    Overview overview;
    overview.cartes.reserve(live.size());
    for (std::size_t i = 0; i < live.size(); ++i) {
        // Called for every 256th entry, before the password test, so that entries without a card
        // count as progress too. With 600 entries the calls come at 0, 256 and 512, then once more
        // with 600 at the end.
        if (checkpoint && i % 256 == 0) checkpoint(i, live.size());
        const Entry& fiche = live[i];
        if (!fiche.has(EntryField::password)) continue;
        Card carte;
        carte.ficheID = fiche.id();
        carte.saisiLe = fiche.createdAt;
        carte.changeLe = fiche.updatedAt;
        // A family missing from the map leaves this empty, and the path is then the title alone.
        std::optional<std::string> famille;
        if (fiche.familyID) {
            if (const auto found = familyNames.find(*fiche.familyID); found != familyNames.end())
                famille = found->second;
        }
        carte.chemin = cheminDeLaFiche(std::move(famille), fiche);
        carte.partageAvec = partageAvec(fiche, comptes);
        for (std::size_t v = fiche.versions.size(); v-- > 0;) {
            if (!versionAvecMotDePasse(fiche.versions[v])) continue;
            // The index and its date are pushed together: `rangs` and `changements` must stay of
            // equal length and order.
            carte.rangs.push_back(static_cast<std::int64_t>(v));
            carte.changements.push_back(fiche.versions[v].changedAt);
        }
        overview.cartes.push_back(std::move(carte));
    }
    trierParChangement(overview.cartes);
    overview.corbeille.reserve(trashed.size());
    for (const Entry& fiche : trashed)
        overview.corbeille.push_back({fiche.id(), fiche.title(), fiche.deletedAt});
    // The closing call brings the progress to its total, also for an empty list, and is a last
    // chance to stop: if it throws, the overview is dropped.
    if (checkpoint) checkpoint(live.size(), live.size());
    return overview;
}

namespace {

// What the worker read and made; the decoded entries never leave it.
struct OverviewWork {
    Overview overview;
    // Stays false until the worker has gone through to its end, which lets the callback tell a
    // failed listing from a vault without passwords.
    bool listed = false;
};

// Failures weigh differently here: without the family names the paths keep only the titles,
// without the trash its list is empty, but without the live entries there is no overview. A stop
// is thrown through to the work's callback.
void overviewOnWorker(const Vault& open, OverviewWork& result, WorkProgress& avancement) {
    std::unordered_map<Uuid, std::string> familyNames;
    try {
        for (Family& family : open.families()) familyNames.try_emplace(family.id, std::move(family.name));
    } catch (...) {
        familyNames.clear();
    }
    avancement.check();
    std::vector<Entry> live;
    std::vector<Entry> trashed;
    // The decoded entries hold clear passwords, so both lists are wiped on each way out once they
    // are filled.
    const auto wipeAll = [&] {
        for (Entry& fiche : live) wipeTexts(fiche);
        for (Entry& fiche : trashed) wipeTexts(fiche);
    };
    try {
        live = open.entries();
    } catch (...) {
        // As the readers: a listing that fails shows nothing.
        return;
    }
    try {
        trashed = open.trashedEntries();
    } catch (...) {
        trashed.clear();
    }
    try {
        result.overview = overviewOf(live, trashed, familyNames, [&](std::size_t done, std::size_t total) {
            avancement.report(done, total);
        });
    } catch (...) {
        // A stop asked through the checkpoint arrives here as an exception. The wipe comes before
        // the rethrow, which the callback needs to recognise the stop.
        wipeAll();
        throw;
    }
    // The overview holds its own copies of the paths and titles, so wiping the entries leaves it
    // whole.
    wipeAll();
    result.listed = true;
}

}  // namespace

bool computeOverview(VaultSession& session, std::function<void(std::optional<Overview>)> ready) {
    // The running job first: the vault is not looked at while one holds it.
    if (session.travail()) return false;
    const std::shared_ptr<Vault> open = session.readableVault();
    if (!open) return false;
    // Taken before the work starts, so that a lock or another change of the session while it runs
    // is noticed at the end.
    const SessionMoment moment = SessionMoment::of(session);
    auto result = std::make_shared<OverviewWork>();
    // The callback needs the job, which exists only once `start` has returned; this shared cell is
    // filled then. It may still be empty when the callback reads it, hence the null test there.
    auto running = std::make_shared<QPointer<BackgroundWork>>();
    QPointer<VaultSession> weak(&session);
    const bool started = work::start(
        session, BackgroundWork::Kind::analysis, true,
        [open, result](WorkProgress& avancement) { overviewOnWorker(*open, *result, avancement); },
        [weak, moment, result, running, ready = std::move(ready)](std::exception_ptr failure) {
            Overview overview = std::exchange(result->overview, Overview());
            // A stop or a lock asked once the worker had already returned still wants nothing;
            // the lock runs just after this.
            const bool stopped = work::isCancelled(failure) ||
                                 (*running && ((*running)->cancelRequested() || (*running)->requestedLock()));
            // The order matters: `weak` is tested before it is dereferenced by `stillHolds`. With
            // the session gone, the cards are freed and `ready` is not called.
            if (!weak || !ready || stopped || !moment.stillHolds(*weak)) {
                releaseCards(std::move(overview.cartes));
                if (weak && ready) ready(std::nullopt);
                return;
            }
            // Neither a stop nor a moved session, but a real failure: the answer is an empty
            // overview, not `std::nullopt`, which is kept for a result nobody wants any more.
            if (failure || !result->listed) {
                releaseCards(std::move(overview.cartes));
                overview = Overview();
            }
            ready(std::move(overview));
        });
    if (started) *running = session.travail().get();
    return started;
}

void releaseCards(std::vector<Card> cartes) {
    // Fewer than 4096 cards are freed right here, when the by-value parameter goes out of scope.
    // From 4096 on they move into a shared pointer handed to the worker.
    if (cartes.size() < freedHere) return;
    freeOnWorker(std::make_shared<std::vector<Card>>(std::move(cartes)));
}

void stopOverview(VaultSession& session) {
    // The kind is checked first, so that closing the sheet never cancels another work, such as a
    // restore from the trash. This only asks: the worker ends at its next check.
    if (computingOverview(session)) session.travail()->cancel();
}

bool computingOverview(const VaultSession& session) {
    const std::shared_ptr<BackgroundWork>& running = session.travail();
    // A job may still be held by the session after it has finished; it no longer counts as
    // computing.
    return running && running->kind() == BackgroundWork::Kind::analysis && !running->isFinished();
}

// --- Changers --------------------------------------------------------------------------------

void restaurerLaVersion(VaultSession& session, const Uuid& ficheID, std::int64_t rang,
                        std::optional<Date> at) {
    // One entry written: the lists change by it alone.
    entries::ecrireLaFiche(session, ficheID, at,
                           [&](Vault& vault, Date now) { vault.restoreVersion(ficheID, rang, now); });
}

void faireRevenirLaFiche(VaultSession& session, const Uuid& ficheID, std::optional<Date> at,
                         std::function<void(bool)> fin) {
    // Holds `fin` by reference, so it serves only for answers given before this function returns.
    // The work's callback outlives the call and keeps its own copy.
    const auto answer = [&fin](bool back) {
        if (fin) fin(back);
    };
    const std::shared_ptr<Vault> open = session.openVaultOrSayLocked();
    if (!open) return answer(false);
    // Read here, on the calling thread, so the worker gets a fixed date and does not touch the
    // session's clock.
    const Date now = at.value_or(session.clock().now());
    auto relisting = std::make_shared<VaultSession::Relisting>();
    QPointer<VaultSession> weak(&session);
    // One record written, then every entry decoded again and made ready for the list: here
    // rather than on the main thread, which only takes the new list.
    const bool started = work::start(
        session, BackgroundWork::Kind::trashRestore, false,
        [open, ficheID, now, relisting, before = &session.entryCache()](WorkProgress&) {
            open->restoreEntry(ficheID, now);
            std::vector<Entry> none;
            relisting->make(*open, none, *before);
        },
        [weak, relisting, fin](std::exception_ptr failure) {
            // With the session gone there are no lists to refresh, and `fin` is not called.
            if (!weak) return;
            VaultSession& s = *weak;
            if (failure) {
                s.setErrorMessage(messages::message(failure));
                if (fin) fin(false);
                return;
            }
            // The new list is in place before `fin(true)`, so the caller finds the entry back in
            // it.
            relisting->handTo(s);
            if (fin) fin(true);
        });
    // The work's callback has the answer to give once it has started; only a refused start is
    // answered here.
    if (!started) answer(false);
}

void openSheet(VaultSession& session) { session.setIsAnalyseOpen(true); }

void closeSheet(VaultSession& session) {
    stopOverview(session);
    session.setIsAnalyseOpen(false);
}

}  // namespace analysis
}  // namespace tirelo
