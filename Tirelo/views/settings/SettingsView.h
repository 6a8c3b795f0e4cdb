#pragma once

#include <QWidget>
#include <memory>

#include "Tirelo/views/settings/BackupPane.h"

class QTabWidget;

namespace tirelo {

class FileChooser;
class VaultSession;

// The settings window's content: the six panes in tabs, in a fixed order.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    // `updatePane` is the updater's own pane, built by its owner and placed in its tab.
    SettingsView(VaultSession& session, QWidget* updatePane, std::shared_ptr<FileChooser> chooser,
                 BackupPane::Import1PIF import1PIF, QWidget* parent = nullptr);
    ~SettingsView() override;

    QTabWidget* onglets() const { return onglets_; }

private:
    QTabWidget* onglets_;
};

}  // namespace tirelo
