#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "TireloCore/base/Date.h"
#include "TireloCore/base/Uuid.h"
#include "TireloCore/legacy/Line.h"

namespace tirelo {

// Fresh order dates between two neighbours of the outline, and renumbering at a fixed spacing.
namespace LineRanks {

// Seconds between fresh ranks next to a single bound; the largest step between two bounds.
inline constexpr double rankStep = 0.001;
// A spacing for callers that renumber (one second).
inline constexpr double defaultSpacing = 1.0;

// `count` increasing dates strictly inside the bounds; empty for a count below 1; none when both
// bounds are missing, they are equal or reversed, or the dates would not stay strictly increasing
// at the resolution of a double.
std::optional<std::vector<Date>> ranks(std::int64_t count, std::optional<Date> lower,
                                       std::optional<Date> upper);
std::optional<Date> rank(std::optional<Date> lower, std::optional<Date> upper);

// Position i (from 0) gets base + (i + 1) × spacing, in the given order.
std::vector<std::pair<Uuid, Date>> renumbered(const std::vector<Line>& lines, Date base, double spacing);

// Each date later than the one before (the first later than `lower`), the last earlier than
// `upper`. An empty list passes.
bool isIncreasing(const std::vector<Date>& dates, std::optional<Date> lower, std::optional<Date> upper);

}  // namespace LineRanks

}  // namespace tirelo
