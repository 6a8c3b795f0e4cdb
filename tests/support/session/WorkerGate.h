#pragma once

#include <QEvent>
#include <QObject>
#include <atomic>
#include <functional>
#include <future>
#include <utility>

namespace tirelo::test {

// Holds a worker at a chosen point (a store call's hook) until the test lets it go; let go at
// the latest when it is destroyed, so no worker is left waiting.
class WorkerGate {
public:
    WorkerGate() : ouverte_(promesse_.get_future().share()) {}
    ~WorkerGate() { ouvrir(); }
    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;

    // The hook: notes that the worker got there, then waits.
    std::function<void()> arret() {
        return [this] {
            atteinte_ = true;
            ouverte_.wait();
        };
    }
    bool atteinte() const { return atteinte_; }
    void ouvrir() {
        if (!ouvert_.exchange(true)) promesse_.set_value();
    }

private:
    std::promise<void> promesse_;
    std::shared_future<void> ouverte_;
    std::atomic<bool> atteinte_{false};
    std::atomic<bool> ouvert_{false};
};

// Runs `action` on the main thread once a job's worker has returned and before its end is
// delivered: the worker's last step posts that delivery to the job, which this catches as it
// arrives.
class AtTheWorkersReturn final : public QObject {
public:
    AtTheWorkersReturn(QObject* job, std::function<void()> action) : action_(std::move(action)) {
        job->installEventFilter(this);
    }
    bool ran() const { return !action_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall && action_) std::exchange(action_, nullptr)();
        return false;
    }

private:
    std::function<void()> action_;
};

}  // namespace tirelo::test
