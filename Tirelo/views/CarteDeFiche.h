#pragma once

#include <QFrame>
#include <QLabel>
#include <QUrl>
#include <functional>

#include "TireloCore/base/Uuid.h"
#include "TireloCore/model/EntryField.h"

class QMenu;
class QToolButton;
class QVBoxLayout;

namespace tirelo {

class SecretClipboard;
class VaultSession;

// One secret of the secrets column: a header line (chevron, title, family, and the edit and
// delete buttons shown while the pointer is over the card) and, unfolded, the damaged notice,
// the plain list of its fields, or its detail rows with copy, reveal and the number of attached
// files. Everything it shows is read from the session at each redraw; a card can be given
// another secret when the column recycles it.
class CarteDeFiche final : public QFrame {
    Q_OBJECT

public:
    struct Services {
        // The column's pending deletion: it asks "Supprimer ce secret ?".
        std::function<void(const Uuid&)> demanderLaSuppression;
        // Opens a link with the desktop's handler for its scheme.
        std::function<void(const QUrl&)> ouvrirLeLien;
    };

    // `presse`: the column's clipboard, shared by its cards.
    CarteDeFiche(VaultSession& session, SecretClipboard& presse, const Uuid& ficheID, bool montrerLaFamille,
                 Services services, QWidget* parent = nullptr);

    // Shows another secret (or the same one with or without its family), at once.
    void montrer(const Uuid& ficheID, bool montrerLaFamille);
    const Uuid& ficheID() const { return ficheID_; }
    bool survolee() const { return survolee_; }
    // The keyboard focus stands on the card (its row in the list, or one of its buttons): it
    // shows, with the buttons the pointer would show.
    void setCourante(bool courante);
    bool courante() const { return courante_; }
    // Rebuilds now what a change of the session has scheduled.
    void redessiner();

    // The context menu, built anew; the caller shows it (it deletes itself once closed).
    QMenu* menuContextuel();

    // How the value of a web address shows: as a link when it parses as an address with a scheme.
    static bool estUnLien(const QString& valeur);

Q_SIGNALS:
    // After each redraw; the column lays the cards out again.
    void redessinee();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void planifier();
    QWidget* construireLaLigneDeTete();
    QWidget* construireLesBoutonsDeSurvol();
    void construire();
    void effacerLesValeurs();
    void suivreLeSurvol();
    QWidget* corpsIllisible();
    QWidget* listeSimple();
    QWidget* details();
    QWidget* valeur(EntryField field, const QString& shown, QWidget* parent);
    QToolButton* boutonReveler(bool revele, QWidget* parent);
    void copier(EntryField field);
    void basculerLaRevelation();
    void modifier();
    void demanderLaSuppression();

    VaultSession& session_;
    SecretClipboard& presse_;
    Uuid ficheID_;
    bool montrerLaFamille_;
    Services services_;
    bool survolee_ = false;
    bool courante_ = false;
    bool planifie_ = false;
    bool deplieeAffichee_ = false;

    QVBoxLayout* contenu_;
    QWidget* ligneDeTete_;
    QLabel* chevron_;
    QLabel* titre_;
    QLabel* famille_;
    QWidget* boutonsDeSurvol_;
    QToolButton* modifier_;
    QToolButton* supprimer_;
    QWidget* corps_ = nullptr;
};

// A link on one line, cut in the middle when the width runs short; its title is plain text.
class ElidedLink final : public QLabel {
    Q_OBJECT
public:
    ElidedLink(const QString& titre, const QUrl& adresse, QWidget* parent);
    const QString& titre() const { return titre_; }
    const QUrl& adresse() const { return adresse_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void tronquer();
    QString titre_;
    QUrl adresse_;
};

}  // namespace tirelo
