#pragma once

#include <QApplication>
#include <QObject>
#include <QWidget>
#include <functional>
#include <memory>

#include "Tirelo/services/SecretClipboard.h"
#include "Tirelo/services/SystemPasteboard.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/views/EntriesWindow.h"

namespace tirelo::bench {

// The program's one clipboard, as the composition root gives it to every window.
inline SecretClipboard& presse() {
    static auto* clipboard = new SecretClipboard(std::make_shared<SystemPasteboard>(), qApp);
    return *clipboard;
}

// The page the root view would show: a window built when the stage becomes unlocked. `built`, when
// set, sees each window once it is shown, before anything paints it.
struct Root {
    VaultSession& session;
    std::unique_ptr<EntriesWindow> window;
    std::function<void(EntriesWindow&)> built;

    explicit Root(VaultSession& s) : session(s) {
        QObject::connect(&session, &VaultSession::stageChanged, [this] {
            if (session.stage() == VaultSession::Stage::unlocked) build();
        });
    }
    ~Root() { QObject::disconnect(&session, nullptr, nullptr, nullptr); }

    void build() {
        window = std::make_unique<EntriesWindow>(session, presse(), EntriesWindow::Services{});
        window->resize(1200, 800);
        window->show();
        if (built) built(*window);
    }
};

// Every queued step, then a paint of the whole window, synchronously.
inline void settleAndPaint(QWidget& window) {
    QApplication::processEvents();
    window.repaint();
}

}  // namespace tirelo::bench
