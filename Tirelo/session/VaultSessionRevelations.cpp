/*
 * Toggles single reveals and prunes those the entries no longer bear out. Both paths build a new
 * set and replace the old one whole. Pruning keeps a reveal only if its line, its version and its
 * value still match. Without a vault or a readable list, the set is emptied.
 */
#include "Tirelo/session/VaultSessionRevelations.h"

#include <string>
#include <unordered_set>

#include "Tirelo/session/VaultSession.h"
#include "TireloCore/text/Text.h"

namespace tirelo::revelations {

void basculerLaRevelation(VaultSession& session, const Uuid& lineID, std::optional<std::int64_t> versionIndex,
                          std::string value) {
    std::unordered_set<RevealedValue> revealed = session.revealedValues();
    RevealedValue record{lineID, versionIndex, std::move(value)};
    // The erase doubles as the test: it returns 1 when an equal record was there, which masks it,
    // and 0 otherwise. The record is moved only in the second case, so toggling twice restores the
    // set.
    if (!revealed.erase(record)) revealed.insert(std::move(record));
    session.setRevealedValues(std::move(revealed));
}

}  // namespace tirelo::revelations

namespace tirelo {

// The reveals kept only while the entries still hold their passwords.
void VaultSession::elaguerLesRevelations() {
    // The running work holds the vault, so the reveals stay as they are until a later call.
    if (travail_) return;
    if (!vault_) {
        pruneRevealedValues(nullptr);
        return;
    }
    std::optional<std::vector<Entry>> entries;
    try {
        entries = vault_->entries();
    } catch (...) {
        // A failed read becomes a null list, which clears every reveal rather than keeping
        // unchecked ones.
        entries.reset();
    }
    pruneRevealedValues(entries ? &*entries : nullptr);
}

void VaultSession::pruneRevealedValues(const std::vector<Entry>* entries) {
    if (!vault_ || !entries) {
        setRevealedValues({});
        return;
    }
    // Each reveal is looked up in the list by identifier, and compared with the password it
    // names in place, so no password is copied.
    std::unordered_map<Uuid, const Entry*> byID;
    // The session's own list is searched through fiche, with no index. For another list, the index
    // points into it, so it must stay unchanged during the pruning.
    if (entries != &fiches_) {
        byID.reserve(entries->size());
        for (const Entry& entry : *entries) byID.emplace(entry.id(), &entry);
    }
    const auto find = [&](const Uuid& id) -> const Entry* {
        if (entries == &fiches_) return fiche(id);
        const auto found = byID.find(id);
        return found == byID.end() ? nullptr : found->second;
    };
    const auto stillHeld = [&](const RevealedValue& revealed) {
        const Entry* entry = find(revealed.lineID);
        if (!entry) return false;
        const EntryFields* fields = &entry->fields;
        if (revealed.versionIndex) {
            const std::int64_t index = *revealed.versionIndex;
            // Checked before the cast to an unsigned index: with 3 versions, 0 to 2 pass, while -1
            // and 3 drop the reveal.
            if (index < 0 || index >= static_cast<std::int64_t>(entry->versions.size())) return false;
            fields = &entry->versions[static_cast<std::size_t>(index)].fields;
        }
        const auto password = fields->find(EntryField::password);
        // An absent password field is compared as empty text.
        return text::canonicallyEqual(
            password == fields->end() ? std::string_view() : std::string_view(password->second),
            revealed.value);
    };
    std::unordered_set<RevealedValue> kept;
    for (const RevealedValue& revealed : revealedValues_) {
        if (stillHeld(revealed)) kept.insert(revealed);
    }
    // Announced even when nothing was removed.
    storeRevealedValues(std::move(kept));
    Q_EMIT revealedValuesChanged();
}

}  // namespace tirelo
