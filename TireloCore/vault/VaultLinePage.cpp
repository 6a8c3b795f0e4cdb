/*
 * Inserts new lines and builds the searched view of the page. The search cuts the visible lines
 * into sections, tests titles, groups, login blocks and single lines against the query, and
 * flattens what is kept into one list. A match higher up brings in everything below it; a match
 * lower down brings along the lines that lead to it.
 */
#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>

#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/legacy/LinePage.h"
#include "TireloCore/text/SearchMatch.h"
#include "TireloCore/text/Text.h"
#include "TireloCore/vault/Vault.h"

namespace tirelo {
namespace {

// The lines of `lines` that match, in order.
std::vector<Line> matching(const std::vector<Line>& lines, const std::function<bool(const Line&)>& matches) {
    std::vector<Line> out;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(out), matches);
    return out;
}

}  // namespace

Line Vault::insertLine(LineKind kind, std::string value, std::optional<Uuid> familyID, Date now,
                       std::optional<Date> orderedAt, std::int64_t depth) {
    if (familyID) {
        auto known = families();
        if (std::none_of(known.begin(), known.end(), [&](const Family& f) { return f.id == *familyID; })) {
            throw TireloError::familyNotFound;
        }
    }
    // Depth is kept only for a group and only above zero: a group given 2 keeps 2, a group given
    // -1 or a line of another kind gets 0. Without orderedAt the line is placed by its creation
    // date.
    Line line(Uuid::random(), kind, std::move(value), familyID, {}, std::nullopt, now, now,
              orderedAt.value_or(now), kind == LineKind::group && depth > 0 ? depth : 0, false);
    saveLine(line);
    return line;
}

std::vector<Line> Vault::page(std::string_view query) const {
    auto visible = visibleLines();
    const std::string trimmedQuery = text::trimmed(query);
    // A blank query returns the visible lines in rank order, without the regrouping into sections
    // below.
    if (trimmedQuery.empty()) return visible;
    auto sections = LinePage::sections(visible, families());

    auto textMatches = [&](const std::string& text) { return SearchMatch::matches(text, trimmedQuery); };
    auto lineMatches = [&](const Line& line) { return textMatches(line.searchableValue()); };

    std::vector<Line> out;
    for (const auto& section : sections) {
        std::string title;
        if (section.family)
            title = section.family->name;
        else if (section.familyLine)
            title = section.familyLine->searchableValue();
        const bool sectionMatches = textMatches(title);

        std::vector<Line> kept;  // what the section contributes after its family line
        const auto keptLines = sectionMatches ? section.lines : matching(section.lines, lineMatches);
        kept.insert(kept.end(), keptLines.begin(), keptLines.end());
        for (const auto& group : section.groups) {
            if (sectionMatches || lineMatches(group.groupLine)) {
                kept.push_back(group.groupLine);
                auto all = group.allLines();
                kept.insert(kept.end(), all.begin(), all.end());
                continue;
            }
            std::vector<Line> groupKept = matching(group.lines, lineMatches);
            for (const auto& block : group.logins) {
                const bool blockMatches = lineMatches(block.loginLine);
                // If a block has three lines and only the second matches, the login line and that
                // second line are kept; if the login line matches, all three stay with it.
                auto blockLines = blockMatches ? block.lines : matching(block.lines, lineMatches);
                if (!blockMatches && blockLines.empty()) continue;
                groupKept.push_back(block.loginLine);
                groupKept.insert(groupKept.end(), blockLines.begin(), blockLines.end());
            }
            if (groupKept.empty()) continue;
            // The group line is added only now, once something under it is known to match, and
            // ahead of those lines.
            kept.push_back(group.groupLine);
            kept.insert(kept.end(), groupKept.begin(), groupKept.end());
        }
        // A section whose title matches stays even with nothing under it, so its family line can
        // be a result alone.
        if (!sectionMatches && kept.empty()) continue;
        if (section.familyLine) out.push_back(*section.familyLine);
        out.insert(out.end(), kept.begin(), kept.end());
    }
    return out;
}

}  // namespace tirelo
