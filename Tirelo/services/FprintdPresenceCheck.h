#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <string_view>

#include "Tirelo/services/PresenceCheck.h"

class QEventLoop;

namespace tirelo {

// The fingerprint check through fprintd on the system bus: the default reader, its enrolled
// fingers for this user, then claim, verify any finger, stop and release.
//
// verify() waits in a local event loop until fprintd answers, the check is cancelled or the time
// is up: timers and D-Bus signals of the program run meanwhile, so a caller must look at its own
// state again afterwards. promptShown/promptEnded let a screen show the reason while it waits.
class FprintdPresenceCheck final : public QObject, public PresenceCheck {
    Q_OBJECT
public:
    static constexpr auto defaultVerifyTimeout = std::chrono::seconds(30);
    static constexpr auto callTimeout = std::chrono::seconds(5);

    explicit FprintdPresenceCheck(QDBusConnection bus = QDBusConnection::systemBus(),
                                  std::chrono::milliseconds verifyTimeout = defaultVerifyTimeout);
    ~FprintdPresenceCheck() override;

    bool available() override;
    std::int32_t verify(std::string_view reason) override;

public Q_SLOTS:
    // Ends a running verify() as cancelled by the user.
    void cancel();

Q_SIGNALS:
    void promptShown(const QString& reason);
    void promptEnded();

private Q_SLOTS:
    void onVerifyStatus(const QString& result, bool done);

private:
    void finish(std::int32_t status);

    QDBusConnection bus_;
    std::chrono::milliseconds verifyTimeout_;
    bool verifying_ = false;
    QEventLoop* waiting_ = nullptr;
    std::int32_t outcome_ = 0;
};

}  // namespace tirelo
