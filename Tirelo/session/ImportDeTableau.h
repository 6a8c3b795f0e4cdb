#pragma once

#include <QObject>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TireloCore/base/Uuid.h"
#include "TireloCore/readers/SpreadsheetImport.h"
#include "TireloCore/readers/SpreadsheetSheet.h"

namespace tirelo {

// The spreadsheet import assistant's model: every sheet of one opened file, the sheet being
// looked at, its column plan, the sheets imported so far and their reports. It reads no file and
// writes nothing to the vault. Main thread only.
//
// Each observed property `x` has a getter `x()`, a signal `xChanged()` and, where the user sets it
// directly, a setter `setX(value)` that emits only on a change. The other properties change only
// through the operations, which keep `plan` matching the current sheet.
//
// The derived values (`colonnes`, `avertissement`, `resume`) are computed once per sheet and plan
// and kept until either changes: a repaint reads them for free. `lignesAImporter` is made anew
// for each import, so that the mapped rows, passwords included, are held by that import alone.
class ImportDeTableau final : public QObject {
    Q_OBJECT

public:
    using ColumnRole = SpreadsheetImport::ColumnRole;

    // One row of the assistant's column table.
    struct Colonne {
        int id = 0;  // the column's index
        std::string titre;
        ColumnRole role = ColumnRole::ignored;
        std::vector<std::string> extraits;  // at most three samples, as shown

        friend bool operator==(const Colonne&, const Colonne&) = default;
    };

    // `feuilles` is never empty (the readers refuse a file without a sheet);
    // std::invalid_argument otherwise.
    ImportDeTableau(std::vector<SpreadsheetSheet> feuilles, std::filesystem::path adresse,
                    QObject* parent = nullptr);
    ~ImportDeTableau() override;

    const Uuid& id() const { return id_; }
    const std::filesystem::path& adresse() const { return adresse_; }
    const std::vector<SpreadsheetSheet>& feuilles() const { return feuilles_; }

    // --- Observed state -----------------------------------------------------------------------
    const SpreadsheetImport::Plan& plan() const { return plan_; }
    const std::set<int>& feuillesImportees() const { return feuillesImportees_; }
    const std::vector<std::string>& bilans() const { return bilans_; }
    int rangDeLaFeuille() const { return rangDeLaFeuille_; }
    bool rangerDansLaFamilleDeLaFeuille() const { return rangerDansLaFamilleDeLaFeuille_; }
    void setRangerDansLaFamilleDeLaFeuille(bool value);

    // --- Operations ---------------------------------------------------------------------------
    // Makes that sheet current with a fresh proposal; out of range or the current one: nothing.
    void choisirLaFeuille(int rang);
    // Whether the plan has a header row; turning it on or off replaces the plan by a proposal.
    bool premiereLigneEnTete() const { return plan_.headerRow.has_value(); }
    void setPremiereLigneEnTete(bool active);
    // Gives `role` to one column; a subject, url, login, password or family role held by another
    // column moves that column to `other`.
    void attribuer(ColumnRole role, int colonne);
    // Records the current sheet's report, then moves to the first sheet not yet imported; false
    // when none is left.
    bool noterLImport(std::string bilan);

    // --- Derived values -----------------------------------------------------------------------
    // Each sheet's title, " (importée)" after those imported.
    std::vector<std::string> nomsDesFeuilles() const;
    // The current sheet's title.
    std::string nomDeLaFeuille() const;
    const std::vector<Colonne>& colonnes() const;
    const std::optional<std::string>& avertissement() const;
    const std::string& resume() const;
    // Throws SpreadsheetError::tooLarge when the rows would pass the readers' budget.
    SpreadsheetImport::Result lignesAImporter() const;
    // The number of rows `lignesAImporter` holds, counted without building them.
    std::size_t nombreDeLignesAImporter() const;

    Colonne decrireLaColonne(int colonne, ColumnRole role) const;
    // Overwrites every text of the file the model holds (its cells, the samples shown), leaving
    // the sheets empty: the session lets it go, whoever still holds it.
    void effacer();
    // One cell as a sample: the mask for a password, else its first non-empty line, cut at 36
    // user-perceived characters.
    static std::string extrait(std::string_view cell, ColumnRole role);
    // The title of sheet `rang`: its name, or "Feuille <rang + 1>".
    std::string titreDeLaFeuille(int rang) const;

Q_SIGNALS:
    void planChanged();
    void feuillesImporteesChanged();
    void bilansChanged();
    void rangDeLaFeuilleChanged();
    void rangerDansLaFamilleDeLaFeuilleChanged();

private:
    const SpreadsheetSheet& feuille() const { return feuilles_[static_cast<std::size_t>(rangDeLaFeuille_)]; }
    SpreadsheetImport::Plan proposition(std::optional<std::size_t> headerRow) const;
    void setPlan(SpreadsheetImport::Plan value);
    // The plan changed in place: the derived values go, and its observers hear of it.
    void planModifie();

    const Uuid id_;
    const std::filesystem::path adresse_;
    std::vector<SpreadsheetSheet> feuilles_;  // never resized
    SpreadsheetImport::Plan plan_;
    std::set<int> feuillesImportees_;
    std::vector<std::string> bilans_;
    int rangDeLaFeuille_ = 0;
    bool rangerDansLaFamilleDeLaFeuille_ = false;

    // Computed on first use after each change of sheet or plan.
    struct DerivedValues {
        SpreadsheetImport::Counts nombres;
        std::optional<std::string> avertissement;
        std::string resume;
    };
    mutable std::optional<DerivedValues> derives_;
    mutable std::optional<std::vector<Colonne>> colonnes_;
    void effacerLesColonnes() const;
    const DerivedValues& derives() const;
};

// Counts only: the sheets hold passwords in clear.
std::ostream& operator<<(std::ostream& out, const ImportDeTableau& assistant);
void PrintTo(const ImportDeTableau& assistant, std::ostream* out);
std::ostream& operator<<(std::ostream& out, const ImportDeTableau::Colonne& colonne);

}  // namespace tirelo
