/*
 * Wraps a store so that tests can see which operations were made, on which thread, and can
 * interfere with them. Each forwarded operation first goes through record(), which logs it, runs
 * the actions due, then throws if a failure is due; only after that is the inner store reached.
 * Listings may gain duplicate records on the way back. Scopes take a separate path that tracks
 * nesting, so the armed commit action runs only in an outermost one. The mutex guards the log, the
 * armed items and the counters, and is released before any armed function or inner call runs.
 */
#include "tests/support/SpyStore.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace tirelo::test {

namespace {

// The records with a second copy, at the end, of each one named in `twice`.
template <typename Record>
std::vector<Record> withCopies(std::vector<Record> records, const std::vector<Uuid>& twice) {
    // Identifiers without a record are skipped. One named two times in `twice` adds two copies, so
    // the result holds it three times.
    for (const Uuid& id : twice) {
        const auto found =
            std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.id == id; });
        if (found == records.end()) continue;
        // Copied out first, since push_back may reallocate the storage that `found` points into.
        Record copy = *found;
        records.push_back(std::move(copy));
    }
    return records;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, StoreOperation operation) {
    // Indexed by the enumerator's value, so the names must keep the enum's order and the size must
    // grow with it. A value past the end makes at() throw std::out_of_range.
    static constexpr std::array<std::string_view, 16> names{"loadHeader",
                                                            "saveHeader",
                                                            "deleteHeader",
                                                            "loadFamilies",
                                                            "loadFamily",
                                                            "saveFamily",
                                                            "deleteFamily",
                                                            "loadLines",
                                                            "loadLine",
                                                            "saveLine",
                                                            "deleteLine",
                                                            "loadAttachments",
                                                            "loadAttachmentContent",
                                                            "saveAttachment",
                                                            "deleteAttachment",
                                                            "writeCopy"};
    return out << names.at(static_cast<std::size_t>(operation));
}

std::ostream& operator<<(std::ostream& out, const StoreCall& call) {
    out << call.operation;
    // Calls without an identifier print as the bare name, such as loadHeader.
    if (call.id) out << "(" << *call.id << ")";
    return out;
}

std::ostream& operator<<(std::ostream& out, const StoreFailure& failure) {
    return out << "StoreFailure(" << failure.what() << ")";
}

SpyStore::SpyStore(std::shared_ptr<VaultStore> inner) : inner_(std::move(inner)) {}

std::vector<StoreCall> SpyStore::calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<StoreOperation> SpyStore::operations() const {
    const std::lock_guard lock(mutex_);
    std::vector<StoreOperation> list;
    for (const auto& call : calls_) list.push_back(call.operation);
    return list;
}

int SpyStore::count(StoreOperation operation) const {
    const std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(
        calls_.begin(), calls_.end(), [&](const StoreCall& call) { return call.operation == operation; }));
}

int SpyStore::countOnMainThread(StoreOperation operation) const {
    const std::lock_guard lock(mutex_);
    int counted = 0;
    for (std::size_t i = 0; i < calls_.size(); ++i)
        if (calls_[i].operation == operation && onMainThread_[i]) ++counted;
    return counted;
}

// Forgets the log only: armed actions and failures keep their countdowns, and the scope count
// stays.
void SpyStore::clearCalls() {
    const std::lock_guard lock(mutex_);
    calls_.clear();
    onMainThread_.clear();
}

int SpyStore::scopes() const {
    const std::lock_guard lock(mutex_);
    return scopes_;
}

void SpyStore::clearFailures() {
    const std::lock_guard lock(mutex_);
    failures_.clear();
}

void SpyStore::beforeCall(StoreOperation operation, int nth, std::function<void()> action) {
    if (nth < 1) throw std::invalid_argument("calls are counted from 1");
    const std::lock_guard lock(mutex_);
    hooks_.push_back({operation, nth, std::move(action)});
}

// There is a single slot: arming again replaces an action that has not run yet.
void SpyStore::beforeCommit(std::function<void()> action) {
    const std::lock_guard lock(mutex_);
    beforeCommit_ = std::move(action);
}

