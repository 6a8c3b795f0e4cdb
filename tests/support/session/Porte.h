#pragma once

#include <atomic>
#include <functional>
#include <future>

namespace tirelo::test {

// Holds a worker at a chosen point (a store call's hook) until the test lets it go; let go at
// the latest when it is destroyed, so no worker is left waiting.
class Porte {
public:
    Porte() : ouverte_(promesse_.get_future().share()) {}
    ~Porte() { ouvrir(); }
    Porte(const Porte&) = delete;
    Porte& operator=(const Porte&) = delete;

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
