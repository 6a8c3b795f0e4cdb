#pragma once

#include <QDateTime>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "Tirelo/updates/ReglageDeMiseAJour.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tirelo {

class MiseAJour;
class Updater;

// The "Mise à jour" tab of the settings: the installed version and the last check, the two
// automatic settings and the check at once (or why updates are off), and what a check sends.
// The updater keeps the settings; the pane's three fields are copies read again on each showing.
class MiseAJourPane : public QWidget {
    Q_OBJECT
public:
    explicit MiseAJourPane(MiseAJour& miseAJour, QWidget* parent = nullptr);

    bool rechercheAutomatique() const { return rechercheAutomatique_; }
    bool installationAutomatique() const { return installationAutomatique_; }
    const std::optional<QDateTime>& derniereRecherche() const { return derniereRecherche_; }

    void rafraichir();
    void appliquerRechercheAutomatique();
    void appliquerInstallationAutomatique();
    void rechercherMaintenant();

    // " à l'adresse " and the feed's host, or nothing without a setting.
    static QString adresseDuFlux(const std::optional<ReglageDeMiseAJour>& reglage);
    // The explanation's two paragraphs.
    static QStringList explication(const std::optional<ReglageDeMiseAJour>& reglage);
    // The last check in the long date and short time of the locale, or "Jamais".
    static QString texteDeLaDerniereRecherche(const std::optional<QDateTime>& date);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QGroupBox* construireLaVersion(Updater* updater);
    QGroupBox* construireLEtat(Updater* updater);
    void construireLesReglages(Updater* updater, QVBoxLayout* stateLayout);
    void construireLOccupation();
    QGroupBox* construireLExplication();
    void setRechercheAutomatique(bool on);
    void setInstallationAutomatique(bool on);
    void setDerniereRecherche(std::optional<QDateTime> date);
    void montrerLOccupation();

    MiseAJour& miseAJour_;
    bool rechercheAutomatique_ = false;
    bool installationAutomatique_ = false;
    std::optional<QDateTime> derniereRecherche_;
    QLabel* derniereRechercheLabel_ = nullptr;
    QCheckBox* rechercheCase_ = nullptr;
    QCheckBox* installationCase_ = nullptr;
    QWidget* occupation_ = nullptr;
    QLabel* occupationTexte_ = nullptr;
};

}  // namespace tirelo
