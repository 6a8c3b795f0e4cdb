#include <sodium.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/text/Text.h"
#include "TireloCore/vault/Vault.h"

namespace tirelo {
namespace {

constexpr std::string_view groupSeparator = " \xE2\x80\xBA ";  // " › "

// The entry made from a draft takes an identifier derived from the line that opened the draft, so
// that a conversion run again after a failure finds the entries it already saved instead of
// making them twice.
Uuid entryIdentifier(const Uuid& openingLine) {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw TireloError::derivationFailed;
    static constexpr std::string_view context = "tirelo: entry of format-6 line ";
    std::array<unsigned char, 64> message{};
    std::copy(context.begin(), context.end(), message.begin());
    std::copy(openingLine.bytes().begin(), openingLine.bytes().end(), message.begin() + context.size());
    std::array<std::uint8_t, 16> bytes{};
    crypto_generichash(bytes.data(), bytes.size(), message.data(), context.size() + 16, nullptr, 0);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x80);  // version 8: name-derived
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC variant
    return Uuid(bytes);
}

bool looksLikeWebAddress(std::string_view trimmed) {
    if (trimmed.find(' ') != std::string_view::npos || trimmed.find('\n') != std::string_view::npos)
        return false;
    return trimmed.starts_with("https://") || trimmed.starts_with("http://");
}

}  // namespace

std::string Vault::groupPath(const GroupStack& stack) {
    std::string path;
    for (std::size_t i = 0; i < stack.size(); ++i) {
        if (i > 0) path += groupSeparator;
        path += stack[i].second;
    }
    return path;
}

std::optional<Entry> Vault::entryFrom(const Brouillon& brouillon, Date now) {
    auto fields = normalizedFields(brouillon.champs);
    if (fields.empty()) return std::nullopt;
    return Entry(entryIdentifier(brouillon.origine), std::move(fields), brouillon.familyID, {}, std::nullopt,
                 now, now, brouillon.rang, false);
}

void Vault::flushBrouillon(std::optional<Brouillon>& brouillon, Date now, std::vector<Entry>& into) {
    if (!brouillon) return;
    if (auto made = entryFrom(*brouillon, now)) into.push_back(std::move(*made));
    brouillon.reset();
}

std::vector<Entry> Vault::brouillons(const std::vector<Line>& lines, Date now) {
    auto sorted = lines;
    std::stable_sort(sorted.begin(), sorted.end(), Line::precedes);

    std::optional<Brouillon> current;
    std::optional<Uuid> family;
    GroupStack stack;
    std::vector<Entry> result;

    auto open = [&](const Line& line) {
        Brouillon draft{{}, family, line.orderedAt, line.id};
        if (auto path = groupPath(stack); !path.empty()) draft.champs[EntryField::subject] = std::move(path);
        current = std::move(draft);
    };
    auto fill = [&](const Line& line, EntryField field) {
        if (!current || current->champs.contains(field)) {
            flushBrouillon(current, now, result);
            open(line);
        }
        current->champs[field] = line.value;
    };

    for (const auto& line : sorted) {
        if (line.isDamaged) continue;
        switch (line.kind) {
            case LineKind::family:
                flushBrouillon(current, now, result);
                family = line.familyID;
                stack.clear();
                break;
            case LineKind::group:
                flushBrouillon(current, now, result);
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
    flushBrouillon(current, now, result);
    return result;
}

void Vault::migrateToEntries(Date at) {
    requireKey();
    // A vault already in the current format holds entries only: there is nothing to convert,
    // and reading them as lines would have them deleted.
    if (header().version == VaultHeader::currentVersion) return;

    // Every save and deletion is one commit: a conversion stopped at any point leaves the
    // format-6 lines as they were, and the vault's copy of the header goes back with them.
    const VaultHeader before = header();
    try {
        store().inOneCommit([&] {
            // Readable entries found now were saved by an earlier run that failed later on: they may be
            // the only copy of lines already deleted, so they are kept, and not made again.
            auto readableEntry = [&](const StoredLine& record) {
                return !decodeEntry(record, requireKey()).isDamaged;
            };

            std::vector<Line> lines;
            std::unordered_set<Uuid> savedBefore;
            {
                auto records = store().loadLines();
                lines.reserve(records.size());
                for (const auto& record : records) {
                    auto line = decodeLine(record);
                    if (line.isDamaged && readableEntry(record)) savedBefore.insert(record.id);
                    lines.push_back(std::move(line));
                }
            }
            std::erase_if(lines, [](const Line& l) { return l.deletedAt.has_value(); });

            auto entries = brouillons(lines, at);
            std::unordered_set<Uuid> made;
            for (const auto& e : entries) {
                made.insert(e.id());
                if (!savedBefore.contains(e.id())) saveEntry(e);
            }

            // Old records go last first: should a deletion fail, what is left is the beginning of the
            // outline, which a later run turns into the very entries already saved.
            std::vector<std::pair<Line, bool>> second;  // each record as a line, and whether it is an entry
            {
                auto records = store().loadLines();
                second.reserve(records.size());
                for (const auto& record : records) {
                    auto line = decodeLine(record);
                    const bool isEntry = !made.contains(record.id) && line.isDamaged && readableEntry(record);
                    second.emplace_back(std::move(line), isEntry);
                }
            }
            std::stable_sort(second.begin(), second.end(),
                             [](const auto& a, const auto& b) { return Line::precedes(a.first, b.first); });
            std::unordered_set<Uuid> deleted;
            for (auto it = second.rbegin(); it != second.rend(); ++it) {
                const auto& [line, isEntry] = *it;
                if (isEntry || made.contains(line.id) || !deleted.insert(line.id).second) continue;
                store().deleteLine(line.id);
            }

            if (header().version != VaultHeader::currentVersion) {
                VaultHeader raised = header();
                raised.version = VaultHeader::currentVersion;
                saveHeader(std::move(raised));
            }
        });
    } catch (...) {
        header_ = before;
        throw;
    }
}

}  // namespace tirelo
