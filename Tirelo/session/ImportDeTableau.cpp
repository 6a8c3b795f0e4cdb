/*
 * Walks the sheets of an opened spreadsheet, proposes a column plan for the current one and
 * previews what importing it would give. The current rank and the plan are the source state; the
 * column table and the warning, summary and counts are caches filled on first read by const
 * getters. Operations that change sheet or plan drop both caches before they signal, so an
 * observer that reads back gets fresh values. After a sheet is imported, noterLImport records the
 * report and moves on to a sheet still to do. Text copied from cells is wiped before its memory is
 * released, since it may be secret.
 */
#include "Tirelo/session/ImportDeTableau.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/model/Entry.h"
#include "TireloCore/text/Text.h"

namespace tirelo {

namespace {

constexpr std::size_t longueurDExtrait = 36;

// Roles that at most one column should hold: attribuer takes such a role from its former holder.
// The roles under default may be shared by several columns.
bool uniqueRole(ImportDeTableau::ColumnRole role) {
    using R = ImportDeTableau::ColumnRole;
    switch (role) {
        case R::subject:
        case R::url:
        case R::login:
        case R::password:
        case R::family: return true;
        default: return false;
    }
}

// The length of a line break starting at `at`, or 0: LF, VT, FF, CR, U+0085, U+2028, U+2029.
std::size_t lineBreakAt(std::string_view text, std::size_t at) {
    // Plain char may be signed, in which case bytes from 0x80 up would be negative and never equal
    // 0xC2 or 0xE2. `at` must be below text.size().
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(at);
    if (c >= 0x0A && c <= 0x0D) return 1;
    // The size tests come first, so a sequence cut short at the end of the text is never read past
    // its last byte.
    if (c == 0xC2 && at + 1 < text.size() && byte(at + 1) == 0x85) return 2;
    if (c == 0xE2 && at + 2 < text.size() && byte(at + 1) == 0x80 &&
        (byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9))
        return 3;
    return 0;
}

// The first non-empty line, as a view into `text`. For "\r\n\nabc\ndef" each leading break moves
// `start` on, to 3, and the break at 6 ends "abc". CR LF counts as two breaks around an empty
// line, which is skipped too. A text made only of breaks gives an empty view.
std::string_view firstLine(std::string_view text) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t breakLength = lineBreakAt(text, i);
        if (breakLength == 0) {
            ++i;
            continue;
        }
        if (i > start) return text.substr(start, i - start);
        i += breakLength;
        start = i;
    }
    return text.substr(start);
}

}  // namespace

ImportDeTableau::ImportDeTableau(std::vector<SpreadsheetSheet> feuilles, std::filesystem::path adresse,
                                 QObject* parent)
    : QObject(parent), id_(Uuid::random()), adresse_(std::move(adresse)), feuilles_(std::move(feuilles)) {
    // Must come before the first call of feuille(), which indexes the vector without a check.
    if (feuilles_.empty()) throw std::invalid_argument("ImportDeTableau needs at least one sheet");
    plan_ = proposition(SpreadsheetImport::suggestedHeaderRow(feuille()));
    rangerDansLaFamilleDeLaFeuille_ = feuilles_.size() != 1;
}

ImportDeTableau::~ImportDeTableau() { effacerLesColonnes(); }

// Wipes the cached titles and samples before freeing them, as a reset alone would leave their
// characters in memory. References obtained from colonnes() dangle afterwards. It is const because
// the cache is mutable.
void ImportDeTableau::effacerLesColonnes() const {
    if (!colonnes_) return;
    for (Colonne& colonne : *colonnes_) {
        wipe(colonne.titre);
        wipe(colonne.extraits);
    }
    colonnes_.reset();
}

// Emits no signal. The sheet objects stay in the vector, so the current rank remains valid, and
// the plan and reports are kept.
void ImportDeTableau::effacer() {
    effacerLesColonnes();
    for (SpreadsheetSheet& feuille : feuilles_) feuille.wipeCells();
    derives_.reset();
}

void ImportDeTableau::setRangerDansLaFamilleDeLaFeuille(bool value) {
    if (value == rangerDansLaFamilleDeLaFeuille_) return;
    rangerDansLaFamilleDeLaFeuille_ = value;
    Q_EMIT rangerDansLaFamilleDeLaFeuilleChanged();
}

SpreadsheetImport::Plan ImportDeTableau::proposition(std::optional<std::size_t> headerRow) const {
    return SpreadsheetImport::suggestedPlan(feuille(), headerRow);
}

// An equal plan keeps the caches and emits nothing.
void ImportDeTableau::setPlan(SpreadsheetImport::Plan value) {
    if (value == plan_) return;
    plan_ = std::move(value);
    planModifie();
}

