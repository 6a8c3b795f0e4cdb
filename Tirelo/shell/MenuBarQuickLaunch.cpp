/*
 * Shows a tray icon whose click runs a callback, through the same method that a direct call uses.
 */
#include "Tirelo/shell/MenuBarQuickLaunch.h"

#include <QIcon>
#include <QSystemTrayIcon>

namespace tirelo {

MenuBarQuickLaunch::MenuBarQuickLaunch(std::function<void()> onActivate, QObject* parent)
    : QObject(parent), onActivate_(std::move(onActivate)) {
    // Tested only once: a tray that appears later gets no icon from this object.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    QIcon icon(QStringLiteral(":/tirelo/lock.svg"));
    // Monochrome, so desktops that tint tray icons may do so.
    icon.setIsMask(true);
    statusItem_ = new QSystemTrayIcon(icon, this);
    statusItem_->setObjectName(QStringLiteral("menuBarQuickLaunch"));
    connect(statusItem_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Double clicks, middle clicks and context menu requests arrive with other reasons and are
        // ignored.
        if (reason == QSystemTrayIcon::Trigger) clique();
    });
    statusItem_->show();
}

MenuBarQuickLaunch::~MenuBarQuickLaunch() = default;

void MenuBarQuickLaunch::clique() {
    if (onActivate_) onActivate_();
}

}  // namespace tirelo
