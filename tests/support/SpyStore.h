#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "TireloCore/store/InMemoryVaultStore.h"
#include "TireloCore/store/VaultStore.h"

namespace tirelo::test {

// The store operations, in the contract's order.
enum class StoreOperation {
    loadHeader,
    saveHeader,
    deleteHeader,
    loadFamilies,
    loadFamily,
    saveFamily,
    deleteFamily,
    loadLines,
    loadLine,
    saveLine,
    deleteLine,
    loadAttachments,
    loadAttachmentContent,
    saveAttachment,
    deleteAttachment,
    writeCopy,
};
std::ostream& operator<<(std::ostream& out, StoreOperation operation);

// One call: the operation and the identifier it was given (the saved record's id for saves).
struct StoreCall {
    StoreOperation operation;
    std::optional<Uuid> id;

    friend bool operator==(const StoreCall&, const StoreCall&) = default;
};
std::ostream& operator<<(std::ostream& out, const StoreCall& call);

// A failure of the storage itself, as a real store would throw it: not a TireloError.
class StoreFailure : public std::runtime_error {
public:
    explicit StoreFailure(const std::string& what = "store failure") : std::runtime_error(what) {}
    friend bool operator==(const StoreFailure& a, const StoreFailure& b) {
        return std::string_view(a.what()) == b.what();
    }
};
std::ostream& operator<<(std::ostream& out, const StoreFailure& failure);

// A store that records every call and forwards it to another store, unless a failure was armed
// for it. A failed call is recorded and does not reach the inner store. Scopes are forwarded
// and counted apart from the calls, so that the calls read the same with or without them.
// Workers call it while a test reads it: what it records is kept under a lock, and its accessors
// give copies.
class SpyStore final : public VaultStore {
public:
    explicit SpyStore(std::shared_ptr<VaultStore> inner = std::make_shared<InMemoryVaultStore>());

    VaultStore& inner() { return *inner_; }

    std::vector<StoreCall> calls() const;
    std::vector<StoreOperation> operations() const;
    int count(StoreOperation operation) const;
    // The calls of `operation` made on the thread that made this store (a test's main thread).
    int countOnMainThread(StoreOperation operation) const;
    void clearCalls();
    // Outer scopes opened so far (a nested one joins its outer one and is not counted).
    int scopes() const;

    // Makes the `nth` call (1 for the next one) of `operation` from now on throw `error`.
    template <class Error>
    void failOn(StoreOperation operation, int nth, Error error) {
        if (nth < 1) throw std::invalid_argument("calls are counted from 1");
        const std::lock_guard lock(mutex_);
        failures_.push_back({operation, nth, [error] { throw error; }});
    }
    // Drops every armed failure that has not fired yet.
    void clearFailures();

    // Runs `action` just before the `nth` call (1 for the next one) of `operation` from now on
    // reaches the inner store: another writer changing the store between two calls.
    void beforeCall(StoreOperation operation, int nth, std::function<void()> action);

    // Runs `action` once the work of the next outermost scope has returned, just before that
    // scope commits: a worker held past its last chance to stop.
    void beforeCommit(std::function<void()> action);

    // Identifiers whose record loadLines, loadFamilies or loadAttachments gives twice while the
    // inner store holds it, as a damaged store may (the lookups give it once).
    std::vector<Uuid> listedTwice;

    // Off by default: every listing then reads the store, as the calls counted by tests expect.
    std::atomic<bool> forwardsChangeStamp = false;
    // Writes of another program to the same storage, as the forwarded stamps tell them.
    std::atomic<std::int64_t> otherWrites = 0;
    std::optional<ChangeStamp> changeStamp() override {
        if (!forwardsChangeStamp) return std::nullopt;
        std::optional<ChangeStamp> stamp = inner_->changeStamp();
        if (stamp) stamp->others += otherWrites;
        return stamp;
    }

    void inOneCommit(const std::function<void()>& work) override;
    std::optional<VaultHeader> loadHeader() override;
    void saveHeader(const VaultHeader& header) override;
    void deleteHeader() override;
    std::vector<StoredFamily> loadFamilies() override;
    std::optional<StoredFamily> loadFamily(const Uuid& id) override;
    void saveFamily(const StoredFamily& family) override;
    void deleteFamily(const Uuid& id) override;
    std::vector<StoredLine> loadLines() override;
    std::optional<StoredLine> loadLine(const Uuid& id) override;
    void saveLine(const StoredLine& line) override;
    void deleteLine(const Uuid& id) override;
    std::vector<StoredAttachment> loadAttachments() override;
    std::optional<Bytes> loadAttachmentContent(const Uuid& id) override;
    void saveAttachment(const StoredAttachment& attachment) override;
    void deleteAttachment(const Uuid& id) override;
    std::optional<std::string> writeCopy(const std::filesystem::path& file) override;

private:
    struct Failure {
        StoreOperation operation;
        int remaining;  // calls of `operation` until the one that fails
        std::function<void()> raise;
    };

    void record(StoreOperation operation, std::optional<Uuid> id = std::nullopt);

    std::shared_ptr<VaultStore> inner_;
    // Held for the bookkeeping only: the actions and failures armed run without it, since they
    // may call the store again.
    mutable std::mutex mutex_;
    std::vector<StoreCall> calls_;
    std::vector<bool> onMainThread_;  // by position in `calls_`
    const std::thread::id mainThread_ = std::this_thread::get_id();
    std::vector<Failure> failures_;
    std::vector<Failure> hooks_;
    std::function<void()> beforeCommit_;
    int scopes_ = 0;
    int depth_ = 0;
};

}  // namespace tirelo::test
