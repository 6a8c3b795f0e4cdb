/*
 * Runs one fingerprint check as a chain of D-Bus calls: verify() asks for the reader, then
 * onDevice(), onClaimed() and onStarted() each take an answer, move step_ on and send the next
 * call. A result, the deadline, a failed call or cancel() leads to finish(), which resets the
 * state and calls the caller's function. check_ changes at the start and at the end of a check,
 * which is how ask() tells a current answer from a late one. available() stands apart: it waits on
 * its own thread and shares just the bus and the stop flag.
 */
#include "Tirelo/services/FprintdPresenceCheck.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <utility>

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

// A call that timed out comes back as an error message too, so it takes the same path as a
// refusal.
bool failed(const QDBusMessage& reply) { return reply.type() != QDBusMessage::ReplyMessage; }

// Sorts errors into three: no reader, no enrolled finger or no service to talk to is notAvailable;
// a refused permission is authFailed; the rest, a timeout included, is internalComponent.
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

}  // namespace

FprintdPresenceCheck::FprintdPresenceCheck(QDBusConnection bus, std::chrono::milliseconds verifyTimeout)
    : bus_(std::move(bus)), verifyTimeout_(verifyTimeout), deadline_(new QTimer(this)) {
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this, [this] { finish(keychainStatus::userCanceled); });
}

FprintdPresenceCheck::~FprintdPresenceCheck() {
    // A check still running is stopped; nobody is told any more. The answers still awaited will
    // find no one: a reader they would have claimed is let go now, after them on the bus.
    done_ = nullptr;
    // Copied first, because finish() resets both. A check in the verifying step is stopped and
    // released by finish() itself, so the lines after it deal with the two steps whose answers are
    // still awaited.
    const Step step = step_;
    const QString device = device_;
    finish(keychainStatus::userCanceled);
    if (step == Step::starting) tell(device, QStringLiteral("VerifyStop"));
    if (step == Step::claiming || step == Step::starting) tell(device, QStringLiteral("Release"));
}

bool FprintdPresenceCheck::available() {
    if (!bus_.isConnected()) return false;
    const QDBusMessage device = callUnlessStopped(managerPath, QStringLiteral("GetDefaultDevice"), {});
    if (failed(device) || device.arguments().isEmpty()) return false;
    // An empty user name means the caller's own user.
    const QDBusMessage reply =
        callUnlessStopped(device.arguments().constFirst().value<QDBusObjectPath>().path(),
                          QStringLiteral("ListEnrolledFingers"), {QString()});
    if (failed(reply) || reply.arguments().isEmpty()) return false;
    return !reply.arguments().constFirst().toStringList().isEmpty();
}

void FprintdPresenceCheck::stop() {
    {
        // Set under the mutex, so that a waiter between its test and its wait cannot miss the
        // wake-up. The flag is not set back: later calls of available() give false.
        std::lock_guard lock(stopMutex_);
        stopped_ = true;
    }
    stopWake_.notify_all();
}

QDBusMessage FprintdPresenceCheck::callUnlessStopped(const QString& path, const QString& method,
                                                     const QVariantList& arguments) {
    const QString interface = path == managerPath ? managerInterface : deviceInterface;
    QDBusMessage message = QDBusMessage::createMethodCall(serviceName, path, interface, method);
    message.setArguments(arguments);
    // A blocking call cannot be ended from outside: the answer is awaited in short slices instead,
    // for as long as nobody stops the check.
    const QDBusPendingCall pending = bus_.asyncCall(message, callTimeoutMs());
    // The arrival of an answer does not wake the condition, hence the 10 ms slices: an answer
    // after 34 ms is noticed at about 40 ms. The wait lets go of the mutex, which is what allows
    // stop() to get in.
    std::unique_lock lock(stopMutex_);
    while (!stopped_ && !pending.isFinished()) stopWake_.wait_for(lock, std::chrono::milliseconds(10));
    // Being stopped wins even over an answer that has arrived; the error reply makes available()
    // return false.
    if (stopped_) return message.createErrorReply(QDBusError::Other, QStringLiteral("stopped"));
    return pending.reply();
}

void FprintdPresenceCheck::verify(std::string_view reason, std::function<void(std::int32_t)> done) {
    // Both refusals call `done` before verify() returns and leave a running check untouched.
    if (step_ != Step::idle) {
        if (done) done(keychainStatus::internalComponent);
        return;
    }
    if (!bus_.isConnected()) {
        if (done) done(keychainStatus::notAvailable);
        return;
    }
    // Raised before ask(), which copies the number into the answer's handler.
    ++check_;
    step_ = Step::finding;
    done_ = std::move(done);
    reason_ = QString::fromUtf8(reason.data(), static_cast<qsizetype>(reason.size()));
    ask(managerPath, managerInterface, QStringLiteral("GetDefaultDevice"), {},
        &FprintdPresenceCheck::onDevice);
}

