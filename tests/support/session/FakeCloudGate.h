#pragma once

#include <chrono>
#include <vector>

#include "Tirelo/session/CloudImportGate.h"

namespace tirelo::test {

// A cloud gate with scripted answers; every wait is over at once.
class FakeCloudGate final : public CloudImportGate {
public:
    bool active = true;
    bool importUnderWay = false;  // the answer of every wait
    std::vector<std::chrono::milliseconds> waits;

    bool isActive() const override { return active; }
    QFuture<bool> waitForImport(std::chrono::milliseconds timeout) override {
        waits.push_back(timeout);
        return QtFuture::makeReadyFuture(importUnderWay);
    }
};

}  // namespace tirelo::test
