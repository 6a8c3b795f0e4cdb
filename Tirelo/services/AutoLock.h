#pragma once

#include <QObject>
#include <functional>
#include <string_view>

#include "TireloCore/base/Date.h"

class QEvent;
class QTimer;

namespace tirelo {

class Preferences;

// Locks the open vault once the user has left the program idle for the chosen delay. Input to
// this program counts as activity (button presses and double clicks of the left and right
// buttons, mouse moves with no button held, key presses including shortcuts, the wheel); key
// and button releases, drags and input to other programs do not. Looks every interval at the
// time since the last input, in menus and modal dialogs too.
class AutoLock final : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view delaiKey = "tirelo.autoLock.delaiSecondes";
    static constexpr double delaiParDefaut = 300;
    static constexpr double intervalleParDefaut = 15;

    // `delai`: the idle delay in seconds, asked at every check (0 or less: never);
    // `maintenant`: the clock; `estOuvert`: whether the vault is open; `onLock`: the lock.
    AutoLock(std::function<double()> delai, std::function<Date()> maintenant, std::function<bool()> estOuvert,
             std::function<void()> onLock, QObject* parent = nullptr);
    ~AutoLock() override;

    // Stops, then checks every `intervalSeconds` and watches the program's input.
    void demarrer(double intervalSeconds = intervalleParDefaut);
    void arreter();
    // The check; true when it locked.
    bool verifier();
    void noterActivite();

    bool estDemarre() const;
    Date derniereActivite() const { return derniereActivite_; }

    // The delay stored in the preferences: the number under delaiKey (a settings file gives it
    // back as text, read in the C locale), 300 when absent or not a number.
    static double delaiEnregistre(const Preferences& preferences);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const std::function<double()> delai_;
    const std::function<Date()> maintenant_;
    const std::function<bool()> estOuvert_;
    const std::function<void()> onLock_;
    Date derniereActivite_;
    QTimer* minuterie_ = nullptr;
    bool moniteur_ = false;
};

}  // namespace tirelo
