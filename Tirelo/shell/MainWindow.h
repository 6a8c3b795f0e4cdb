#pragma once

#include <QMainWindow>

namespace tirelo {

class RootView;
class TireloApp;

// One window of the scene "tirelo-principal": the root view and the shared menus. Deleted when
// closed.
class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(TireloApp& app, QWidget* parent = nullptr);
    ~MainWindow() override;

    RootView* rootView() const { return root_; }

private:
    RootView* root_;
};

}  // namespace tirelo
