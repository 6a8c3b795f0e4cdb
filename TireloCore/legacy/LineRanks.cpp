/*
 * Makes order dates for lines: fresh ones that fit between two neighbours, or a whole list
 * renumbered from a base. Candidates come from plain arithmetic on seconds and are then judged by
 * isIncreasing(), which catches dates that rounding made equal. rank() is the one-date case of
 * ranks().
 */
#include "TireloCore/legacy/LineRanks.h"

#include <algorithm>

namespace tirelo::LineRanks {

std::optional<std::vector<Date>> ranks(std::int64_t count, std::optional<Date> lower,
                                       std::optional<Date> upper) {
    if (count < 1) return std::vector<Date>{};
    if (!lower && !upper) return std::nullopt;
    const double n = static_cast<double>(count);
    double step = rankStep;
    if (lower && upper) {
        if (!(*lower < *upper)) return std::nullopt;
        // count dates cut the gap into count + 1 parts, which keeps the last one a step short of
        // upper: a gap of 0.001 and a count of 1 give a step of 0.0005.
        step =
            std::min((upper->secondsSinceReference() - lower->secondsSinceReference()) / (n + 1.0), rankStep);
    }
    std::vector<Date> out;
    out.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 1; i <= count; ++i) {
        if (lower) {
            out.push_back(Date(lower->secondsSinceReference() + static_cast<double>(i) * step));
        } else {
            // Counts back from upper, earliest first: for a count of 3, 0.003, 0.002 and 0.001
            // seconds before it.
            out.push_back(
                Date(upper->secondsSinceReference() - static_cast<double>(count - i + 1) * rankStep));
        }
    }
    if (!isIncreasing(out, lower, upper)) return std::nullopt;
    return out;
}

std::optional<Date> rank(std::optional<Date> lower, std::optional<Date> upper) {
    auto one = ranks(1, lower, upper);
    if (!one) return std::nullopt;
    // front() exists: for a count of 1, ranks() gives one date or no list at all.
    return one->front();
}

std::vector<std::pair<Uuid, Date>> renumbered(const std::vector<Line>& lines, Date base, double spacing) {
    std::vector<std::pair<Uuid, Date>> out;
    out.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out.emplace_back(lines[i].id,
                         Date(base.secondsSinceReference() + static_cast<double>(i + 1) * spacing));
    }
    return out;
}

bool isIncreasing(const std::vector<Date>& dates, std::optional<Date> lower, std::optional<Date> upper) {
    std::optional<Date> previous = lower;
    for (const Date& date : dates) {
        if (previous && date <= *previous) return false;
        previous = date;
    }
    if (!dates.empty() && upper && dates.back() >= *upper) return false;
    return true;
}

}  // namespace tirelo::LineRanks
