#pragma once

#include <atomic>
#include <functional>
#include <future>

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

}  // namespace tirelo::test