// Works in two locked passes, actions then failures, with the actions run unlocked between them.
// The call is logged before either, so it shows up even when it fails.
void SpyStore::record(StoreOperation operation, std::optional<Uuid> id) {
    std::vector<std::function<void()>> due;
    {
        const std::lock_guard lock(mutex_);
        calls_.push_back({operation, id});
        onMainThread_.push_back(std::this_thread::get_id() == mainThread_);
        for (auto it = hooks_.begin(); it != hooks_.end();) {
            // The short circuit lets only calls of the same operation count down. Armed with nth
            // 2, the first matching call takes `remaining` from 2 to 1 and the second from 1 to 0,
            // which fires it and removes it.
            if (it->operation == operation && --it->remaining == 0) {
                due.push_back(std::move(it->raise));
                it = hooks_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The actions first: a failure one of them arms may fail this very call.
    for (auto& action : due) action();
    // Failures count down only now, so one armed by an action with nth 1 hits this call. Store
    // calls an action makes through this spy are logged and counted as well.
    std::function<void()> raise;
    {
        const std::lock_guard lock(mutex_);
        for (auto it = failures_.begin(); it != failures_.end();) {
            if (it->operation == operation && --it->remaining == 0) {
                // When several failures fall due on the same call, the one armed first is thrown
                // and the others are used up with it.
                if (!raise) raise = std::move(it->raise);
                it = failures_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Throws out of record(), so the caller never gets to its inner store call.
    if (raise) raise();
}

void SpyStore::inOneCommit(const std::function<void()>& work) {
    bool outermost = false;
    {
        const std::lock_guard lock(mutex_);
        // Depth 0 means no scope is open yet. The answer is kept in a local because depth_ changes
        // as nested scopes come and go.
        outermost = depth_ == 0;
        if (outermost) ++scopes_;
        ++depth_;
    }
    // A destructor restores the depth even when the work or the commit throws; otherwise later
    // scopes would be taken for nested ones and go uncounted.
    struct Leave {
        SpyStore& spy;
        ~Leave() {
            const std::lock_guard lock(spy.mutex_);
            --spy.depth_;
        }
    } leave{*this};
    inner_->inOneCommit([&] {
        // If the work throws, the lines below are skipped and the armed action waits for the next
        // outermost scope that gets this far.
        work();
        if (!outermost) return;
        std::function<void()> action;
        {
            const std::lock_guard lock(mutex_);
            // Emptied as it is taken, so the action runs once, and outside the lock because it may
            // call this store again.
            action = std::exchange(beforeCommit_, {});
        }
        if (action) action();
    });
}

std::optional<VaultHeader> SpyStore::loadHeader() {
    record(StoreOperation::loadHeader);
    return inner_->loadHeader();
}

void SpyStore::saveHeader(const VaultHeader& header) {
    record(StoreOperation::saveHeader);
    inner_->saveHeader(header);
}

void SpyStore::deleteHeader() {
    record(StoreOperation::deleteHeader);
    inner_->deleteHeader();
}

std::vector<StoredFamily> SpyStore::loadFamilies() {
    record(StoreOperation::loadFamilies);
    // Duplicates are added to the returned list only; the inner store keeps its single record.
    return withCopies(inner_->loadFamilies(), listedTwice);
}

std::optional<StoredFamily> SpyStore::loadFamily(const Uuid& id) {
    record(StoreOperation::loadFamily, id);
    return inner_->loadFamily(id);
}

void SpyStore::saveFamily(const StoredFamily& family) {
    record(StoreOperation::saveFamily, family.id);
    inner_->saveFamily(family);
}

void SpyStore::deleteFamily(const Uuid& id) {
    record(StoreOperation::deleteFamily, id);
    inner_->deleteFamily(id);
}

std::vector<StoredLine> SpyStore::loadLines() {
    record(StoreOperation::loadLines);
    return withCopies(inner_->loadLines(), listedTwice);
}

std::optional<StoredLine> SpyStore::loadLine(const Uuid& id) {
    record(StoreOperation::loadLine, id);
    return inner_->loadLine(id);
}

void SpyStore::saveLine(const StoredLine& line) {
    record(StoreOperation::saveLine, line.id);
    inner_->saveLine(line);
}

void SpyStore::deleteLine(const Uuid& id) {
    record(StoreOperation::deleteLine, id);
    inner_->deleteLine(id);
}

std::vector<StoredAttachment> SpyStore::loadAttachments() {
    record(StoreOperation::loadAttachments);
    return withCopies(inner_->loadAttachments(), listedTwice);
}

std::optional<Bytes> SpyStore::loadAttachmentContent(const Uuid& id) {
    record(StoreOperation::loadAttachmentContent, id);
    return inner_->loadAttachmentContent(id);
}

void SpyStore::saveAttachment(const StoredAttachment& attachment) {
    record(StoreOperation::saveAttachment, attachment.id);
    inner_->saveAttachment(attachment);
}

void SpyStore::deleteAttachment(const Uuid& id) {
    record(StoreOperation::deleteAttachment, id);
    inner_->deleteAttachment(id);
}

std::optional<std::string> SpyStore::writeCopy(const std::filesystem::path& file) {
    // Logged without an identifier, so the destination path does not appear in calls().
    record(StoreOperation::writeCopy);
    return inner_->writeCopy(file);
}

}  // namespace tirelo::test
