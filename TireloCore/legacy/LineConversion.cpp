/*
 * Walks an outline's lines in rank order and collects them into drafts of entries. The walk keeps
 * the current family, a stack of open groups and at most one unfinished draft. Family and group
 * lines finish that draft and change the context; the other kinds add to it or begin a new one.
 * The last draft is pushed after the loop, since no later line ends it.
 */
#include "TireloCore/legacy/LineConversion.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "TireloCore/text/Text.h"

namespace tirelo::LineConversion {
namespace {

constexpr std::string_view groupSeparator = " \xE2\x80\xBA ";  // " › "

// Open groups, outermost first: (depth, name).
using GroupStack = std::vector<std::pair<std::int64_t, std::string>>;

// The names joined with " › ".
std::string groupPath(const GroupStack& stack) {
    std::string path;
    for (std::size_t i = 0; i < stack.size(); ++i) {
        if (i > 0) path += groupSeparator;
        path += stack[i].second;
    }
    return path;
}

void flushBrouillon(std::optional<Brouillon>& brouillon, std::vector<Brouillon>& into) {
    if (!brouillon) return;
    into.push_back(std::move(*brouillon));
    // Moving the content out leaves the optional engaged, so without the reset a moved-from draft
    // would still count as open.
    brouillon.reset();
}

bool looksLikeWebAddress(std::string_view trimmed) {
    if (trimmed.find(' ') != std::string_view::npos || trimmed.find('\n') != std::string_view::npos)
        return false;
    return trimmed.starts_with("https://") || trimmed.starts_with("http://");
}

}  // namespace

std::vector<Brouillon> brouillons(const std::vector<Line>& lines) {
    auto sorted = lines;
    std::stable_sort(sorted.begin(), sorted.end(), Line::precedes);

    std::optional<Brouillon> current;
    std::optional<Uuid> family;
    GroupStack stack;
    std::vector<Brouillon> result;

    auto open = [&](const Line& line) {
        Brouillon draft{{}, family, line.orderedAt, line.id};
        if (auto path = groupPath(stack); !path.empty()) draft.champs[EntryField::subject] = std::move(path);
        current = std::move(draft);
    };
    // A login or password whose field is already taken starts a new draft: login a, password p,
    // login b gives {a, p} and then {b}, both with the same group path.
    auto fill = [&](const Line& line, EntryField field) {
        if (!current || current->champs.contains(field)) {
            flushBrouillon(current, result);
            open(line);
        }
        current->champs[field] = line.value;
    };

    for (const auto& line : sorted) {
        if (line.isDamaged) continue;
        switch (line.kind) {
            case LineKind::family:
                flushBrouillon(current, result);
                family = line.familyID;
                stack.clear();
                break;
            // Groups at the same depth or deeper are closed first: after Banque (0) and Cartes
            // (1), Prêts (1) replaces Cartes and the path is "Banque › Prêts". The draft opens at
            // once, so a group with nothing under it still yields one.
            case LineKind::group:
                flushBrouillon(current, result);
                while (!stack.empty() && stack.back().first >= line.depth) stack.pop_back();
                stack.emplace_back(line.depth, line.value);
                open(line);
                break;
            case LineKind::login: fill(line, EntryField::login); break;
            case LineKind::password: fill(line, EntryField::password); break;
            case LineKind::description:
            case LineKind::comment: {
                if (!current) open(line);
                const std::string trimmed = text::trimmed(line.value);
                auto& champs = current->champs;
                // Only the first address goes to url, stored untrimmed; a later one joins the
                // comment, whose parts are trimmed and separated by line breaks.
                if (looksLikeWebAddress(trimmed) && !champs.contains(EntryField::url)) {
                    champs[EntryField::url] = line.value;
                } else if (!trimmed.empty()) {
                    auto comment = champs.find(EntryField::comment);
                    if (comment != champs.end())
                        comment->second += "\n" + trimmed;
                    else
                        champs[EntryField::comment] = trimmed;
                }
                break;
            }
        }
    }
    flushBrouillon(current, result);
    return result;
}

}  // namespace tirelo::LineConversion
