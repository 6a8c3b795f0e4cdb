#include <sodium.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "TireloCore/backup/SafetyCopy.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/legacy/LineConversion.h"
#include "TireloCore/vault/Vault.h"

namespace tirelo {
namespace {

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

// None when the draft holds no text.
std::optional<Entry> entryFrom(const LineConversion::Brouillon& brouillon, Date now) {
    auto fields = Vault::normalizedFields(brouillon.champs);
    if (fields.empty()) return std::nullopt;
    return Entry(entryIdentifier(brouillon.origine), std::move(fields), brouillon.familyID, {}, std::nullopt,
                 now, now, brouillon.rang, false);
}

// The entries the live lines make, in the order of their first lines. No store call.
std::vector<Entry> entriesFrom(const std::vector<Line>& lines, Date now) {
    std::vector<Entry> entries;
    for (const auto& brouillon : LineConversion::brouillons(lines))
        if (auto made = entryFrom(brouillon, now)) entries.push_back(std::move(*made));
    return entries;
}

}  // namespace

Vault::MigrationOutcome Vault::migrateToEntries(Date at, const HeldFolder& safetyCopyDirectory) {
    requireKey();
    if (header().version == VaultHeader::currentVersion) return {};
    // The conversion deletes what it cannot read: the copy is the only place those lines remain.
    auto copy = SafetyCopy::writeStoreCopy(store(), safetyCopyDirectory, SafetyCopy::beforeConversion);
    MigrationOutcome outcome = migrateToEntries(at);
    outcome.safetyCopy = std::move(copy);
    return outcome;
}

Vault::MigrationOutcome Vault::migrateToEntries(Date at) {
    requireKey();
    // A vault already in the current format holds entries only: there is nothing to convert,
    // and reading them as lines would have them deleted.
    if (header().version == VaultHeader::currentVersion) return {};

    // Every save and deletion is one commit: a conversion stopped at any point leaves the
    // format-6 lines as they were, and the vault's copy of the header goes back with them.
    const VaultHeader before = header();
    MigrationOutcome outcome;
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
                    if (line.isDamaged && readableEntry(record))
                        savedBefore.insert(record.id);
                    else if (line.isDamaged)
                        ++outcome.damagedLines;
                    else if (line.deletedAt)
                        ++outcome.trashedLines;
                    lines.push_back(std::move(line));
                }
            }
            std::erase_if(lines, [](const Line& l) { return l.deletedAt.has_value(); });

            auto entries = entriesFrom(lines, at);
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
    return outcome;
}

}  // namespace tirelo
