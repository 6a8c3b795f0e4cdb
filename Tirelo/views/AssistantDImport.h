#pragma once

#include <QDialog>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "TireloCore/readers/SpreadsheetImport.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace tirelo {

class WorkProgressBar;
class FileChooser;
class ImportDeTableau;
class VaultSession;

// The spreadsheet import assistant: a window-modal sheet over the session's `importDeTableau`,
// in which the user checks what each column holds, gives it a role and imports the current sheet.
// Everything shown comes from the model; the sheet is refreshed once per change of sheet or plan
// (queued, so a role picker is never rebuilt under its own signal). It hides itself as soon as
// the session's import model is no longer its own.
class AssistantDImport final : public QDialog {
    Q_OBJECT

public:
    using ColumnRole = SpreadsheetImport::ColumnRole;
    // Answers with the chosen file, or none when the user cancelled.
    using Answer = std::function<void(std::optional<std::filesystem::path>)>;

    AssistantDImport(VaultSession& session, std::shared_ptr<ImportDeTableau> assistant,
                     QWidget* parent = nullptr);
    ~AssistantDImport() override;

    // The open panel for one spreadsheet file, window-modal over `parent` and answered by
    // callback, never through a nested event loop.
    static void choisirUnTableau(FileChooser& chooser, QWidget* parent, Answer reponse);
    // The file choice, then `imports::ouvrirUnTableau` with the chosen file; a cancel changes
    // nothing.
    static void importerUnTableau(VaultSession& session, FileChooser& chooser, QWidget* parent);

    // The label of a role in the pickers.
    static QString libelleDuRole(ColumnRole role);

    // "Annuler" / "Terminer": closes the assistant through the session.
    void terminer();
    // "Importer" / "Importer cette feuille".
    void importerLaFeuille();

    const std::shared_ptr<ImportDeTableau>& assistant() const { return assistant_; }
    // The role picker of a column, for tests.
    QComboBox* selecteurDeRole(int colonne) const;
    QLabel* extraitsDeLaColonne(int colonne) const;
    QLabel* titreDeLaColonne(int colonne) const;

public Q_SLOTS:
    // Escape and the window's close button.
    void reject() override;

private:
    struct ColumnRow {
        QLabel* titre = nullptr;
        QComboBox* role = nullptr;
        QLabel* extraits = nullptr;
    };

    void construire();
    QVBoxLayout* construireLEnTete();
    QVBoxLayout* construireLesReglages();
    QWidget* construireLaTable();
    QVBoxLayout* construireLePied();
    QWidget* construireLAvis();
    void construireLesActions(QVBoxLayout* pied);
    // Coalesces the model's notifications into one refresh on the next turn of the event loop.
    void planifier();
    void actualiser();
    void actualiserLesColonnes();
    void suivreLaSession();
    void actualiserLOccupation();
    void laisserLaFenetre(bool laisser);
    // Overwrites the titles and samples shown, leaving them empty.
    void effacerLesExtraits();

    VaultSession& session_;
    const std::shared_ptr<ImportDeTableau> assistant_;
    bool planifie_ = false;

    QLabel* phrase_ = nullptr;
    QWidget* ligneDeFeuille_ = nullptr;
    QComboBox* feuille_ = nullptr;
    QCheckBox* rangeeDeTitres_ = nullptr;
    QCheckBox* rangerDansLaFamille_ = nullptr;
    QGridLayout* grille_ = nullptr;
    QWidget* contenuDeLaGrille_ = nullptr;
    std::vector<ColumnRow> lignes_;
    QVBoxLayout* bilans_ = nullptr;
    std::vector<QWidget*> lignesDeBilan_;
    QWidget* avis_ = nullptr;
    QLabel* texteDeLAvis_ = nullptr;
    QLabel* symboleDeLAvis_ = nullptr;
    QLabel* erreur_ = nullptr;
    QLabel* resume_ = nullptr;
    QPushButton* terminer_ = nullptr;
    QPushButton* importer_ = nullptr;
    WorkProgressBar* avancement_ = nullptr;
};

}  // namespace tirelo
