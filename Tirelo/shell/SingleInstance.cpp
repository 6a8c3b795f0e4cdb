/*
 * Uses ownership of a session-bus name as a per-user lock, and the object exported beside it as
 * the way to reach the owner. A start whose claim() returns another can call askRunningInstance(),
 * which invokes ShowMainWindow in the owner and so runs its stored action.
 */
#include "Tirelo/shell/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>

namespace tirelo {

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

SingleInstance::~SingleInstance() {
    // Only a successful claim leaves anything to withdraw.
    if (!registered_) return;
    bus_.unregisterObject(QString::fromLatin1(objectPath));
    bus_.unregisterService(QString::fromLatin1(serviceName));
}

SingleInstance::Claim SingleInstance::claim() {
    if (!bus_.isConnected() || !bus_.interface()) return Claim::noBus;
    // The object first, so that whoever sees the name can already call it.
    if (!bus_.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportScriptableSlots))
        return Claim::noBus;
    // Without queueing, a name already held is refused at once.
    const auto reply = bus_.interface()->registerService(QString::fromLatin1(serviceName),
                                                         QDBusConnectionInterface::DontQueueService,
                                                         QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        registered_ = true;
        return Claim::first;
    }
    // Reached when the name is held, and also when the bus returns an error.
    bus_.unregisterObject(QString::fromLatin1(objectPath));
    return Claim::another;
}

bool SingleInstance::askRunningInstance(QDBusConnection bus, int timeoutMs) {
    if (!bus.isConnected()) return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(serviceName), QString::fromLatin1(objectPath),
                                       QString::fromLatin1(interfaceName), QStringLiteral("ShowMainWindow"));
    // A timeout comes back as an error message, hence false.
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::ShowMainWindow() {
    // Answered first; the window comes up from the event loop.
    QTimer::singleShot(0, this, [this] {
        // With no action set, the caller still gets its reply.
        if (onShow_) onShow_();
    });
}

}  // namespace tirelo
