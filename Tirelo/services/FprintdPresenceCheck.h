#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "Tirelo/services/PresenceCheck.h"

class QTimer;

namespace tirelo {

// The fingerprint check through fprintd on the system bus: the default reader, its enrolled
// fingers for this user, then claim, verify any finger, stop and release.
//
// verify() claims the reader, starts the check and returns; fprintd's VerifyStatus signal, the
// deadline (30 s count as cancelled) or cancel() end it, and only then is `done` called, from the
// event loop: a caller looks at its own state again then. promptShown/promptEnded let a screen
// show the reason while it waits.
class FprintdPresenceCheck final : public QObject, public PresenceCheck {
    Q_OBJECT
public:
    static constexpr auto defaultVerifyTimeout = std::chrono::seconds(30);
    static constexpr auto callTimeout = std::chrono::seconds(5);

    explicit FprintdPresenceCheck(QDBusConnection bus = QDBusConnection::systemBus(),
                                  std::chrono::milliseconds verifyTimeout = defaultVerifyTimeout);
    ~FprintdPresenceCheck() override;

    bool available() override;
    // A second check while one runs is refused at once (internalComponent).
    void verify(std::string_view reason, std::function<void(std::int32_t)> done) override;
    bool verifying() const { return verifying_; }

public Q_SLOTS:
    // Ends a running check as cancelled by the user.
    void cancel();

Q_SIGNALS:
    void promptShown(const QString& reason);
    void promptEnded();

private Q_SLOTS:
    void onVerifyStatus(const QString& result, bool done);

private:
    void finish(std::int32_t status);
    void releaseDevice();

    QDBusConnection bus_;
    std::chrono::milliseconds verifyTimeout_;
    QTimer* deadline_;
    bool verifying_ = false;
    QString device_;
    std::function<void(std::int32_t)> done_;
};

}  // namespace tirelo
