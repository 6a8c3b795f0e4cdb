#pragma once

#include <QObject>

namespace tirelo {

// The watch for a vault header arriving late from the cloud. Whoever ends the watch cancels it
// rather than only dropping it: a watch still referenced elsewhere (a timer, a pending call)
// must stop acting. `cancel` takes effect once; the work behind the watch connects to
// `cancelled` or checks `isCancelled` before it acts.
class CancellableTask : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool isCancelled() const { return cancelled_; }
    void cancel() {
        if (cancelled_) return;
        cancelled_ = true;
        Q_EMIT cancelled();
    }

Q_SIGNALS:
    void cancelled();

private:
    bool cancelled_ = false;
};

}  // namespace tirelo
