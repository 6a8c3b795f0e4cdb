#pragma once

// The session's key operations end on the event loop once their derivation is done. These run
// one with plain texts and wait for its end; each gives the operation's result (false when it
// never ended).
#include <QCoreApplication>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "Tirelo/session/KeyCache.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionRecovery.h"
#include "Tirelo/session/VaultSessionReset.h"
#include "Tirelo/session/VaultSessionWork.h"
#include "tests/support/EventLoopWait.h"

namespace tirelo::test {

// Runs the event loop until `done` holds, for as long as long work may take (`ms`). When the wait
// expires, the session's running work is stopped and waited for, so that what the test does next
// (another case, another work) starts without it; false then.
template <class Predicate>
bool waitForWork(VaultSession& session, Predicate done, int ms = longWorkWaitMs) {
    if (waitUntil(done, ms)) return true;
    work::cancel(session);
    waitUntil([&] { return !session.travail(); }, longWorkWaitMs);
    return false;
}

}  // namespace tirelo::test

namespace tirelo::test::now {

// The event loop the results come back on (a test program without one gets one).
inline void ensureEventLoop() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "tirelo-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

// Starts `start(done)` and waits for `done`.
template <class Start>
bool awaited(Start start) {
    ensureEventLoop();
    auto result = std::make_shared<std::optional<bool>>();
    start([result](bool outcome) { *result = outcome; });
    if (!waitUntil([&] { return result->has_value(); })) return false;
    return **result;
}

inline SecureBytes secret(std::string_view text) { return SecureBytes(text); }

inline bool createVault(VaultSession& session, std::string_view password, std::string_view confirmation,
                        bool noVaultElsewhere, bool withRecoveryCode) {
    return awaited([&](WhenDone done) {
        access::createVault(session, secret(password), secret(confirmation), noVaultElsewhere,
                            withRecoveryCode, done);
    });
}
inline bool unlock(VaultSession& session, std::string_view password) {
    return awaited([&](WhenDone done) { access::unlock(session, secret(password), done); });
}
inline bool unlockWithRecoveryCode(VaultSession& session, std::string_view code, std::string_view newPassword,
                                   std::string_view confirmation) {
    return awaited([&](WhenDone done) {
        access::unlockWithRecoveryCode(session, secret(code), secret(newPassword), secret(confirmation),
                                       done);
    });
}
inline bool unlockWithTouchID(VaultSession& session, bool explicitRequest) {
    return awaited([&](WhenDone done) { access::unlockWithTouchID(session, explicitRequest, done); });
}
inline bool changePassword(VaultSession& session, std::string_view current, std::string_view newPassword,
                           std::string_view confirmation) {
    return awaited([&](WhenDone done) {
        access::changePassword(session, secret(current), secret(newPassword), secret(confirmation), done);
    });
}
inline bool creerLeCodeDeSecours(VaultSession& session, std::string_view motDePasse, bool issuDeLaCreation) {
    return awaited([&](WhenDone done) {
        recovery::creerLeCodeDeSecours(session, secret(motDePasse), issuDeLaCreation, done);
    });
}
inline bool supprimerLeCodeDeSecours(VaultSession& session, std::string_view motDePasse) {
    return awaited(
        [&](WhenDone done) { recovery::supprimerLeCodeDeSecours(session, secret(motDePasse), done); });
}
inline bool remettreAZero(VaultSession& session, std::string_view motDePasse, std::string_view phrase) {
    return awaited([&](WhenDone done) { reset::remettreAZero(session, secret(motDePasse), phrase, done); });
}

// The key cache's answer once it came: the key or nothing; its error is thrown again.
// The cache's availability answer once it came (false when it never did).
inline bool biometricsAvailable(const KeyCache& cache) {
    ensureEventLoop();
    cache.biometricsAvailable();
    return waitUntil([&] { return cache.biometricsAnswered(); }) && cache.biometricsAvailable();
}

inline std::optional<SymmetricKey> loadKey(KeyCache& cache, std::string_view reason) {
    ensureEventLoop();
    struct Answer {
        bool given = false;
        std::optional<SymmetricKey> key;
        std::exception_ptr error;
    };
    auto answer = std::make_shared<Answer>();
    cache.load(reason, [answer](std::optional<SymmetricKey> key, std::exception_ptr error) {
        *answer = {true, std::move(key), error};
    });
    if (!waitUntil([&] { return answer->given; })) throw std::runtime_error("the key cache never answered");
    if (answer->error) std::rethrow_exception(answer->error);
    return answer->key;
}

}  // namespace tirelo::test::now
