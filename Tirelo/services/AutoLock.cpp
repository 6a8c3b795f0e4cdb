/*
 * Keeps the date of the last input and, at each timer tick, compares its age with the idle delay,
 * calling the lock callback once the delay is reached. demarrer() sets up both sides: a repeating
 * timer that runs verifier(), and an event filter on the application that lets eventFilter() see
 * its input. The two sides meet in derniereActivite_, which verifier() also moves forward while
 * the vault is closed and after a lock.
 */
#include "Tirelo/services/AutoLock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <utility>

#include "Tirelo/session/Preferences.h"

namespace tirelo {

namespace {

bool isActivity(const QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            // Qt turns a second press into a double click; the middle button is no activity.
            const auto button = static_cast<const QMouseEvent*>(event)->button();
            return button == Qt::LeftButton || button == Qt::RightButton;
        }
        case QEvent::MouseMove: return static_cast<const QMouseEvent*>(event)->buttons() == Qt::NoButton;
        // A shortcut's key is offered as an override and may never arrive as a key press.
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel: return true;
        default: return false;
    }
}

}  // namespace

// derniereActivite_ is filled by calling the member maintenant_, so maintenant_ has to stay
// declared before it in the class.
AutoLock::AutoLock(std::function<double()> delai, std::function<Date()> maintenant,
                   std::function<bool()> estOuvert, std::function<void()> onLock, QObject* parent)
    : QObject(parent),
      delai_(std::move(delai)),
      maintenant_(std::move(maintenant)),
      estOuvert_(std::move(estOuvert)),
      onLock_(std::move(onLock)),
      derniereActivite_(maintenant_()) {}

AutoLock::~AutoLock() = default;

void AutoLock::demarrer(double intervalSeconds) {
    // A second start replaces the timer and the filter instead of adding to them.
    arreter();
    minuterie_ = new QTimer(this);
    minuterie_->setInterval(std::chrono::milliseconds(std::llround(intervalSeconds * 1000)));
    connect(minuterie_, &QTimer::timeout, this, [this] { verifier(); });
    minuterie_->start();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        // Remembered so that arreter() takes back the filter just when one was installed.
        moniteur_ = true;
    }
}

void AutoLock::arreter() {
    if (minuterie_) {
        minuterie_->stop();
        delete minuterie_;
        minuterie_ = nullptr;
    }
    if (moniteur_) {
        if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
        moniteur_ = false;
    }
}

bool AutoLock::estDemarre() const { return minuterie_ != nullptr; }

bool AutoLock::verifier() {
    if (!estOuvert_()) {
        // Time spent closed does not count: a vault just opened is not locked for it.
        derniereActivite_ = maintenant_();
        return false;
    }
    const double delai = delai_();
    // Also false for a delay that is not a number.
    if (!(delai > 0)) return false;
    // With a delay of 300 and the last input at 1000, a check at 1290 finds 290 and waits; the
    // next one, 15 s later, finds 305 and locks.
    const double idle = maintenant_().secondsSinceReference() - derniereActivite_.secondsSinceReference();
    if (idle < delai) return false;
    onLock_();
    derniereActivite_ = maintenant_();
    return true;
}

void AutoLock::noterActivite() { derniereActivite_ = maintenant_(); }

bool AutoLock::eventFilter(QObject* watched, QEvent* event) {
    if (isActivity(event)) noterActivite();
    // The base class answers false, so the event still reaches its receiver.
    return QObject::eventFilter(watched, event);
}

double AutoLock::delaiEnregistre(const Preferences& preferences) {
    return preferences.number(delaiKey).value_or(delaiParDefaut);
}

}  // namespace tirelo
