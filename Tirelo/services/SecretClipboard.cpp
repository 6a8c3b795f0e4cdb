/*
 * Puts secrets on the clipboard and takes them off again by comparing change counts. Each copy
 * adds an entry with a timer and the count read just after the write. The timer, a failed start,
 * the quit and the destructor all lead to run, which clears only while that count still holds.
 * Counts of clears made while inactive wait in afterActivation_ for the next activation.
 */
#include "Tirelo/services/SecretClipboard.h"

#include <QGuiApplication>
#include <QTimer>
#include <utility>

#include "Tirelo/services/BootClockTimer.h"

namespace tirelo {

namespace {

bool applicationActive() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

}  // namespace

SecretClipboard::SecretClipboard(std::shared_ptr<PasteboardWriting> pasteboard, QObject* parent)
    : QObject(parent), pasteboard_(std::move(pasteboard)) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, &SecretClipboard::clearPendingNow);
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive && !afterActivation_.empty())
                QTimer::singleShot(activationDelay, this, &SecretClipboard::recheckAfterActivation);
        });
    }
}

SecretClipboard::~SecretClipboard() { clearPendingNow(); }

void SecretClipboard::copy(std::string_view value, std::chrono::nanoseconds clearAfter) {
    pasteboard_->writeConcealed(value);
    auto pending = pending_.insert(pending_.end(),
                                   Pending{pasteboard_->changeCount(), std::make_unique<BootClockTimer>()});
    // The captured iterator stays valid while other entries come and go, as std::list guarantees.
    connect(pending->timer.get(), &BootClockTimer::timeout, this, [this, pending] { run(pending, true); });
    // With no timer running, the value is cleared at once rather than left without a pending
    // clear.
    if (!pending->timer->start(clearAfter)) run(pending, false);
}

void SecretClipboard::run(std::list<Pending>::iterator pending, bool fromTimer) {
    const std::int64_t remembered = pending->changeCount;
    // A timer that is calling goes once its signal has returned.
    if (fromTimer) pending->timer.release()->deleteLater();
    pending_.erase(pending);
    // After copies at counts 5 and 6, the first entry finds 6 and leaves the newer value to the
    // second.
    if (pasteboard_->changeCount() != remembered) return;
    pasteboard_->clearContents();
    // Read after the clear, so that the clear's own change is not taken for someone else's copy.
    if (!applicationActive()) afterActivation_.push_back(pasteboard_->changeCount());
}

void SecretClipboard::clearPendingNow() {
    while (!pending_.empty()) run(pending_.begin(), false);
}

void SecretClipboard::recheckAfterActivation() {
    std::vector<std::int64_t> counts;
    counts.swap(afterActivation_);
    for (std::int64_t count : counts) {
        if (pasteboard_->changeCount() == count) {
            pasteboard_->clearContents();
            return;
        }
    }
}

}  // namespace tirelo
