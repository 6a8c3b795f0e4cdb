#include "Tirelo/services/KeychainKeyCache.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "Tirelo/services/FprintdPresenceCheck.h"
#include "Tirelo/services/LibsecretStore.h"

namespace tirelo {

// One thread that makes the cache's calls to the services, in the order they were asked. It is
// started by the first call and stops once what was asked is done.
class KeychainKeyCache::Worker {
public:
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        wake_.notify_one();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            try {
                task();
            } catch (...) {
                // A call that threw told its caller nothing more; the next one still runs.
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

// The availability answer, on the main thread only.
struct KeychainKeyCache::Availability {
    std::optional<bool> answer;
    bool asking = false;
    int generation = 0;  // an answer asked before a recheck is not taken
    std::function<void()> told;
};

namespace {

bool noKey(std::int32_t status) {
    return status == keychainStatus::itemNotFound || status == keychainStatus::authFailed ||
           status == keychainStatus::userCanceled;
}

// What find() says when no key is kept: no item, or no Secret Service at all.
bool absent(std::int32_t status) {
    return status == keychainStatus::itemNotFound || status == keychainStatus::notAvailable;
}

// Runs `then` on the main thread, from the event loop.
void onMainThread(std::function<void()> then) {
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(then), Qt::QueuedConnection);
}

}  // namespace

KeychainKeyCache::KeychainKeyCache(std::string service)
    : KeychainKeyCache(std::move(service), std::make_shared<LibsecretStore>(),
                       std::make_shared<FprintdPresenceCheck>()) {}

KeychainKeyCache::KeychainKeyCache(std::string service, std::shared_ptr<SecretStore> secrets,
                                   std::shared_ptr<PresenceCheck> presence, std::chrono::milliseconds bound)
    : service_(std::move(service)),
      secrets_(std::move(secrets)),
      presence_(std::move(presence)),
      bound_(bound),
      worker_(std::make_shared<Worker>()),
      availability_(std::make_shared<Availability>()) {}

KeychainKeyCache::~KeychainKeyCache() {
    cancel();
    worker_.reset();
}

void KeychainKeyCache::cancel() noexcept {
    // A service that never answers would hold the thread, and the program's end with it.
    secrets_->cancel();
    presence_->stop();
}

// A call made on the cache's thread, and whether its caller still waits for it.
struct KeychainKeyCache::Pending {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool abandoned = false;

