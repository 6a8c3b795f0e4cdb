#pragma once

#include <QObject>
#include <functional>

class QSystemTrayIcon;

namespace tirelo {

// The lock icon in the desktop's tray; a click brings the vault window forward. Without a tray
// it does nothing, silently.
class MenuBarQuickLaunch final : public QObject {
    Q_OBJECT

public:
    explicit MenuBarQuickLaunch(std::function<void()> onActivate, QObject* parent = nullptr);
    ~MenuBarQuickLaunch() override;

    // Runs the action, as a click on the icon does.
    void clique();
    // The tray item; null when the desktop has no tray.
    QSystemTrayIcon* statusItem() const { return statusItem_; }

private:
    std::function<void()> onActivate_;
    QSystemTrayIcon* statusItem_ = nullptr;
};

}  // namespace tirelo
