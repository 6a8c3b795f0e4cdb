#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <cstddef>
#include <functional>
#include <optional>

#include "Tirelo/updates/ReglageDeMiseAJour.h"
#include "Tirelo/updates/Updater.h"

namespace tirelo {

class UpdateWindows;

// The program's one update controller. When it is made it decides once whether this build can
// update itself; only then does it make and start the updater, through which every update action
// goes, and the dialogs that show the updater's results.
class MiseAJour : public QObject {
    Q_OBJECT
public:
    // Why updates are off.
    class Sommeil {
    public:
        enum Kind { versionDEssai, sansFlux };
        constexpr Sommeil(Kind cas) : cas_(cas) {}
        constexpr Kind cas() const { return cas_; }
        bool operator==(const Sommeil&) const = default;

        // A test run sleeps whatever the setting; else a build without a setting; else nothing.
        static std::optional<Sommeil> pour(bool testRun, const std::optional<ReglageDeMiseAJour>& reglage);

    private:
        Kind cas_;
    };

    // The composition root's: the build's information list, the user's settings, the network.
    explicit MiseAJour(bool testRun, QObject* parent = nullptr);
    MiseAJour(bool testRun, QVariantMap informations, UpdaterEnvironment environnement,
              QObject* parent = nullptr);
    ~MiseAJour() override;

    const std::optional<ReglageDeMiseAJour>& reglage() const { return reglage_; }
    const std::optional<Sommeil>& sommeil() const { return sommeil_; }
    // Present exactly when awake.
    Updater* controleur() const { return controleur_; }
    UpdateWindows* fenetres() const { return fenetres_; }
    const QVariantMap& informations() const { return informations_; }

    // The menu command's action: a check now, shown in the updater's dialogs; nothing when asleep.
    void checkForUpdates();

    // "short version (build number)"; "?" for a value that is missing or not text.
    static QString versionInstallee(const QVariantMap& informations);

private:
    QVariantMap informations_;
    std::optional<ReglageDeMiseAJour> reglage_;
    std::optional<Sommeil> sommeil_;
    Updater* controleur_ = nullptr;
    UpdateWindows* fenetres_ = nullptr;
};

}  // namespace tirelo

template <>
struct std::hash<tirelo::MiseAJour::Sommeil> {
    std::size_t operator()(const tirelo::MiseAJour::Sommeil& s) const noexcept {
        return std::hash<int>()(static_cast<int>(s.cas()));
    }
};
