#include "TireloCore/backup/Reset.h"

#include "TireloCore/backup/Backup.h"
#include "TireloCore/backup/SafetyCopy.h"
#include "TireloCore/crypto/Envelope.h"
#include "TireloCore/crypto/TireloError.h"

namespace tirelo::Reset {

ResetOutcome resetStore(VaultStore& store, const VaultHeader& header, const HeldFolder& safetyCopyDirectory) {
    // Each record once: each is deleted once, and the safety copy names it once.
    auto lines = store.loadLines();
    keepOnePerIdentifier(lines);
    auto families = store.loadFamilies();
    keepOnePerIdentifier(families);
    // An attachment whose content is gone cannot go into the copy, but it goes with the rest.
    std::vector<Uuid> withoutContent;
    auto attachments = Backup::collectAttachments(store, &withoutContent);
    const int nL = static_cast<int>(lines.size());
    const int nF = static_cast<int>(families.size());
    const int nA = static_cast<int>(attachments.size() + withoutContent.size());

    CopyOmissions omitted;
    const std::filesystem::path copy = Backup::writeSafetyCopy(
        header, lines, families, attachments, safetyCopyDirectory, SafetyCopy::beforeReset, omitted);
    omitted.attachmentsWithoutContent = static_cast<int>(withoutContent.size());
    const std::string path = copy.string();

    // The deletions, the check and the header's are one commit: a reset that stops leaves every
    // record where it was, and says so.
    try {
        store.inOneCommit([&] {
            for (const auto& line : lines) store.deleteLine(line.id);
            for (const auto& family : families) store.deleteFamily(family.id);
            for (const auto& attachment : attachments) store.deleteAttachment(attachment.id);
            for (const auto& id : withoutContent) store.deleteAttachment(id);
            // The header goes only once nothing else is left, so a stopped reset still opens.
            if (!store.loadLines().empty() || !store.loadFamilies().empty() ||
                !store.loadAttachments().empty()) {
                throw ResetError::interrupted(path, 0, 0, 0);
            }
            store.deleteHeader();
        });
    } catch (...) {
        int leftLines = nL, leftFamilies = nF, leftAttachments = nA;
        try {
            leftLines = static_cast<int>(store.loadLines().size());
            leftFamilies = static_cast<int>(store.loadFamilies().size());
            leftAttachments = static_cast<int>(store.loadAttachments().size());
        } catch (...) {
            // What the reset read first is still there: nothing of it was committed.
        }
        throw ResetError::interrupted(path, leftLines, leftFamilies, leftAttachments);
    }
    return ResetOutcome{copy, nL, nF, nA, omitted};
}

ResetOutcome resetClosedStore(VaultStore& store, std::string_view password,
                              const HeldFolder& safetyCopyDirectory) {
    auto header = store.loadHeader();
    if (!header) throw TireloError::corruptedData;
    // Only proves the password; the key is wiped as soon as it is opened.
    { const SymmetricKey proof = Envelope::open(header->envelope, password); }
    return resetStore(store, *header, safetyCopyDirectory);
}

}  // namespace tirelo::Reset
