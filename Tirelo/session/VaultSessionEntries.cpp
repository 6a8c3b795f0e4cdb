#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/VaultSession.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/text/SearchMatch.h"
#include "TireloCore/text/Text.h"

namespace tirelo {

namespace {

constexpr std::string_view goneEntry = "Cette fiche n'existe plus.";

bool inChoice(const Entry& fiche, const ChoixDeFamille& choix) {
    switch (choix.kind()) {
        case ChoixDeFamille::Kind::toutes: return true;
        case ChoixDeFamille::Kind::sansFamille: return !fiche.familyID;
        case ChoixDeFamille::Kind::famille: return fiche.familyID == choix.familyID();
    }
    return false;
}

// The entry as the vault would answer it, or none (no open vault, no such entry). The loaded
// list holds what the vault would answer for a live entry; only other identifiers (an entry in
// the trash, one created after the last reload) are read from the store, into `read`.
const Entry* loadedEntry(const VaultSession& session, const Uuid& ficheID, std::optional<Entry>& read) {
    const std::shared_ptr<Vault>& open = session.vault();
    if (!open || !open->isUnlocked()) return nullptr;
    const std::vector<Entry>& fiches = session.fiches();
    const auto listed = std::find_if(fiches.begin(), fiches.end(), [&](const Entry& f) { return f.id() == ficheID; });
    if (listed != fiches.end()) return &*listed;
    try {
        read = open->entry(ficheID);
    } catch (...) {
        return nullptr;
    }
    return &*read;
}

}  // namespace

// --- The list and the cards ------------------------------------------------------------------

std::vector<std::reference_wrapper<const Entry>> VaultSession::fichesAffichees() const {
    const ChoixDeFamille& choix = choixDeFamille();
    const std::string wanted = text::trimmed(query());
    struct Kept {
        const Entry* fiche;
        std::string key;  // the title's collation key: one collator pass per entry, not per comparison
    };
    std::vector<Kept> kept;
    kept.reserve(fiches().size());
    for (const Entry& fiche : fiches()) {
        if (!inChoice(fiche, choix)) continue;
        if (!wanted.empty() && !SearchMatch::matches(fiche.searchText(), wanted)) continue;
        kept.push_back({&fiche, text::localizedSortKey(fiche.title())});
    }
    // Descending is "orders after", not the ascending list reversed: equal titles keep the
    // stored order both ways.
    const bool descending = triDescendant();
    std::stable_sort(kept.begin(), kept.end(), [descending](const Kept& a, const Kept& b) {
        return descending ? b.key < a.key : a.key < b.key;
    });
    std::vector<std::reference_wrapper<const Entry>> shown;
    shown.reserve(kept.size());
    for (const Kept& k : kept) shown.push_back(std::cref(*k.fiche));
    return shown;
}

std::int64_t VaultSession::nombreDeFiches(const ChoixDeFamille& choix) const {
    return std::count_if(fiches().begin(), fiches().end(), [&](const Entry& fiche) { return inChoice(fiche, choix); });
}

bool VaultSession::toutesLesFamillesChoisies() const {
    return choixDeFamille().kind() == ChoixDeFamille::Kind::toutes;
}

std::string VaultSession::valeurAffichee(EntryField field, const Entry& fiche) const {
    const std::string value = fiche.value(field);
    if (field != EntryField::password) return value;
    if (revealedValues().contains(RevealedValue{fiche.id(), std::nullopt, value})) return value;
    return std::string(Entry::passwordMask);
}

bool VaultSession::ficheSansIdentifiants(const Uuid& ficheID) const {
    std::optional<Entry> read;
    const Entry* fiche = loadedEntry(*this, ficheID, read);
    if (!fiche) return true;
    return !fiche->has(EntryField::url) && !fiche->has(EntryField::login) && !fiche->has(EntryField::password);
}

std::optional<std::string> VaultSession::nomDeFamille(const std::optional<Uuid>& familyID) const {
    if (!familyID) return std::nullopt;
    for (const Family& family : families())
        if (family.id == *familyID) return family.name;
    return std::nullopt;
}

std::string VaultSession::avertissementDeSuppression(const Uuid& ficheID) const {
    std::optional<Entry> read;
    const Entry* fiche = loadedEntry(*this, ficheID, read);
    if (!fiche) return std::string(goneEntry);
    return "« " + fiche->title() + " » quitte la liste. Elle reste dans l'Historique, d'où elle peut revenir.";
}

// --- Filing and deleting entries -------------------------------------------------------------

void VaultSession::rangerLaFiche(const Uuid& ficheID, const std::optional<Uuid>& familyID, std::optional<Date> at) {
    const std::shared_ptr<Vault> open = openVaultOrSayLocked();
    if (!open) return;
    try {
        open->moveEntry(ficheID, familyID, at.value_or(clock().now()));
    } catch (...) {
        setErrorMessage(message(std::current_exception()));
        return;
    }
    refresh();
}

void VaultSession::supprimerLaFiche(const Uuid& ficheID, std::optional<Date> at) {
    const std::shared_ptr<Vault> open = openVaultOrSayLocked();
    if (!open) return;
    try {
        open->trashEntry(ficheID, at.value_or(clock().now()));
    } catch (...) {
        setErrorMessage(message(std::current_exception()));
        return;
    }
    if (brouillon() && brouillon()->ficheID() == ficheID) setBrouillon(nullptr);
    refresh();
}

}  // namespace tirelo
