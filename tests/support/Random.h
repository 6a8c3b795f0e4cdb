#pragma once

#include <cstdint>
#include <vector>

#include "TireloCore/base/RandomSource.h"

namespace tirelo::test {

// Hands out the given bytes in order, then fails (or starts again when `cycle` is set).
class ScriptedRandomSource : public RandomSource {
public:
    explicit ScriptedRandomSource(std::vector<std::uint8_t> bytes, bool cycle = false)
        : bytes_(std::move(bytes)), cycle_(cycle) {}
    bool fill(std::span<std::uint8_t> out) override;
    std::size_t consumed() const { return consumed_; }
    int calls() const { return calls_; }

private:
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
    int calls() const { return calls_; }

private:
    int succeed_;
    int calls_ = 0;
};

}  // namespace tirelo::test