void FprintdPresenceCheck::onDevice(const QDBusMessage& reply) {
    if (failed(reply) || reply.arguments().isEmpty())
        return finish(failed(reply) ? statusOf(reply) : keychainStatus::internalComponent);
    // The late handler below keeps its own copy of the path, since finish() clears device_ before
    // a late answer can come.
    device_ = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    step_ = Step::claiming;
    // Ended before the claim's answer: a reader claimed after all is let go.
    ask(device_, deviceInterface, QStringLiteral("Claim"), {QString()}, &FprintdPresenceCheck::onClaimed,
        [this, device = device_](const QDBusMessage& late) {
            if (!failed(late)) tell(device, QStringLiteral("Release"));
        });
}

void FprintdPresenceCheck::onClaimed(const QDBusMessage& reply) {
    // The claim failed, so there is no reader to release.
    if (failed(reply)) return finish(statusOf(reply));
    step_ = Step::starting;
    // Only the reader's owner on the bus can send its results.
    bus_.connect(serviceName, device_, deviceInterface, QStringLiteral("VerifyStatus"), this,
                 SLOT(onVerifyStatus(QString, bool)));
    ask(device_, deviceInterface, QStringLiteral("VerifyStart"), {QStringLiteral("any")},
        &FprintdPresenceCheck::onStarted, [this, device = device_](const QDBusMessage& late) {
            // A start that succeeded late has to be stopped before the release; one that failed
            // needs the release alone, as the claim still stands.
            if (!failed(late)) tell(device, QStringLiteral("VerifyStop"));
            tell(device, QStringLiteral("Release"));
        });
}

void FprintdPresenceCheck::onStarted(const QDBusMessage& reply) {
    if (failed(reply)) {
        // The reader is claimed but not verifying. This also clears device_, so finish() does not
        // disconnect the signal a second time.
        releaseDevice();
        return finish(statusOf(reply));
    }
    step_ = Step::verifying;
    Q_EMIT promptShown(reason_);
    deadline_->start(verifyTimeout_);
}

void FprintdPresenceCheck::cancel() { finish(keychainStatus::userCanceled); }

void FprintdPresenceCheck::onVerifyStatus(const QString& result, bool done) {
    // Results count from the start's answer until the check ends; others are dropped.
    if (step_ != Step::verifying) return;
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
    if (step_ == Step::idle) return;
    // Idle from here on, so a slot of promptEnded() that calls cancel() changes nothing.
    const Step step = std::exchange(step_, Step::idle);
    // An answer still awaited belongs to an ended check from now on.
    ++check_;
    deadline_->stop();
    if (step == Step::verifying) {
        // Stop comes before release, and both need device_, which releaseDevice() clears.
        tell(device_, QStringLiteral("VerifyStop"));
        Q_EMIT promptEnded();
        releaseDevice();
    } else if (step == Step::starting && !device_.isEmpty()) {
        // The start's answer lets the reader go.
        bus_.disconnect(serviceName, device_, deviceInterface, QStringLiteral("VerifyStatus"), this,
                        SLOT(onVerifyStatus(QString, bool)));
    }
    device_.clear();
    // Taken first: the answer may start another check.
    std::function<void(std::int32_t)> done = std::move(done_);
    // A moved-from std::function may still hold something; this makes it empty for certain.
    done_ = nullptr;
    if (done) done(status);
}

void FprintdPresenceCheck::releaseDevice() {
    // The arguments have to match those of the connect in onClaimed(), so device_ is cleared last.
    bus_.disconnect(serviceName, device_, deviceInterface, QStringLiteral("VerifyStatus"), this,
                    SLOT(onVerifyStatus(QString, bool)));
    tell(device_, QStringLiteral("Release"));
    device_.clear();
}

void FprintdPresenceCheck::ask(const QString& path, const QString& interface, const QString& method,
                               const QVariantList& arguments,
                               void (FprintdPresenceCheck::*then)(const QDBusMessage&),
                               std::function<void(const QDBusMessage&)> stale) {
    QDBusMessage message = QDBusMessage::createMethodCall(serviceName, path, interface, method);
    message.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, callTimeoutMs()), this);
    // The number is copied when the call is made. A first check runs as 1 and finish() makes it 2,
    // so an answer carrying 1 then goes to `stale`, or is dropped when there is none.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, then, stale = std::move(stale), check = check_](QDBusPendingCallWatcher* answered) {
                // Deleted later, because this runs inside the watcher's own signal.
                answered->deleteLater();
                const QDBusMessage reply = answered->reply();
                if (check == check_)
                    (this->*then)(reply);
                else if (stale)
                    stale(reply);
            });
}

void FprintdPresenceCheck::tell(const QString& device, const QString& method) {
    // An empty path means no reader is held, and it would not be a valid object path.
    if (device.isEmpty()) return;
    bus_.send(QDBusMessage::createMethodCall(serviceName, device, deviceInterface, method));
}

}  // namespace tirelo
