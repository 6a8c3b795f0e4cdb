#pragma once

#include <QAbstractNativeEventFilter>
#include <QWidget>
#include <functional>

namespace tirelo {

// Reports a top-level native window that the X server destroyed (another client's
// XDestroyWindow, as `xdotool windowclose` does). Qt keeps such a widget "visible" with a dead
// window, so nothing of it can show again; the program has to let the widget go itself.
// Reports the program's own destructions too, once their widget is gone: the receiver matches
// the id against the widgets still there.
class NativeWindowLoss final : public QAbstractNativeEventFilter {
public:
    explicit NativeWindowLoss(std::function<void(WId)> lost) : lost_(std::move(lost)) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void(WId)> lost_;
};

}  // namespace tirelo
