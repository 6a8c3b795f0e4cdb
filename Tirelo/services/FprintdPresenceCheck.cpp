#include "Tirelo/services/FprintdPresenceCheck.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include "Tirelo/services/SecretStore.h"

namespace tirelo {

namespace {

const QString serviceName = QStringLiteral("net.reactivated.Fprint");
const QString managerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString managerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
const QString deviceInterface = QStringLiteral("net.reactivated.Fprint.Device");
const QString errorPrefix = QStringLiteral("net.reactivated.Fprint.Error.");

int callTimeoutMs() {
    return static_cast<int>(std::chrono::milliseconds(FprintdPresenceCheck::callTimeout).count());
}

QDBusMessage call(QDBusConnection& bus, const QString& path, const QString& interface, const QString& method,
                  const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(serviceName, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, callTimeoutMs());
}

bool failed(const QDBusMessage& reply) { return reply.type() != QDBusMessage::ReplyMessage; }

std::int32_t statusOf(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    if (name == errorPrefix + "NoSuchDevice" || name == errorPrefix + "NoEnrolledPrints" ||
        name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        name.startsWith("org.freedesktop.DBus.Error.Spawn"))
        return keychainStatus::notAvailable;
    if (name == errorPrefix + "PermissionDenied") return keychainStatus::authFailed;
    return keychainStatus::internalComponent;
}

// The default reader's object path, or an empty one with `status` set.
QString defaultDevice(QDBusConnection& bus, std::int32_t& status) {
    if (!bus.isConnected()) {
        status = keychainStatus::notAvailable;
        return {};
    }
    const QDBusMessage reply = call(bus, managerPath, managerInterface, QStringLiteral("GetDefaultDevice"));
    if (failed(reply) || reply.arguments().isEmpty()) {
        status = failed(reply) ? statusOf(reply) : keychainStatus::internalComponent;
        return {};
    }
    status = keychainStatus::success;
    return reply.arguments().constFirst().value<QDBusObjectPath>().path();
}

}  // namespace

FprintdPresenceCheck::FprintdPresenceCheck(QDBusConnection bus, std::chrono::milliseconds verifyTimeout)
    : bus_(std::move(bus)), verifyTimeout_(verifyTimeout), deadline_(new QTimer(this)) {
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this, [this] { finish(keychainStatus::userCanceled); });
}

FprintdPresenceCheck::~FprintdPresenceCheck() {
    // A check still running is stopped; nobody is told any more.
    done_ = nullptr;
    if (verifying_) finish(keychainStatus::userCanceled);
}

bool FprintdPresenceCheck::available() {
    std::int32_t status = keychainStatus::success;
    const QString device = defaultDevice(bus_, status);
    if (device.isEmpty()) return false;
    // An empty user name means the caller's own user.
    const QDBusMessage reply =
        call(bus_, device, deviceInterface, QStringLiteral("ListEnrolledFingers"), {QString()});
    if (failed(reply) || reply.arguments().isEmpty()) return false;
    return !reply.arguments().constFirst().toStringList().isEmpty();
}

void FprintdPresenceCheck::verify(std::string_view reason, std::function<void(std::int32_t)> done) {
    if (verifying_) {
        if (done) done(keychainStatus::internalComponent);
        return;
    }
    std::int32_t status = keychainStatus::success;
    const QString device = defaultDevice(bus_, status);
    if (device.isEmpty()) {
        if (done) done(status);
        return;
    }
    QDBusMessage reply = call(bus_, device, deviceInterface, QStringLiteral("Claim"), {QString()});
    if (failed(reply)) {
        if (done) done(statusOf(reply));
        return;
    }
    device_ = device;
    // Only the reader's owner on the bus can send its results.
    bus_.connect(serviceName, device_, deviceInterface, QStringLiteral("VerifyStatus"), this,
                 SLOT(onVerifyStatus(QString, bool)));
    reply = call(bus_, device_, deviceInterface, QStringLiteral("VerifyStart"), {QStringLiteral("any")});
    if (failed(reply)) {
        releaseDevice();
        if (done) done(statusOf(reply));
        return;
    }
    verifying_ = true;
    done_ = std::move(done);
    Q_EMIT promptShown(QString::fromUtf8(reason.data(), static_cast<qsizetype>(reason.size())));
    deadline_->start(verifyTimeout_);
}

void FprintdPresenceCheck::cancel() { finish(keychainStatus::userCanceled); }

void FprintdPresenceCheck::onVerifyStatus(const QString& result, bool done) {
    if (result == QLatin1String("verify-match")) {
        finish(keychainStatus::success);
    } else if (result == QLatin1String("verify-disconnected") ||
               result == QLatin1String("verify-unknown-error")) {
        finish(keychainStatus::internalComponent);
    } else if (done) {
        // A no-match, or a retry that fprintd ends the check with.
        finish(keychainStatus::authFailed);
    }
}

void FprintdPresenceCheck::finish(std::int32_t status) {
    // The first answer holds; later signals of the same check change nothing.
    if (!verifying_) return;
    verifying_ = false;
    deadline_->stop();
    call(bus_, device_, deviceInterface, QStringLiteral("VerifyStop"));
    Q_EMIT promptEnded();
    releaseDevice();
    // Taken first: the answer may start another check.
    std::function<void(std::int32_t)> done = std::move(done_);
    done_ = nullptr;
    if (done) done(status);
}

void FprintdPresenceCheck::releaseDevice() {
    bus_.disconnect(serviceName, device_, deviceInterface, QStringLiteral("VerifyStatus"), this,
                    SLOT(onVerifyStatus(QString, bool)));
    call(bus_, device_, deviceInterface, QStringLiteral("Release"));
    device_.clear();
}

}  // namespace tirelo
