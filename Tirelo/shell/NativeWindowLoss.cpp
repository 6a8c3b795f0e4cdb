#include "Tirelo/shell/NativeWindowLoss.h"

#include <xcb/xcb.h>

namespace tirelo {

bool NativeWindowLoss::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Only the server's own notice: one sent by a client (the high bit set) proves nothing.
    if (event->response_type != XCB_DESTROY_NOTIFY) return false;
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    // Qt selects the structure of its top-level windows only: the window's own notice.
    if (destroyed->event == destroyed->window && lost_) lost_(static_cast<WId>(destroyed->window));
    return false;
}

}  // namespace tirelo