    // True when the call had not ended: its caller gives up on it from now on.
    bool abandon() {
        std::lock_guard lock(mutex);
        if (done) return false;
        abandoned = true;
        return true;
    }
};

std::shared_ptr<KeychainKeyCache::Pending> KeychainKeyCache::post(std::function<void()> call,
                                                                  std::function<void()> late,
                                                                  std::function<void()> ended) {
    auto pending = std::make_shared<Pending>();
    worker_->post([pending, call = std::move(call), late = std::move(late), ended = std::move(ended)] {
        try {
            call();
        } catch (...) {
            // Ended all the same: its outcome stays the one it started with.
        }
        bool abandoned = false;
        {
            std::lock_guard lock(pending->mutex);
            pending->done = true;
            abandoned = pending->abandoned;
        }
        pending->ended.notify_all();
        if (abandoned) {
            if (late) late();
        } else if (ended) {
            ended();
        }
    });
    return pending;
}

bool KeychainKeyCache::within(std::function<void()> call, std::function<void()> late) {
    const std::shared_ptr<Pending> pending = post(std::move(call), std::move(late), {});
    {
        std::unique_lock lock(pending->mutex);
        if (pending->ended.wait_for(lock, bound_, [&] { return pending->done; })) return true;
    }
    return !pending->abandon();
}

void KeychainKeyCache::later(std::function<void()> call, std::function<void()> late,
                             std::function<void(bool ended)> answer) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    // Touched on the main thread only; emptied once called, so that it is let go there.
    auto told = std::make_shared<std::function<void(bool)>>(std::move(answer));
    auto tell = [told](bool ended) {
        if (std::function<void(bool)> answer = std::exchange(*told, nullptr)) answer(ended);
    };
    const std::shared_ptr<Pending> pending =
        post(std::move(call), std::move(late), [tell] { onMainThread([tell] { tell(true); }); });
    QTimer::singleShot(bound_, application, [pending, tell] {
        if (pending->abandon()) tell(false);
    });
}

bool KeychainKeyCache::biometricsAvailable() const {
    Availability& state = *availability_;
    if (state.answer) return *state.answer;
    if (state.asking) return false;
    state.asking = true;
    worker_->post([secrets = secrets_, presence = presence_,
                   weak = std::weak_ptr<Availability>(availability_), generation = state.generation] {
        const bool available = secrets->connect() && presence->available();
        onMainThread([weak, generation, available] {
            const std::shared_ptr<Availability> state = weak.lock();
            if (!state || state->generation != generation) return;
            state->asking = false;
            state->answer = available;
            if (state->told) state->told();
        });
    });
    return false;
}

bool KeychainKeyCache::biometricsAnswered() const { return availability_->answer.has_value(); }

void KeychainKeyCache::setOnChange(std::function<void()> told) { availability_->told = std::move(told); }

void KeychainKeyCache::recheckBiometrics() {
    availability_->answer.reset();
    availability_->asking = false;
    ++availability_->generation;
}

std::string KeychainKeyCache::refusal(const std::exception& error) const {
    const auto* keychain = dynamic_cast<const KeychainError*>(&error);
    if (!keychain) return KeyCache::refusal(error);
    if (keychain->code() == KeychainError::Code::accessControlUnavailable)
        return "aucun trousseau n'est disponible";
    switch (keychain->status()) {
        // What a store that did not end in time reports, and any error the keyring gives no
        // closer status.
        case keychainStatus::internalComponent: return "il n'a pas répondu, ou a répondu par une erreur";
        case keychainStatus::userCanceled: return "il est resté verrouillé";
        case keychainStatus::notAvailable: return "aucun trousseau n'est disponible";
        default: return "erreur inattendue";
    }
}

// What a store did on the cache's thread, and what its caller is told.
struct KeychainKeyCache::StoreOutcome {
    bool reached = false;
    std::int32_t status = keychainStatus::internalComponent;

