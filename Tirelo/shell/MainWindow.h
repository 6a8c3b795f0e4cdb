#pragma once

#include <QMainWindow>
#include <functional>

#include "Tirelo/shell/RootView.h"

class QAction;
class QLabel;

namespace tirelo {

class SecretClipboard;
class VaultSession;

// One window of the scene "tirelo-principal": the root view and the shared menus. Deleted when
// closed.
class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    // What the window takes from the program, built by the composition root.
    struct Services {
        // The shared menu commands, owned by the program.
        QAction* about = nullptr;
        QAction* checkForUpdates = nullptr;
        QAction* settings = nullptr;
        QAction* quit = nullptr;
        QAction* newWindow = nullptr;
        QAction* openPasswordGenerator = nullptr;
        QAction* importSpreadsheet = nullptr;
        // Asked on every close, the window manager's included: true keeps the window.
        std::function<bool(MainWindow*)> keepOnClose;
        RootView::Services root;
    };

    MainWindow(VaultSession& session, SecretClipboard& secretClipboard, Services services,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    RootView* rootView() const { return root_; }
    // Says at the foot of the window that the program ends once the running work has ended.
    void showClosingNotice(const QString& text);
    QLabel* closingNotice() const { return closingNotice_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<bool(MainWindow*)> keepOnClose_;
    RootView* root_;
    QLabel* closingNotice_ = nullptr;
};

}  // namespace tirelo
