#include "TireloCore/backup/Reset.h"

#include "TireloCore/backup/Backup.h"
#include "TireloCore/backup/SafetyCopy.h"
#include "TireloCore/crypto/Envelope.h"
#include "TireloCore/crypto/TireloError.h"

namespace tirelo::Reset {

ResetOutcome resetStore(VaultStore& store, const VaultHeader& header,
                        const std::filesystem::path& safetyCopyDirectory) {
    const auto lines = store.loadLines();
    const auto families = store.loadFamilies();
    auto attachments = Backup::collectAttachments(store);
    const int nL = static_cast<int>(lines.size());
    const int nF = static_cast<int>(families.size());
    const int nA = static_cast<int>(attachments.size());

    const std::filesystem::path copy = Backup::writeSafetyCopy(header, lines, families, attachments,
                                                               safetyCopyDirectory, SafetyCopy::beforeReset);
    const std::string path = copy.string();

    for (int i = 0; i < nL; ++i) {
        try {
            store.deleteLine(lines[static_cast<std::size_t>(i)].id);
        } catch (...) {
            throw ResetError::interrupted(path, nL - i, nF, nA);
        }
    }
    for (int i = 0; i < nF; ++i) {
        try {
            store.deleteFamily(families[static_cast<std::size_t>(i)].id);
        } catch (...) {
            throw ResetError::interrupted(path, 0, nF - i, nA);
        }
    }
    for (int i = 0; i < nA; ++i) {
        try {
            store.deleteAttachment(attachments[static_cast<std::size_t>(i)].id);
        } catch (...) {
            throw ResetError::interrupted(path, 0, 0, nA - i);
        }
    }

    std::size_t leftLines, leftFamilies, leftAttachments;
    try {
        leftLines = store.loadLines().size();
        leftFamilies = store.loadFamilies().size();
        leftAttachments = store.loadAttachments().size();
    } catch (...) {
        throw ResetError::interrupted(path, nL, nF, nA);
    }
    // The header goes only once nothing else is left, so a stopped reset still opens.
    if (leftLines + leftFamilies + leftAttachments > 0) {
        throw ResetError::interrupted(path, static_cast<int>(leftLines), static_cast<int>(leftFamilies),
                                      static_cast<int>(leftAttachments));
    }
    try {
        store.deleteHeader();
    } catch (...) {
        throw ResetError::interrupted(path, 0, 0, 0);
    }
    return ResetOutcome{copy, nL, nF, nA};
}

ResetOutcome resetClosedStore(VaultStore& store, std::string_view password,
                              const std::filesystem::path& safetyCopyDirectory) {
    auto header = store.loadHeader();
    if (!header) throw TireloError::corruptedData;
    // Only proves the password; the key is wiped as soon as it is opened.
    { const SymmetricKey proof = Envelope::open(header->envelope, password); }
    return resetStore(store, *header, safetyCopyDirectory);
}

}  // namespace tirelo::Reset
