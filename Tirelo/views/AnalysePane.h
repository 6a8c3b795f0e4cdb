#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Tirelo/session/VaultSessionAnalysis.h"
#include "TireloCore/base/Date.h"
#include "TireloCore/base/Uuid.h"

class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace tirelo {

class SecretClipboard;

class VaultSession;
class AnalyseListModel;
struct ChangementDUnChamp;

// A restore of a version that waits for the user's confirmation.
struct RestaurationDemandee {
    Uuid ficheID;
    std::int64_t versionIndex = 0;

    // The identifier's uppercase text, a hyphen, the index.
    std::string id() const;
    friend bool operator==(const RestaurationDemandee&, const RestaurationDemandee&) = default;
};

// The password analysis: the deleted entries that can come back, then one card per password
// with its reuse and, for the one expanded card, its history with reveal, copy and restore.
// Every value comes from the session; the view keeps which card is expanded and which restore
// waits for confirmation, and, for drawing, the rows without any secret, which the session
// computes off the event loop (the view shows its progress meanwhile, and stops that work when it
// is hidden). Cards are painted, not built: only the trash section and the expanded card are
// widgets.
class AnalysePane final : public QWidget {
    Q_OBJECT

public:
    AnalysePane(VaultSession& session, SecretClipboard& presse, QWidget* parent = nullptr);
    ~AnalysePane() override;

    // What a painted card shows: no password.
    using Card = analysis::Card;
    using DeletedEntry = analysis::TrashedEntry;

    const std::vector<Card>& cartes() const { return cartes_; }
    const std::vector<DeletedEntry>& corbeille() const { return corbeille_; }
    const std::optional<Uuid>& deplie() const { return deplie_; }
    const std::optional<RestaurationDemandee>& aRestaurer() const { return aRestaurer_; }
    QListView* liste() const { return liste_; }
    // The expanded card's widget, when its row is listed.
    QWidget* carteDepliee() const { return carteDepliee_; }
    QMessageBox* confirmation() const { return confirmation_; }

    // The history button of a card: expands it, or folds it when it was the expanded one.
    void basculerLHistorique(const Uuid& ficheID);
    // "Revenir à cet état": asks for confirmation.
    void demanderLaRestauration(const Uuid& ficheID, std::int64_t rang);
    // Where the painted history button of the card lies in the list's viewport (empty when the
    // card has none or is not laid out).
    QRect boutonDHistoire(const Uuid& ficheID) const;

    // Computes the rows again, off the event loop (otherwise done once after the session's lists
    // change); the former rows stay until the new ones come.
    void recharger();
    // While the rows are computed: the list is hidden and the progress shown.
    bool enCalcul() const;

    // The view's date format: medium date, short time, current locale and time zone.
    static QString dateTexte(Date date);
    // "Saisi le … · modifié le …"
    static QString datesDeLaCarte(const Card& carte);

Q_SIGNALS:
    void enCalculChanged();

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class AnalyseDelegate;
    void planifierLeRechargement();
    void appliquer(analysis::Overview overview);
    void montrerLEtat();
    void construireLaCarteDepliee();
    QHBoxLayout* construireLEnTeteDeLaCarte(const Card& carte, QWidget* card);
    QFrame* construireLaVersion(const Card& carte, std::size_t k, QWidget* card);
    QGridLayout* construireLesChangements(const std::vector<ChangementDUnChamp>& changes, std::int64_t rang,
                                          const Uuid& id, QWidget* cell);
    QWidget* construireLeCote(const ChangementDUnChamp& change, bool avant, std::int64_t rang, const Uuid& id,
                              QWidget* cell);
    QPushButton* construireLaRevelation(const ChangementDUnChamp& change, bool avant, std::int64_t rang,
                                        const Uuid& id, QWidget* cellule);
    QToolButton* construireLaCopie(const ChangementDUnChamp& change, bool avant, std::int64_t rang,
                                   const Uuid& id, QWidget* cellule);
    void placerLesWidgets();
    void rafraichirLesValeurs();
    int rangeeDeLaCarte(const Uuid& ficheID) const;

    VaultSession& session_;
    SecretClipboard& presse_;
    std::optional<Uuid> deplie_;
    std::optional<RestaurationDemandee> aRestaurer_;
    std::vector<Card> cartes_;
    std::vector<DeletedEntry> corbeille_;
    // The rows are to be computed again; a turn of the event loop is already asked for it.
    bool rechargementPrevu_ = false;
    bool planifie_ = false;
    bool calcul_ = false;
    std::uint64_t tour_ = 0;  // the computation whose rows are awaited

    QProgressBar* avancement_;
    QLabel* vide_;
    QListView* liste_;
    AnalyseListModel* modele_;
    QPointer<QWidget> sectionCorbeille_;
    QPointer<QWidget> carteDepliee_;
    std::optional<Uuid> carteDeplieeID_;
    QPointer<QMessageBox> confirmation_;
};

// The sheet over the main window: the analysis, then "Fermer" (also Escape).
class AnalyseSheet final : public QDialog {
    Q_OBJECT

public:
    AnalyseSheet(VaultSession& session, SecretClipboard& presse, QWidget* parent = nullptr);
    AnalysePane* pane() const { return pane_; }

private:
    AnalysePane* pane_;
};

}  // namespace tirelo
