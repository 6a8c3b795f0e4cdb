/*
 * Turns a flat list of lines into sections, groups and login blocks, and answers where a block
 * ends or what surrounds an insertion point. Membership follows from rank order and line kind, so
 * the scans first sort the lines and leave out trashed ones. sections gathers lines into buffers
 * that are closed from the inside out. The extent functions share one scan and differ in their
 * tests for the head and the end.
 */
#include "TireloCore/legacy/LinePage.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <unordered_map>

namespace tirelo {
namespace {

std::vector<Line> sortedByRank(std::vector<Line> lines) {
    // Stable and merge-based: stays within bounds even for odd dates.
    std::stable_sort(lines.begin(), lines.end(), Line::precedes);
    return lines;
}

void append(std::vector<Line>& out, const std::vector<Line>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// The block starts at the first visible line that `heads`, and ends before the first later line
// that `ends` it.
std::optional<LineExtent> extent(const std::vector<Line>& lines,
                                 const std::function<bool(const Line&)>& heads,
                                 const std::function<bool(const Line& head, const Line&)>& ends) {
    // Trashed lines are gone before the search, so a trashed heading neither heads a block nor
    // ends one.
    auto visible = LinePage::visibleLines(lines);
    auto head = std::find_if(visible.begin(), visible.end(), heads);
    if (head == visible.end()) return std::nullopt;
    LineExtent result;
    result.lines.push_back(*head);
    for (auto it = std::next(head); it != visible.end(); ++it) {
        if (ends(*head, *it)) {
            result.nextRank = it->orderedAt;
            break;
        }
        result.lines.push_back(*it);
    }
    return result;
}

bool isFamilyOrGroup(const Line& line) {
    return line.kind == LineKind::family || line.kind == LineKind::group;
}

}  // namespace

std::vector<Line> LineGroup::allLines() const {
    std::vector<Line> out = lines;
    for (const auto& block : logins) {
        out.push_back(block.loginLine);
        append(out, block.lines);
    }
    return out;
}

std::vector<Line> LineSection::allLines() const {
    std::vector<Line> out = lines;
    for (const auto& group : groups) {
        out.push_back(group.groupLine);
        append(out, group.allLines());
    }
    return out;
}

namespace LinePage {

// A group at depth 2 gives 3; the largest possible depth is returned unchanged, because adding 1
// to it would be undefined behaviour.
std::int64_t InsertionContext::childDepth() const {
    if (!descriptionDepth) return 0;
    // A stored depth can be anything; never overflow.
    if (*descriptionDepth == std::numeric_limits<std::int64_t>::max()) return *descriptionDepth;
    return *descriptionDepth + 1;
}

bool rankOrder(const Line& a, const Line& b) { return Line::precedes(a, b); }

std::vector<Line> visibleLines(const std::vector<Line>& lines) {
    auto sorted = sortedByRank(lines);
    std::erase_if(sorted, [](const Line& line) { return line.deletedAt.has_value(); });
    return sorted;
}

// Groups are not nested here: a deeper group line closes the one before it, and depth is not read.
// Damaged lines are placed by kind like the others.
std::vector<LineSection> sections(const std::vector<Line>& lines, const std::vector<Family>& families) {
    std::unordered_map<Uuid, const Family*> table;
    table.reserve(families.size());
    // try_emplace keeps the first family when an identifier repeats. The table holds pointers into
    // families, so it must not outlive that vector.
    for (const auto& family : families) table.try_emplace(family.id, &family);

    std::vector<LineSection> result;
    std::optional<Line> familyLine, groupLine, loginLine;
    std::vector<Line> looseLines, groupLines, blockLines;
    std::vector<LineGroup> groups;
    std::vector<LoginBlock> blocks;

    auto closeBlock = [&] {
        if (loginLine) blocks.push_back(LoginBlock{*loginLine, std::move(blockLines)});
        loginLine.reset();
        blockLines.clear();
    };
    // closeBlock must run before this, or the open login block would miss the group that takes
    // over blocks.
    auto closeGroup = [&] {
        if (groupLine) groups.push_back(LineGroup{*groupLine, std::move(groupLines), std::move(blocks)});
        groupLine.reset();
        groupLines.clear();
        blocks.clear();
    };
    // Lines before the first family line form a section without a heading; if there are none, no
    // such section is made. An unknown familyID keeps the heading line but leaves family empty.
    // familyLine is not reset here because the family case overwrites it straight after, and the
    // only other call is the last one.
    auto closeSection = [&] {
        if (familyLine) {
            std::optional<Family> family;
            if (familyLine->familyID) {
                if (auto it = table.find(*familyLine->familyID); it != table.end()) family = *it->second;
            }
            result.push_back(LineSection{family, familyLine, std::move(looseLines), std::move(groups)});
        } else if (!looseLines.empty() || !groups.empty()) {
            result.push_back(
                LineSection{std::nullopt, std::nullopt, std::move(looseLines), std::move(groups)});
        }
        looseLines.clear();
        groups.clear();
    };

    for (const auto& line : sortedByRank(lines)) {
        if (line.deletedAt) continue;
        switch (line.kind) {
            case LineKind::family:
                closeBlock();
                closeGroup();
                closeSection();
                familyLine = line;
                break;
            case LineKind::group:
                closeBlock();
                closeGroup();
                groupLine = line;
                break;
            case LineKind::login:
                // A login outside a group becomes a loose line, so loginLine is set only while
                // groupLine is, and the lines that follow stay loose as well.
                if (!groupLine) {
                    looseLines.push_back(line);
                } else {
                    closeBlock();
                    loginLine = line;
                }
                break;
            case LineKind::password:
            case LineKind::description:
            case LineKind::comment:
                if (loginLine)
                    blockLines.push_back(line);
                else if (groupLine)
                    groupLines.push_back(line);
                else
                    looseLines.push_back(line);
                break;
        }
    }
    closeBlock();
    closeGroup();
    closeSection();
    return result;
}

// Replays the headings up to and including the anchor. Without an anchor the context is empty; an
// anchor that is unknown or trashed is never met, so the result describes the end of the outline.
InsertionContext insertionContext(const std::optional<Uuid>& after, const std::vector<Line>& lines,
                                  const std::unordered_set<Uuid>& excluding) {
    InsertionContext context;
    if (!after) return context;
    for (const auto& line : visibleLines(lines)) {
        const bool isAnchor = line.id == *after;
        if (!excluding.empty() && excluding.contains(line.id)) {
            // An excluded anchor ends the walk without counting itself, so the context is that of
            // the lines before it.
            if (isAnchor) break;
            continue;
        }
        switch (line.kind) {
            case LineKind::family:
                context.familyID = line.familyID;
                context.descriptionDepth.reset();
                context.insideLogin = false;
                break;
            case LineKind::group:
                context.descriptionDepth = line.depth;
                context.insideLogin = false;
                break;
            case LineKind::login: context.insideLogin = true; break;
            default: break;
        }
        if (isAnchor) break;
    }
    return context;
}

std::optional<LineExtent> groupExtent(const Uuid& id, const std::vector<Line>& lines) {
    return extent(
        lines, [&](const Line& l) { return l.id == id && l.kind == LineKind::group; },
        [](const Line&, const Line& l) { return isFamilyOrGroup(l); });
}

// A group head takes in its login blocks, whereas a login head also stops at the next login.
std::optional<LineExtent> blockExtent(const Uuid& id, const std::vector<Line>& lines) {
    return extent(
        lines,
        [&](const Line& l) { return l.id == id && (l.kind == LineKind::group || l.kind == LineKind::login); },
        [](const Line& head, const Line& l) {
            return isFamilyOrGroup(l) || (head.kind == LineKind::login && l.kind == LineKind::login);
        });
}

// With groups at depths 1, 2, 1, the first one's extent takes in the second and ends before the
// third; groupExtent would already stop at the second.
std::optional<LineExtent> nestedGroupExtent(const Uuid& id, const std::vector<Line>& lines) {
    return extent(
        lines, [&](const Line& l) { return l.id == id && l.kind == LineKind::group; },
        [](const Line& head, const Line& l) {
            return l.kind == LineKind::family || (l.kind == LineKind::group && l.depth <= head.depth);
        });
}

// When two family lines carry the same familyID, the block of the first in rank order is returned,
// and the second ends it.
std::optional<LineExtent> familyExtent(const std::optional<Uuid>& familyID, const std::vector<Line>& lines) {
    return extent(
        lines, [&](const Line& l) { return l.kind == LineKind::family && l.familyID == familyID; },
        [](const Line&, const Line& l) { return l.kind == LineKind::family; });
}

}  // namespace LinePage
}  // namespace tirelo
