#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "TireloCore/base/RandomSource.h"

namespace tirelo::test {

// Hands out the given bytes in order, then fails (or starts again when `cycle` is set). Safe
// from several threads, as the interface asks: one call's bytes are consecutive.
class ScriptedRandomSource : public RandomSource {
public:
    explicit ScriptedRandomSource(std::vector<std::uint8_t> bytes, bool cycle = false)
        : bytes_(std::move(bytes)), cycle_(cycle) {}
    bool fill(std::span<std::uint8_t> out) override;
    std::size_t consumed() const {
        const std::lock_guard<std::mutex> guard(mutex_);
        return consumed_;
    }
    int calls() const {
        const std::lock_guard<std::mutex> guard(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> bytes_;
    bool cycle_;
    std::size_t at_ = 0;
    std::size_t consumed_ = 0;
    int calls_ = 0;
};

// Fails every request after the first `succeed` ones, which come from the system source.
class FailingRandomSource : public RandomSource {
public:
    explicit FailingRandomSource(int succeed = 0) : succeed_(succeed) {}
    bool fill(std::span<std::uint8_t> out) override;
    int calls() const { return calls_.load(); }

private:
    int succeed_;
    std::atomic<int> calls_{0};
};

}  // namespace tirelo::test
