#include "Tirelo/session/VaultSessionAnalysis.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionEntries.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "TireloCore/text/Text.h"
#include "TireloCore/vault/Vault.h"

namespace tirelo {

namespace {

std::string champ(const EntryFields& fields, EntryField field) {
    const auto found = fields.find(field);
    return found == fields.end() ? std::string() : found->second;
}

bool dansLHistoire(const Entry& fiche, std::int64_t rang) {
    return rang >= 0 && rang < static_cast<std::int64_t>(fiche.versions.size());
}

// Whether a version follows `rang` (rang + 1 lies in the history).
bool aUneSuivante(const Entry& fiche, std::int64_t rang) {
    return rang >= -1 && rang < static_cast<std::int64_t>(fiche.versions.size()) - 1;
}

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
    const std::shared_ptr<Vault>& open = session.vault();
    if (!open || !open->isUnlocked()) return {};
    const std::vector<Entry>& fiches = session.fiches();
    PasswordCounts comptes;
    comptes.reserve(fiches.size());
    for (const Entry& fiche : fiches) {
        if (fiche.has(EntryField::password)) ++comptes[text::nfc(fiche.value(EntryField::password))];
    }
    std::vector<AnalyseDUnMotDePasse> rows;
    rows.reserve(fiches.size());
    for (const Entry& fiche : fiches) {
        if (fiche.has(EntryField::password)) rows.push_back(analyseDUneFiche(session, fiche, comptes));
    }
    std::stable_sort(
        rows.begin(), rows.end(),
        [](const AnalyseDUnMotDePasse& a, const AnalyseDUnMotDePasse& b) { return a.changeLe > b.changeLe; });
    return rows;
}

AnalyseDUnMotDePasse analyseDUneFiche(const VaultSession& session, const Entry& fiche,
                                      const PasswordCounts& comptes) {
    AnalyseDUnMotDePasse row;
    row.ficheID = fiche.id();
    row.saisiLe = fiche.createdAt;
    row.changeLe = fiche.updatedAt;
    std::vector<std::string> parts;
    if (std::optional<std::string> famille = entries::nomDeFamille(session, fiche.familyID);
        famille && !famille->empty())
        parts.push_back(std::move(*famille));
    if (std::string titre = fiche.title(); !titre.empty()) parts.push_back(std::move(titre));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) row.chemin += messages::cheminSeparator;
        row.chemin += parts[i];
    }
    const auto compte = comptes.find(text::nfc(fiche.value(EntryField::password)));
    row.partageAvec = std::max<std::int64_t>((compte == comptes.end() ? 1 : compte->second) - 1, 0);
    for (std::size_t i = fiche.versions.size(); i-- > 0;) {
        const EntryVersion& version = fiche.versions[i];
        const auto password = version.fields.find(EntryField::password);
        if (password == version.fields.end() || password->second.empty()) continue;
        row.versions.push_back({static_cast<std::int64_t>(i), version});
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
        if (text::isBlank(value)) continue;
        std::string line(field.label());
        line += " : ";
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
    std::optional<Entry> read;
    const Entry* fiche = entries::loadedEntry(session, ficheID, read);
    if (!fiche || !dansLHistoire(*fiche, rang)) return {};
    return texteDeVersion(session, fiche->versions[static_cast<std::size_t>(rang)].fields, ficheID, rang);
}

std::string texteApresLaVersion(const VaultSession& session, std::int64_t rang, const Uuid& ficheID) {
    std::optional<Entry> read;
    const Entry* fiche = entries::loadedEntry(session, ficheID, read);
    if (!fiche) return {};
    const std::optional<std::int64_t> suivante = versionSuivante(session, rang, ficheID);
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
    if (text::canonicallyEqual(a, b)) return std::nullopt;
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
    if (change.champ != EntryField::password) return change.avant;
    std::optional<Entry> read;
    const Entry* fiche = entries::loadedEntry(session, ficheID, read);
    if (!fiche || !dansLHistoire(*fiche, rang)) return change.avant;
    std::string value = champ(fiche->versions[static_cast<std::size_t>(rang)].fields, EntryField::password);
    if (estRevele(session, ficheID, rang, value)) return value;
    return change.avant;
}

std::string apresDuChangement(const VaultSession& session, const ChangementDUnChamp& change,
                              std::int64_t rang, const Uuid& ficheID) {
    if (change.champ != EntryField::password) return change.apres;
    std::string value = valeurApresLaVersion(session, EntryField::password, rang, ficheID);
    if (estRevele(session, ficheID, versionSuivante(session, rang, ficheID), value)) return value;
    return change.apres;
}

std::vector<Entry> fichesSupprimees(const VaultSession& session) {
    const std::shared_ptr<Vault>& open = session.vault();
    if (!open || !open->isUnlocked()) return {};
    try {
        return open->trashedEntries();
    } catch (...) {
        return {};
    }
}

// --- Changers --------------------------------------------------------------------------------

void restaurerLaVersion(VaultSession& session, const Uuid& ficheID, std::int64_t rang,
                        std::optional<Date> at) {
    if (!session.changeTheVault([&](Vault& vault, Date now) { vault.restoreVersion(ficheID, rang, now); },
                                at))
        return;
    session.refresh();
}

void faireRevenirLaFiche(VaultSession& session, const Uuid& ficheID, std::optional<Date> at) {
    if (!session.changeTheVault([&](Vault& vault, Date now) { vault.restoreEntry(ficheID, now); }, at))
        return;
    session.refresh();
}

}  // namespace analysis
}  // namespace tirelo
