#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "TireloCore/base/Uuid.h"
#include "TireloCore/model/Attachment.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tirelo {

class WorkProgressBar;
class FileChooser;
class VaultSession;

// The zone that takes files dropped from the desktop's file manager.
class ZoneDeDepot final : public QFrame {
    Q_OBJECT
public:
    explicit ZoneDeDepot(QWidget* parent);
    bool survole() const { return survole_; }
    void setCompacte(bool compacte);

Q_SIGNALS:
    void deposes(const QList<QUrl>& fichiers);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setSurvole(bool value);
    QLabel* icone_;
    QLabel* libelle_;
    bool survole_ = false;
};

// The files attached to the secret being edited: "Ajouter...", one row per file (save a plain
// copy, remove), the drop zone, and the progress of files being added or saved. Lists what the
// vault holds for `ficheID` anew whenever the session's `attachmentsGeneration` changes, and at the
// end of a work that held the vault when it was asked.
class FichiersJoints final : public QWidget {
    Q_OBJECT

public:
    FichiersJoints(VaultSession& session, std::shared_ptr<FileChooser> choix, QWidget* parent = nullptr);

    const std::optional<Uuid>& ficheID() const { return ficheID_; }
    void setFicheID(std::optional<Uuid> ficheID);
    // The files listed now.
    const std::vector<Attachment>& piecesJointes() const { return piecesJointes_; }
    ZoneDeDepot* zoneDeDepot() const { return zone_; }
    // The progress of files being added or saved, under the drop zone unless a window that
    // scrolls this view lays it out where it stays in view.
    WorkProgressBar* avancement() const { return avancement_; }

    // "Ajouter...": the open panel, then `ajouterDepuisLImporteur`.
    void ajouter();
    // One batch for the files chosen together.
    void ajouterDepuisLImporteur(const std::vector<std::filesystem::path>& fichiers);
    // One batch for the files of one drop, attached from a queued call.
    void deposer(const QList<QUrl>& fichiers);
    void enregistrerUneCopie(const Attachment& pieceJointe);
    void retirer(const Uuid& id);

    // The drop zone's text at rest.
    static QString texteDeLaZone();

private:
    void planifier();
    void lister();
    QWidget* ligneDeFichier(const Attachment& pieceJointe);
    void joindreLesFichiersDeposes(const std::vector<std::filesystem::path>& fichiers, const Uuid& lot);
    // Adding and saving wait while the session's long work runs.
    void montrerLOccupation();

    VaultSession& session_;
    std::shared_ptr<FileChooser> choix_;
    std::optional<Uuid> ficheID_;
    std::vector<Attachment> piecesJointes_;
    bool planifie_ = false;
    // The entry whose files the rows show (none listed yet: absent), and whether they wait for
    // the running work's end.
    std::optional<std::optional<Uuid>> listeDe_;
    bool aRelire_ = false;
    QPushButton* ajouter_;
    QWidget* lignes_;
    QVBoxLayout* listeDesLignes_;
    ZoneDeDepot* zone_;
    WorkProgressBar* avancement_;
};

}  // namespace tirelo
