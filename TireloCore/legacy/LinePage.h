#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "TireloCore/base/Date.h"
#include "TireloCore/base/Uuid.h"
#include "TireloCore/legacy/Line.h"
#include "TireloCore/model/Family.h"

namespace tirelo {

// A login line with the password, description and comment lines after it inside its group.
struct LoginBlock {
    Line loginLine;
    std::vector<Line> lines;

    Uuid id() const { return loginLine.id; }
    friend bool operator==(const LoginBlock&, const LoginBlock&) = default;
};

// A group line with what follows it up to the next group or family line.
struct LineGroup {
    Line groupLine;
    std::vector<Line> lines;  // before the group's first login line
    std::vector<LoginBlock> logins;

    Uuid id() const { return groupLine.id; }
    // The lines, then each block's login line and lines; the group line itself is left out.
    std::vector<Line> allLines() const;
    friend bool operator==(const LineGroup&, const LineGroup&) = default;
};

// One family's part of the page; the first section may have no family line.
struct LineSection {
    std::optional<Family> family;
    std::optional<Line> familyLine;
    std::vector<Line> lines;  // outside any group
    std::vector<LineGroup> groups;

    // The lines, then each group's line and all its lines; the family line is left out.
    std::vector<Line> allLines() const;
    friend bool operator==(const LineSection&, const LineSection&) = default;
};

// The heading line and the consecutive visible lines of its block, with the rank of the line
// that ends the block (none at the end of the outline).
struct LineExtent {
    std::vector<Line> lines;
    std::optional<Date> nextRank;

    friend bool operator==(const LineExtent&, const LineExtent&) = default;
};

// The shape of a flat outline: sections, groups and login blocks, in rank order.
namespace LinePage {

// Where a line placed after an anchor stands.
struct InsertionContext {
    std::optional<Uuid> familyID;
    std::optional<std::int64_t> descriptionDepth;
    bool insideLogin = false;

    // One below the governing group, 0 outside groups.
    std::int64_t childDepth() const;
    friend bool operator==(const InsertionContext&, const InsertionContext&) = default;
};

bool rankOrder(const Line& a, const Line& b);
// The lines not in the trash, in rank order.
std::vector<Line> visibleLines(const std::vector<Line>& lines);

// Lines in any order, trashed ones skipped; families only supply the values shown.
std::vector<LineSection> sections(const std::vector<Line>& lines, const std::vector<Family>& families);

InsertionContext insertionContext(const std::optional<Uuid>& after, const std::vector<Line>& lines,
                                  const std::unordered_set<Uuid>& excluding);

// Extents headed by the line with `id`; none when it is not of a kind that heads such a block.
std::optional<LineExtent> groupExtent(const Uuid& id, const std::vector<Line>& lines);
std::optional<LineExtent> blockExtent(const Uuid& id, const std::vector<Line>& lines);
std::optional<LineExtent> nestedGroupExtent(const Uuid& id, const std::vector<Line>& lines);
// Headed by the first family line with that `familyID` (a none matches a family line without one).
std::optional<LineExtent> familyExtent(const std::optional<Uuid>& familyID, const std::vector<Line>& lines);

}  // namespace LinePage

}  // namespace tirelo
