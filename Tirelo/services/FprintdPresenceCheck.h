#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include "Tirelo/services/PresenceCheck.h"

class QDBusMessage;
class QTimer;

namespace tirelo {

// The fingerprint check through fprintd on the system bus: the default reader, its enrolled
// fingers for this user, then claim, verify any finger, stop and release.
//
// verify() returns at once: the reader is found, claimed and started through calls whose answers
// come on the event loop, so a fprintd that does not answer holds nothing but the check (each call
// gives up after callTimeout). fprintd's VerifyStatus signal, the deadline (30 s count as
// cancelled), a failed call or cancel() end it, and only then is `done` called, from the event
// loop: a caller looks at its own state again then. promptShown/promptEnded let a screen show the
// reason while it waits. available() blocks; the key cache asks it on a thread of its own, and
// stop() ends its wait at the program's end.
class FprintdPresenceCheck final : public QObject, public PresenceCheck {
    Q_OBJECT
public:
    static constexpr auto defaultVerifyTimeout = std::chrono::seconds(30);
    static constexpr auto callTimeout = std::chrono::seconds(5);

    explicit FprintdPresenceCheck(QDBusConnection bus = QDBusConnection::systemBus(),
                                  std::chrono::milliseconds verifyTimeout = defaultVerifyTimeout);
    ~FprintdPresenceCheck() override;

    bool available() override;
    void stop() override;
    // A second check while one runs is refused at once (internalComponent).
    void verify(std::string_view reason, std::function<void(std::int32_t)> done) override;
    // From verify() until the check ended.
    bool verifying() const { return step_ != Step::idle; }

public Q_SLOTS:
    // Ends a running check as cancelled by the user.
    void cancel();

Q_SIGNALS:
    void promptShown(const QString& reason);
    void promptEnded();

private Q_SLOTS:
    void onVerifyStatus(const QString& result, bool done);

private:
    enum class Step { idle, finding, claiming, starting, verifying };

    void finish(std::int32_t status);
    void releaseDevice();
    void onDevice(const QDBusMessage& reply);
    void onClaimed(const QDBusMessage& reply);
    void onStarted(const QDBusMessage& reply);
    // Calls `method` without waiting; `then` gets the answer on the event loop while the check it
    // was made for still runs (an answer for an ended one goes to `stale`).
    void ask(const QString& path, const QString& interface, const QString& method,
             const QVariantList& arguments, void (FprintdPresenceCheck::*then)(const QDBusMessage&),
             std::function<void(const QDBusMessage&)> stale = {});
    // A call whose answer nobody waits for.
    void tell(const QString& device, const QString& method);

    // The answer to a call of available(), or an error once stop() was called.
    QDBusMessage callUnlessStopped(const QString& path, const QString& method, const QVariantList& arguments);

    QDBusConnection bus_;
    std::chrono::milliseconds verifyTimeout_;
    QTimer* deadline_;
    Step step_ = Step::idle;
    quint64 check_ = 0;  // the running check's number
    QString reason_;
    QString device_;
    std::function<void(std::int32_t)> done_;
    // stop(), told to the thread that asks available().
    std::mutex stopMutex_;
    std::condition_variable stopWake_;
    bool stopped_ = false;
};

}  // namespace tirelo
