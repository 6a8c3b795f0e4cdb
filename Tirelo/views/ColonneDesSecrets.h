#pragma once

#include <QFrame>
#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "TireloCore/base/Uuid.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tirelo {

class CarteDeFiche;
class EntriesListModel;
class SecretClipboard;
class VaultSession;
class WorkProgressBar;

namespace views {
class ErrorBanner;
}

// Paints a card's header row (title, and the family capsule while all families are shown).
// The full card replaces it: the column's list takes any delegate or per-row editor.
class CardHeaderDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    CardHeaderDelegate(VaultSession& session, QObject* parent = nullptr);

    // The height of a row whose card is shown over it (0: the header's); the column lays the
    // list out again when one changes.
    std::function<int(const QModelIndex&)> hauteurDeLaCarte;
    // The width of every row (unset: the one Qt offers).
    std::function<int()> largeurDesLignes;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int hauteur = 46;

private:
    QString elided(const QString& text, const QFont& font, int width) const;

    VaultSession& session_;
    mutable QHash<QString, QString> elided_;  // the elided texts by font, width and text
};

// The secrets the session shows: the filter bar, the cards (or the empty state), the error
// banner, and the confirmation before a secret goes to the trash.
class ColonneDesSecrets final : public QWidget {
    Q_OBJECT

public:
    struct Services {
        // "Importer un tableau Excel ou CSV...": the file choice, then the assistant.
        std::function<void()> importerUnTableau;
    };

    // `presse`: the program's clipboard, which its cards copy through.
    ColonneDesSecrets(VaultSession& session, SecretClipboard& presse, Services services,
                      QWidget* parent = nullptr);
    ~ColonneDesSecrets() override;

    EntriesListModel& modele() const { return *modele_; }
    QListView* listeDesCartes() const { return liste_; }

    // A card asks for its secret to be deleted: opens the confirmation.
    void demanderLaSuppression(const Uuid& ficheID);
    const std::optional<Uuid>& ficheASupprimer() const { return ficheASupprimer_; }
    QMessageBox* confirmationDeSuppression() const { return confirmation_; }

    // No card that the list shows is unfolded.
    bool aucunDeplie() const;

    // The cards over the rows in view (recycled while scrolling), placed now.
    std::vector<CarteDeFiche*> cartesVisibles() const;
    void placerLesCartes();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* construireLaBarreDeFiltre();
    QWidget* construireLesCartes();
    QWidget* construireLEtatVide();
    void brancherLesCommandes();
    void brancherLaSession();
    void suivreLaRecherche();
    void suivreLeTri();
    void suivreLaListe();
    void planifierLaListe();
    void suivreLeDepliage();
    void suivreLesHauteurs();
    void suivreLeMessage();
    void effacerLeFiltre();
    void basculerLeDepliage();
    void menuDeLaLigne(const QPoint& at);
    void planifierLesCartes();
    void mesurerUneCarteRepliee();
    CarteDeFiche* carteLibre(const Uuid& id, std::vector<CarteDeFiche*>& libres);
    QRect dansLaVue(QRect ligne) const;
    void suivreLeFocus();

    VaultSession& session_;
    SecretClipboard& presse_;
    Services services_;
    EntriesListModel* modele_;
    QFrame* enTete_;
    QLineEdit* filtre_;
    QToolButton* effacer_;
    QToolButton* tri_;
    QToolButton* depliage_;
    QStackedWidget* pile_;
    QListView* liste_;
    QWidget* etatVide_;
    QLabel* iconeVide_;
    QLabel* texteVide_;
    QPushButton* ajouter_;
    QPushButton* importer_;
    views::ErrorBanner* bandeau_;
    WorkProgressBar* avancement_;
    bool listePlanifiee_ = false;
    CardHeaderDelegate* delegue_;
    std::vector<CarteDeFiche*> cartes_;       // the pool, shown or hidden
    std::unordered_map<Uuid, int> hauteurs_;  // unfolded cards, by their measured height
    int hauteurRepliee_ = 0;                  // a folded card's, once measured
    bool cartesPlanifiees_ = false;
    std::optional<Uuid> ficheASupprimer_;
    QPointer<QMessageBox> confirmation_;
};

}  // namespace tirelo