    std::exception_ptr refusal(bool ended) const {
        if (!ended)
            return std::make_exception_ptr(
                KeychainError::unexpectedStatus(keychainStatus::internalComponent));
        if (!reached) return std::make_exception_ptr(KeychainError::accessControlUnavailable());
        if (status != keychainStatus::success)
            return std::make_exception_ptr(KeychainError::unexpectedStatus(status));
        return nullptr;
    }
};

std::function<void()> KeychainKeyCache::storeCall(const SymmetricKey& key,
                                                  const std::shared_ptr<StoreOutcome>& outcome) const {
    return [outcome, secrets = secrets_, service = service_, account = account_,
            bytes = std::make_shared<SymmetricKey>(key)] {
        if (!secrets->connect()) return;
        outcome->reached = true;
        secrets->remove(service, account);
        std::int32_t status = secrets->add(service, account, bytes->bytes());
        if (status == keychainStatus::duplicateItem) {
            secrets->remove(service, account);
            status = secrets->add(service, account, bytes->bytes());
        }
        outcome->status = status;
    };
}

std::function<void()> KeychainKeyCache::storeUndone(const std::shared_ptr<StoreOutcome>& outcome) const {
    // Reported as refused: a key written after all is not left behind.
    return [outcome, secrets = secrets_, service = service_, account = account_] {
        if (outcome->status == keychainStatus::success) secrets->remove(service, account);
    };
}

void KeychainKeyCache::store(const SymmetricKey& key) {
    auto outcome = std::make_shared<StoreOutcome>();
    const bool ended = within(storeCall(key, outcome), storeUndone(outcome));
    if (const std::exception_ptr refused = outcome->refusal(ended)) std::rethrow_exception(refused);
}

void KeychainKeyCache::storeThen(const SymmetricKey& key, Stored done) {
    auto outcome = std::make_shared<StoreOutcome>();
    later(storeCall(key, outcome), storeUndone(outcome),
          [outcome, done = std::move(done)](bool ended) { done(outcome->refusal(ended)); });
}

void KeychainKeyCache::deleteKey() noexcept {
    try {
        within([secrets = secrets_, service = service_, account = account_] {
            secrets->remove(service, account);
        });
    } catch (...) {
        // Nothing is ever reported.
    }
}

void KeychainKeyCache::deleteKeyThen(Erased done) {
    auto found = std::make_shared<std::int32_t>(keychainStatus::internalComponent);
    later(
        [found, secrets = secrets_, service = service_, account = account_] {
            secrets->remove(service, account);
            // What the removal left is asked of the keyring itself.
            *found = secrets->find(service, account);
        },
        {}, [found, done = std::move(done)](bool ended) { done(ended && absent(*found)); });
}

void KeychainKeyCache::load(std::string_view reason, Loaded done) {
    // The answers may come after this cache is gone: each step holds what it works with, and a
    // read asked once the cache's thread is gone gives nothing.
    worker_->post([secrets = secrets_, presence = presence_, worker = std::weak_ptr<Worker>(worker_),
                   service = service_, account = account_, reason = std::string(reason),
                   done = std::move(done)]() mutable {
        // No fingerprint is asked for a key that is not there.
        const std::int32_t found = secrets->find(service, account);
        onMainThread(
            [found, secrets, presence, worker, service, account, reason, done = std::move(done)]() mutable {
                auto refuse = [](const Loaded& done, std::int32_t status) {
                    done(std::nullopt, std::make_exception_ptr(KeychainError::unexpectedStatus(status)));
                };
                if (found == keychainStatus::itemNotFound) return done(std::nullopt, nullptr);
                if (found != keychainStatus::success) return refuse(done, found);
                presence->verify(reason, [secrets, worker, service, account, refuse,
                                          done = std::move(done)](std::int32_t checked) mutable {
                    if (noKey(checked)) return done(std::nullopt, nullptr);
                    if (checked != keychainStatus::success) return refuse(done, checked);
                    const std::shared_ptr<Worker> thread = worker.lock();
                    if (!thread) return done(std::nullopt, nullptr);
                    thread->post([secrets, service, account, refuse, done = std::move(done)]() mutable {
                        std::optional<SecretBytes> secret;
                        const std::int32_t read = secrets->read(service, account, secret);
                        std::optional<SymmetricKey> key;
                        if (read == keychainStatus::success && secret) {
                            key = SymmetricKey::fromBytes(secret->bytes());
                            // A secret of another length is a key that fails: never handed on, and
                            // removed.
                            if (!key) {
                                try {
                                    secrets->remove(service, account);
                                } catch (...) {
                                }
                            }
                        }
                        secret.reset();
                        onMainThread([read, refuse, key = std::move(key), done = std::move(done)]() mutable {
                            if (noKey(read)) return done(std::nullopt, nullptr);
                            if (read != keychainStatus::success) return refuse(done, read);
                            done(std::move(key), nullptr);
                        });
                    });
                });
            });
    });
}

bool KeychainKeyCache::hasKey() {
    auto status = std::make_shared<std::int32_t>(keychainStatus::internalComponent);
    // Read only once the call ended: one that outlives the wait writes it later.
    const bool ended = within([status, secrets = secrets_, service = service_, account = account_] {
        *status = secrets->find(service, account);
    });
    return !ended || !absent(*status);
}

void KeychainKeyCache::hasKeyAnswerThen(Answered done) {
    auto status = std::make_shared<std::int32_t>(keychainStatus::internalComponent);
    later([status, secrets = secrets_, service = service_,
           account = account_] { *status = secrets->find(service, account); },
          {},
          [status, done = std::move(done)](bool ended) {
              if (!ended) return done(std::nullopt);
              done(!absent(*status));
          });
}

}  // namespace tirelo
