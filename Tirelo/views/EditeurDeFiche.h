#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>

#include "TireloCore/model/EntryField.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace tirelo {

namespace views {
class SecretTextEdit;
}
class BrouillonDeFiche;
class FileChooser;
class FichiersJoints;
class SecretClipboard;
class VaultSession;

// The sheet in which the session's draft is written: the label, then either one control per
// field or the free text with a preview of what will be stored, the family menu, the attached
// files and the footer. It edits the draft in place and follows the session: a new draft is
// shown in the same sheet, a change of the draft's entry (a new entry saved for its first file)
// resets the sheet's own state in place, and no draft hides it. A save waiting for the program's
// own listing shows as « Enregistrement... », the form held as it was pressed. Window-modal, opened
// with open().
class EditeurDeFiche final : public QDialog {
    Q_OBJECT

public:
    struct Services {
        // Opens a window of the program by its identifier ("generateur-de-mot-de-passe").
        std::function<void(const QString&)> openWindow;
        // The file panels of the attachments view.
        std::shared_ptr<FileChooser> choixDeFichiers;
        // The program's clipboard, through which the free text and the shown password are copied
        // by hand; without it, they are not copied at all.
        SecretClipboard* presse = nullptr;
    };

    static constexpr const char* fenetreDuGenerateur = "generateur-de-mot-de-passe";

    // Over the session's current draft.
    EditeurDeFiche(VaultSession& session, Services services, QWidget* parent = nullptr);
    ~EditeurDeFiche() override;

    // The sheet builder the main window takes for its draft sheet.
    static std::function<QDialog*(VaultSession&, QWidget*)> fabrique(Services services);

    const std::shared_ptr<BrouillonDeFiche>& brouillon() const { return brouillon_; }
    bool oeilOuvert() const { return oeilOuvert_; }
    // The family menu, filled for the draft as it is now.
    QMenu* menuDeFamille();
    QString nomDeLaFamilleChoisie() const;
    // The new-family alert, while it is up.
    QDialog* alerteDeFamille() const { return alerte_; }
    void demanderUneFamille();
    void creerLaFamille(const QString& nom);
    FichiersJoints* fichiersJoints() const { return fichiers_; }

    // Esc and the window's close drop the draft; nothing is saved.
    void reject() override;

protected:
    // While files are added or saved, the window's close lets that work end, then closes.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void construireLEnTete(QVBoxLayout* pile);
    void construireLeFormulaire(QVBoxLayout* pile);
    void ajouterUneLigne(EntryField field, const QString& indication, QWidget* parent, QVBoxLayout* into);
    QWidget* construireLesChamps();
    void ajouterLeMotDePasse(QWidget* champs, QVBoxLayout* into);
    QWidget* construireLeTexteLibre();
    void construireLaFamille(QWidget* formulaire, QVBoxLayout* colonne);
    void construireLePied(QVBoxLayout* pile);
    void brancher();
    void suivreLeBrouillon();
    void attacher(std::shared_ptr<BrouillonDeFiche> brouillon);
    void repartir();
    void effacerLesChamps();
    void suivreLesChamps();
    void suivreLeTexte();
    void suivreLeMode();
    void suivreLaFamille();
    void suivreLaFiche();
    void suivreLeMessage();
    void suivreLEnregistrement();
    void suivreLApercu();
    void basculerLOeil();
    void ouvrirLeGenerateur();
    void annuler();
    void enregistrer();

    VaultSession& session_;
    Services services_;
    std::shared_ptr<BrouillonDeFiche> brouillon_;
    bool oeilOuvert_ = false;
    bool ecriture_ = false;      // the widgets are being set from the draft
    bool fermerALaFin_ = false;  // closed during the files' work: closes at its end

    QLabel* titre_;
    QToolButton* mode_;
    std::map<EntryField, QLineEdit*> lignes_;
    QPlainTextEdit* commentaire_;
    QToolButton* oeil_;
    QToolButton* generateur_;
    QWidget* formulaire_;
    QStackedWidget* modes_;
    views::SecretTextEdit* texteLibre_;
    QWidget* apercu_;
    QWidget* grilleDApercu_;
    QToolButton* famille_;
    QMenu* menu_;
    FichiersJoints* fichiers_;
    QLabel* message_;
    QPushButton* annuler_;
    QPushButton* enregistrer_;
    QPointer<QDialog> alerte_;
};

}  // namespace tirelo