// The caches go before the signal: an observer that calls colonnes() or resume() in its slot would
// otherwise read values of the former plan.
void ImportDeTableau::planModifie() {
    derives_.reset();
    effacerLesColonnes();
    Q_EMIT planChanged();
}

void ImportDeTableau::choisirLaFeuille(int rang) {
    if (rang < 0 || static_cast<std::size_t>(rang) >= feuilles_.size() || rang == rangDeLaFeuille_) return;
    // Set before the proposal is made, because proposition() and feuille() read the current rank.
    rangDeLaFeuille_ = rang;
    // Sheet and plan change together, so that no observer sees one without the other; the
    // derived values belong to the sheet left even when the new plan compares equal.
    SpreadsheetImport::Plan propose = proposition(SpreadsheetImport::suggestedHeaderRow(feuille()));
    const bool planDifferent = !(propose == plan_);
    plan_ = std::move(propose);
    // Done even when the plans are equal, which is why setPlan, with its early return, is not used
    // here.
    derives_.reset();
    effacerLesColonnes();
    Q_EMIT rangDeLaFeuilleChanged();
    if (planDifferent) Q_EMIT planChanged();
    // The choice returns to its default at each change of sheet, whatever the user had set for the
    // previous one.
    setRangerDansLaFamilleDeLaFeuille(feuilles_.size() > 1);
}

void ImportDeTableau::setPremiereLigneEnTete(bool active) {
    if (active == premiereLigneEnTete()) return;
    std::optional<std::size_t> headerRow;
    // When no header row is suggested, the first row is taken, so that turning the option on
    // always gives a header row to propose from.
    if (active) headerRow = SpreadsheetImport::suggestedHeaderRow(feuille()).value_or(0);
    setPlan(proposition(headerRow));
}

void ImportDeTableau::attribuer(ColumnRole role, int colonne) {
    if (colonne < 0 || static_cast<std::size_t>(colonne) >= plan_.roles.size()) return;
    if (uniqueRole(role)) {
        const auto holder = std::find(plan_.roles.begin(), plan_.roles.end(), role);
        // A column that already holds the role is not its own rival. With login on column 1,
        // giving login to column 3 first turns column 1 into `other`.
        if (holder != plan_.roles.end() && holder - plan_.roles.begin() != colonne) {
            *holder = ColumnRole::other;
            // Observers are told twice in a move: here no column has the role yet, and the second
            // signal follows once the new column has it.
            planModifie();
        }
    }
    plan_.roles[static_cast<std::size_t>(colonne)] = role;
    planModifie();
}

bool ImportDeTableau::noterLImport(std::string bilan) {
    // The sheet's title is put before the report only when there are several sheets to tell apart.
    std::string entree = feuilles_.size() < 2 ? std::move(bilan) : nomDeLaFeuille() + " : " + bilan;
    bilans_.push_back(std::move(entree));
    Q_EMIT bilansChanged();
    // Importing the same sheet again adds a report but leaves the set unchanged, hence no second
    // signal.
    if (feuillesImportees_.insert(rangDeLaFeuille_).second) Q_EMIT feuillesImporteesChanged();
    // The search starts at the first sheet, not after the current one. With three sheets,
    // importing rank 1 first leads to rank 0, then to rank 2.
    for (int rang = 0; static_cast<std::size_t>(rang) < feuilles_.size(); ++rang) {
        if (!feuillesImportees_.contains(rang)) {
            choisirLaFeuille(rang);
            return true;
        }
    }
    return false;
}

std::string ImportDeTableau::titreDeLaFeuille(int rang) const {
    // A negative rank becomes a huge index in the cast, so at() throws std::out_of_range for it as
    // for one too high.
    const std::string& name = feuilles_.at(static_cast<std::size_t>(rang)).name();
    return name.empty() ? "Feuille " + std::to_string(rang + 1) : name;
}

std::vector<std::string> ImportDeTableau::nomsDesFeuilles() const {
    std::vector<std::string> noms;
    noms.reserve(feuilles_.size());
    for (int rang = 0; static_cast<std::size_t>(rang) < feuilles_.size(); ++rang) {
        std::string nom = titreDeLaFeuille(rang);
        if (feuillesImportees_.contains(rang)) nom += " (importée)";
        noms.push_back(std::move(nom));
    }
    return noms;
}

std::string ImportDeTableau::nomDeLaFeuille() const { return titreDeLaFeuille(rangDeLaFeuille_); }

