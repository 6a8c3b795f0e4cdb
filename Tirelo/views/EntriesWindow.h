#pragma once

#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;

namespace tirelo {

class BarreDesFamilles;
class ColonneDesSecrets;
class FileChooser;
class SecretClipboard;
class VaultSession;

// The open vault's page: the family sidebar beside the secrets column, the toolbar (analysis,
// lock with its idle-delay menu, new secret), the editor and import sheets that follow the
// session's draft and import model, and the end-of-import alert. Built afresh each time the
// vault opens; its title follows the family choice, its subtitle counts the secrets shown.
class EntriesWindow final : public QWidget {
    Q_OBJECT

public:
    // Builds a sheet over the session's current draft; the window opens it and writes the
    // dismissal back.
    using SheetFactory = std::function<QDialog*(VaultSession& session, QWidget* parent)>;

    struct Services {
        // "Réglages": opens the settings window or brings it forward.
        std::function<void()> openSettings;
        // "Importer un tableau Excel ou CSV...": the file choice, then `ouvrirUnTableau`.
        std::function<void()> importerUnTableau;
        // Empty: the entry editor.
        SheetFactory editeurDeFiche;
        // Opens a window of the program by its identifier (the entry editor's generator).
        std::function<void(const QString&)> openWindow;
        // The open and save panels of the attachments.
        std::shared_ptr<FileChooser> fileChooser;
        // The program's commands whose keys also work in the sheets (the quit): a sheet's
        // window is then the one in front.
        QList<QAction*> commandesDesFeuilles;
    };

    // `presse`: the program's clipboard for the cards' copies.
    EntriesWindow(VaultSession& session, SecretClipboard& presse, Services services,
                  QWidget* parent = nullptr);
    ~EntriesWindow() override;

    QString titre() const;
    QString sousTitre() const;
    double delaiDeVerrouillage() const { return delaiDeVerrouillage_; }

    BarreDesFamilles* barreLaterale() const { return barre_; }
    ColonneDesSecrets* colonne() const { return colonne_; }
    QToolBar* barreDOutils() const { return barreDOutils_; }
    QLabel* etiquetteDeSousTitre() const { return sousTitre_; }
    // The lock button's "Verrouiller après" menu, built anew; not shown.
    QMenu* menuVerrouillerApres();
    void choisirLeDelai(double secondes);

    QDialog* feuilleDEdition() const { return edition_; }
    QDialog* feuilleDImport() const { return import_; }
    QMessageBox* alerteDeFinDImport() const { return finDImport_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QToolBar* construireLaBarreDOutils();
    QSplitter* construireLeSplit();
    void brancher();
    void suivreLeTitre();
    void suivreLeSousTitre();
    void planifierLeSousTitre();
    void suivreLeVerrou();
    void suivreLeBrouillon();
    void suivreLImport();
    void suivreLaFinDImport();

    VaultSession& session_;
    SecretClipboard& presse_;
    Services services_;
    double delaiDeVerrouillage_;
    QSplitter* split_;
    BarreDesFamilles* barre_;
    ColonneDesSecrets* colonne_;
    QToolBar* barreDOutils_;
    QLabel* sousTitre_;
    QToolButton* analyse_;
    QToolButton* verrouiller_;
    QToolButton* nouveau_;
    bool sousTitrePlanifie_ = false;

    QPointer<QDialog> edition_;
    const void* editionBrouillon_ = nullptr;  // the draft the editor sheet shows
    QPointer<QDialog> import_;
    const void* importModel_ = nullptr;  // the model the import sheet shows
    QPointer<QMessageBox> finDImport_;
};

}  // namespace tirelo
