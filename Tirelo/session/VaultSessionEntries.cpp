/*
 * Filters, orders and words the entries the column shows, and carries out the writes that touch a
 * single entry. The display side works on the session's loaded lists by position: an entry, its
 * search text and its title sort key share one index, and the title order is a list of such
 * indexes. The write side follows one path: the state before the write is taken, the change runs
 * on the open vault, and the lists are refreshed from that state. Failures end as the session's
 * message and do not leave these functions as exceptions when the change itself throws.
 */
#include "Tirelo/session/VaultSessionEntries.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionWork.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/text/SearchMatch.h"
#include "TireloCore/text/Text.h"

namespace tirelo {

namespace {

bool inChoice(const Entry& fiche, const ChoixDeFamille& choix) {
    switch (choix.kind()) {
        case ChoixDeFamille::Kind::toutes: return true;
        case ChoixDeFamille::Kind::sansFamille: return !fiche.familyID;
        case ChoixDeFamille::Kind::famille: return fiche.familyID == choix.familyID();
    }
    // Reached only by a kind outside the three cases, which then hides the entry.
    return false;
}

// The column's test of the entry at `position`, for the filter text already trimmed.
bool passes(const VaultSession& session, std::size_t position, const std::string& wanted) {
    // The family test comes first and an empty filter ends the test, so a search text is looked up
    // only when there is something to find in it.
    return inChoice(session.fiches()[position], session.choixDeFamille()) &&
           (wanted.empty() || SearchMatch::matches(session.searchText(position), wanted));
}

}  // namespace

namespace entries {

// The result points either into the session's list or into the caller's `read`, so `read` must
// live as long as the pointer is used. It is filled only when the entry had to come from the
// store.
const Entry* loadedEntry(const VaultSession& session, const Uuid& ficheID, std::optional<Entry>& read) {
    // While a job runs its worker holds the vault, which is not looked at: the lists last loaded
    // answer, as long as the session is open.
    if (session.travail()) return session.vault() && session.isUnlocked() ? session.fiche(ficheID) : nullptr;
    const std::shared_ptr<Vault> open = session.readableVault();
    if (!open) return nullptr;
    if (const Entry* listed = session.fiche(ficheID)) return listed;
    try {
        read = open->entry(ficheID);
    } catch (...) {
        // Any failed read answers like a missing entry; callers cannot tell the two apart.
        return nullptr;
    }
    return &*read;
}

// --- The list and the cards ------------------------------------------------------------------

std::vector<const Entry*> fichesAfficheesEnListe(const VaultSession& session) {
    const std::string wanted = text::trimmed(session.query());
    const std::vector<Entry>& fiches = session.fiches();
    const std::vector<std::size_t>& order = session.titleOrder();
    // The entries tested in their stored order, which reads their texts one after the other;
    // then kept in title order.
    std::vector<char> kept(fiches.size(), 0);
    for (std::size_t i = 0; i < fiches.size(); ++i) kept[i] = passes(session, i, wanted);
    std::vector<const Entry*> shown;
    shown.reserve(fiches.size());
    const auto keep = [&](std::size_t i) {
        if (kept[i]) shown.push_back(&fiches[i]);
    };
    // The list in title order, walked once: no sort per keystroke. Descending is "orders after",
    // not the ascending list reversed: equal titles keep the stored order both ways.
    if (!session.triDescendant()) {
        for (std::size_t i : order) keep(i);
        return shown;
    }
    // Goes from the last title to the first, one run of equal titles at a time, and each run
    // forwards. With positions 2, 0, 3, 1 titled A, B, B, C, the runs give 1, then 0 and 3, then
    // 2; a plain reversal would give 3 before 0. `first` starts below `end`, so each turn shortens
    // what is left.
    for (std::size_t end = order.size(); end > 0;) {
        const std::string& key = session.titleSortKey(order[end - 1]);
        std::size_t first = end - 1;
        while (first > 0 && session.titleSortKey(order[first - 1]) == key) --first;
        for (std::size_t k = first; k < end; ++k) keep(order[k]);
        end = first;
    }
    return shown;
}

bool isShown(const VaultSession& session, std::size_t position) {
    return passes(session, position, text::trimmed(session.query()));
}

bool shownBefore(const VaultSession& session, std::size_t a, std::size_t b) {
    const std::string& keyA = session.titleSortKey(a);
    const std::string& keyB = session.titleSortKey(b);
    // The same tie rule in both directions as the list above: a change to one must be made to the
    // other, or an entry compared here would land elsewhere than in the full list. A position is
    // not before itself.
    if (keyA == keyB) return a < b;
    return session.triDescendant() ? keyB < keyA : keyA < keyB;
}

// Copies of the identifiers, which stay usable after a reload, unlike the entry pointers they are
// taken from.
std::vector<Uuid> fichesAffichees(const VaultSession& session) {
    const std::vector<const Entry*> shown = fichesAfficheesEnListe(session);
    std::vector<Uuid> ids;
    ids.reserve(shown.size());
    for (const Entry* fiche : shown) ids.push_back(fiche->id());
    return ids;
}

void deplierToutesLesFiches(VaultSession& session) {
    // Works on a copy, handed back once all the shown cards are added.
    std::unordered_set<Uuid> deplies = session.secretsDeplies();
    for (const Uuid& id : fichesAffichees(session)) deplies.insert(id);
    session.setSecretsDeplies(std::move(deplies));
}

void clearQuery(VaultSession& session) {
    session.setQuery(std::string());
    session.refreshOffTheMainThread();
}

std::int64_t nombreDeFiches(const VaultSession& session, const ChoixDeFamille& choix) {
    return session.entriesIn(choix);
}

bool toutesLesFamillesChoisies(const VaultSession& session) {
    return session.choixDeFamille().kind() == ChoixDeFamille::Kind::toutes;
}

std::string valeurAffichee(const VaultSession& session, EntryField field, const Entry& fiche) {
    const std::string value = fiche.value(field);
    if (field != EntryField::password) return value;
    // The lookup carries the current value as well as the entry, so a reveal recorded for an
    // earlier password does not unmask its replacement.
    if (session.revealedValues().contains(RevealedValue{fiche.id(), std::nullopt, value})) return value;
    return std::string(Entry::passwordMask);
}

bool ficheSansIdentifiants(const VaultSession& session, const Uuid& ficheID) {
    std::optional<Entry> read;
    const Entry* fiche = loadedEntry(session, ficheID, read);
    if (!fiche) return true;
    return !fiche->has(EntryField::url) && !fiche->has(EntryField::login) &&
           !fiche->has(EntryField::password);
}

std::optional<std::string> nomDeFamille(const VaultSession& session, const std::optional<Uuid>& familyID) {
    if (!familyID) return std::nullopt;
    for (const Family& family : session.families())
        if (family.id == *familyID) return family.name;
    // A family absent from the loaded list reads the same as no family at all.
    return std::nullopt;
}

std::string avertissementDeSuppression(const VaultSession& session, const Uuid& ficheID) {
    std::optional<Entry> read;
    const Entry* fiche = loadedEntry(session, ficheID, read);
    // Also the answer while locked or when the store could not be read, since `loadedEntry` gives
    // none for these too.
    if (!fiche) return std::string(messages::entryGone);
    return messages::trashWarning(fiche->title());
}

// --- Filing and deleting entries -------------------------------------------------------------

bool ficheDisparue(const std::exception_ptr& failure) {
    // Only this code counts as gone; other failures leave the lists as they are.
    return work::failedWith(failure, TireloError::Code::entryNotFound);
}

namespace {

// One write to the entry `ficheID`; a failure becomes the message, and an entry found gone from
// the store goes from the lists.
bool changerLaFiche(VaultSession& session, const VaultSession::BeforeWriting& before, const Uuid& ficheID,
                    std::optional<Date> at, const std::function<void(Vault&, Date)>& change) {
    const std::shared_ptr<Vault> open = session.openVaultOrSayLocked();
    if (!open) return false;
    try {
        change(*open, at.value_or(session.clock().now()));
    } catch (...) {
        // Kept in a variable because it is used twice: for the wording, then to decide whether the
        // entry must leave the lists.
        const std::exception_ptr failure = std::current_exception();
        session.setErrorMessage(messages::message(failure));
        if (ficheDisparue(failure)) session.refreshAfter(before, {ficheID});
        return false;
    }
    return true;
}

}  // namespace

bool ecrireLaFiche(VaultSession& session, const Uuid& ficheID, std::optional<Date> at,
                   const std::function<void(Vault&, Date)>& change) {
    // Taken ahead of the change: `refreshAfter` needs the state as it stood before this write, on
    // success and when the entry is found gone.
    const VaultSession::BeforeWriting before = session.beforeWriting();
    if (!changerLaFiche(session, before, ficheID, at, change)) return false;
    session.refreshAfter(before, {ficheID});
    return true;
}

void rangerLaFiche(VaultSession& session, const Uuid& ficheID, const std::optional<Uuid>& familyID,
                   std::optional<Date> at) {
    // Capturing by reference is sound here because the change runs before `ecrireLaFiche` returns.
    ecrireLaFiche(session, ficheID, at,
                  [&](Vault& vault, Date now) { vault.moveEntry(ficheID, familyID, now); });
}

void supprimerLaFiche(VaultSession& session, const Uuid& ficheID, std::optional<Date> at) {
    const VaultSession::BeforeWriting before = session.beforeWriting();
    // Calls the write step directly rather than `ecrireLaFiche`, so that the editor can be closed
    // between the write and the refresh. A refused deletion returns here with the draft untouched.
    if (!changerLaFiche(session, before, ficheID, at,
                        [&](Vault& vault, Date now) { vault.trashEntry(ficheID, now); }))
        return;
    if (session.brouillon() && session.brouillon()->ficheID() == ficheID) session.setBrouillon(nullptr);
    session.refreshAfter(before, {ficheID});
}

void basculerLeDepliage(VaultSession& session, const Uuid& ficheID) {
    std::unordered_set<Uuid> deplies = session.secretsDeplies();
    // `erase` returns how many identifiers it removed: 1 means the card was unfolded and is now
    // folded, 0 means it was folded and must be added.
    if (!deplies.erase(ficheID)) deplies.insert(ficheID);
    session.setSecretsDeplies(std::move(deplies));
}

}  // namespace entries
}  // namespace tirelo