std::string ImportDeTableau::extrait(std::string_view cell, ColumnRole role) {
    if (role == ColumnRole::password) return std::string(Entry::passwordMask);
    const std::string_view line = firstLine(cell);
    // Counted in graphemes, so an accented letter or an emoji is never split. A line of 36 is
    // shown whole; one of 37 becomes its first 36 and the ellipsis.
    if (text::graphemeCount(line) > longueurDExtrait) {
        std::string debut = text::graphemePrefix(line, longueurDExtrait);
        // At its size at once: no shorter copy of the cell is left behind.
        std::string coupe;
        coupe.reserve(debut.size() + std::string_view("…").size());
        coupe += debut;
        coupe += "…";
        wipe(debut);
        return coupe;
    }
    return std::string(line);
}

ImportDeTableau::Colonne ImportDeTableau::decrireLaColonne(int colonne, ColumnRole role) const {
    const SpreadsheetSheet& sheet = feuille();
    std::vector<std::string> titres = SpreadsheetImport::columnTitles(sheet, plan_);
    // The titles may come from cells, so the whole list is wiped on leaving, after the one needed
    // has been copied.
    const WipedAtExit effaces(titres);
    const auto index = static_cast<std::size_t>(colonne);
    Colonne out;
    out.id = colonne;
    out.titre = index < titres.size() && !titres[index].empty() ? titres[index]
                                                                : "Colonne " + std::to_string(colonne + 1);
    out.role = role;
    const auto& rows = sheet.rows();
    // Starts below the header and stops at three samples. Rows may be shorter than the plan, hence
    // the index test, and empty cells don't use up a sample.
    for (std::size_t r = plan_.firstDataRow(); r < rows.size() && out.extraits.size() < 3; ++r) {
        if (index < rows[r].size() && !rows[r][index].empty())
            pushWiped(out.extraits, extrait(rows[r][index], role));
    }
    return out;
}

// The reference holds until the next change of sheet or plan, or effacer(): copy what must outlive
// it.
const std::vector<ImportDeTableau::Colonne>& ImportDeTableau::colonnes() const {
    if (!colonnes_) {
        std::vector<Colonne> all;
        all.reserve(plan_.roles.size());  // never grown: the samples are not moved
        for (std::size_t i = 0; i < plan_.roles.size(); ++i)
            all.push_back(decrireLaColonne(static_cast<int>(i), plan_.roles[i]));
        colonnes_ = std::move(all);
    }
    return *colonnes_;
}

const ImportDeTableau::DerivedValues& ImportDeTableau::derives() const {
    if (!derives_) {
        DerivedValues d;
        d.nombres = SpreadsheetImport::rowCounts(feuille(), plan_);
        const auto holds = [&](ColumnRole role) {
            return std::find(plan_.roles.begin(), plan_.roles.end(), role) != plan_.roles.end();
        };
        // One warning at most, the gravest first: without a row to import the roles don't matter,
        // and a missing password hides a missing label. Either a subject or a url column is enough
        // as label.
        if (d.nombres.rowCount == 0)
            d.avertissement = "Aucune rangée de cette feuille ne porte de quoi faire un secret.";
        else if (!holds(ColumnRole::password))
            d.avertissement =
                "Aucune colonne n'est désignée comme mot de passe : les secrets seront importés "
                "sans mot de passe.";
        else if (!holds(ColumnRole::subject) && !holds(ColumnRole::url))
            d.avertissement =
                "Aucune colonne n'est désignée comme libellé : les secrets seront difficiles à "
                "retrouver dans la liste.";
        const std::size_t n = d.nombres.rowCount;
        d.resume = n == 0   ? std::string("Aucun secret à importer.")
                   : n == 1 ? std::string("1 secret à importer.")
                            : std::to_string(n) + " secrets à importer.";
        derives_ = std::move(d);
    }
    return *derives_;
}

const std::optional<std::string>& ImportDeTableau::avertissement() const { return derives().avertissement; }
const std::string& ImportDeTableau::resume() const { return derives().resume; }
SpreadsheetImport::Result ImportDeTableau::lignesAImporter() const {
    return SpreadsheetImport::rows(feuille(), plan_);
}
std::size_t ImportDeTableau::nombreDeLignesAImporter() const { return derives().nombres.rowCount; }

std::ostream& operator<<(std::ostream& out, const ImportDeTableau& assistant) {
    return out << "ImportDeTableau(id: " << assistant.id() << ", feuilles: " << assistant.feuilles().size()
               << ", rangDeLaFeuille: " << assistant.rangDeLaFeuille()
               << ", feuillesImportees: " << assistant.feuillesImportees().size() << ")";
}

void PrintTo(const ImportDeTableau& assistant, std::ostream* out) { *out << assistant; }

// The title is left out as well as the samples, since both may be text from the sheet.
std::ostream& operator<<(std::ostream& out, const ImportDeTableau::Colonne& colonne) {
    return out << "Colonne(id: " << colonne.id << ", role: " << colonne.role
               << ", extraits: " << colonne.extraits.size() << ")";
}

}  // namespace tirelo
