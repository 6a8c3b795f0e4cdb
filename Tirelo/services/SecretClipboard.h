#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <string_view>
#include <vector>

#include "Tirelo/services/PasteboardWriting.h"

namespace tirelo {

class BootClockTimer;

// Every copy of a secret goes through here: the value goes on the clipboard marked as a secret,
// and is cleared after the delay unless something else was copied meanwhile. One object for
// the whole program, so that pending clears outlive the view that copied.
//
// A pending clear keeps the clipboard's change count, never the secret. The delay counts
// suspended time too. All pending clears run at once when the program quits (the clipboard
// manager would otherwise take the secret over). A desktop may ignore a clear asked by a window
// without focus (GNOME on Wayland does), so a clear made while the program was not active is
// asked again when it is activated, unless the clipboard changed since.
class SecretClipboard final : public QObject {
    Q_OBJECT
public:
    static constexpr auto defaultClearDelay = std::chrono::seconds(60);
    // How long after an activation the clears are asked again: the desktop first tells the
    // program what the clipboard holds now.
    static constexpr auto activationDelay = std::chrono::milliseconds(250);

    explicit SecretClipboard(std::shared_ptr<PasteboardWriting> pasteboard, QObject* parent = nullptr);
    // Runs the pending clears at once.
    ~SecretClipboard() override;

    const std::shared_ptr<PasteboardWriting>& pasteboard() const { return pasteboard_; }

    // Copies the value, cleared after the clipboard's delay (60 s unless set otherwise).
    void copy(std::string_view value) { copy(value, clearDelay_); }
    void copy(std::string_view value, std::chrono::nanoseconds clearAfter);
    std::chrono::nanoseconds clearDelay() const { return clearDelay_; }
    void setClearDelay(std::chrono::nanoseconds delay) { clearDelay_ = delay; }

    // The clears still waiting for their delay.
    std::size_t pendingCount() const { return pending_.size(); }
    // The clears to ask again at the next activation.
    std::size_t awaitingActivationCount() const { return afterActivation_.size(); }

public Q_SLOTS:
    // Runs every pending clear now: each clears if nothing was copied since its copy.
    void clearPendingNow();
    // Asks again the clears made while the program was not active.
    void recheckAfterActivation();

private:
    struct Pending {
        std::int64_t changeCount;
        std::unique_ptr<BootClockTimer> timer;
    };
    void run(std::list<Pending>::iterator pending, bool fromTimer);

    std::shared_ptr<PasteboardWriting> pasteboard_;
    std::list<Pending> pending_;
    std::vector<std::int64_t> afterActivation_;
    std::chrono::nanoseconds clearDelay_ = defaultClearDelay;
};

}  // namespace tirelo
