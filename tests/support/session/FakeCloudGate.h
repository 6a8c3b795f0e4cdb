#pragma once

#include <QPromise>
#include <chrono>
#include <memory>
#include <vector>

#include "Tirelo/session/CloudImportGate.h"

namespace tirelo::test {

// A cloud gate with scripted answers; every wait is over at once.
class FakeCloudGate final : public CloudImportGate {
public:
    bool active = true;
    bool importUnderWay = false;  // the answer of every wait
    bool holdWaits = false;       // a wait stays open until release()
    std::vector<std::chrono::milliseconds> waits;

    bool isActive() const override { return active; }
    QFuture<bool> waitForImport(std::chrono::milliseconds timeout) override {
        waits.push_back(timeout);
        if (!holdWaits) return QtFuture::makeReadyFuture(importUnderWay);
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        held_.push_back(promise);
        return promise->future();
    }
    // Ends the open waits with `underWay`.
    void release(bool underWay) {
        for (const auto& promise : held_) {
            promise->addResult(underWay);
            promise->finish();
        }
        held_.clear();
    }

private:
    std::vector<std::shared_ptr<QPromise<bool>>> held_;
};

}  // namespace tirelo::test
