#include "TireloCore/backup/Backup.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <unordered_set>

#include "TireloCore/backup/SafetyCopy.h"
#include "TireloCore/base/AtomicFile.h"
#include "TireloCore/crypto/KeyDerivation.h"
#include "TireloCore/crypto/TireloError.h"

namespace tirelo::Backup {
namespace {

using json::Json;

template <typename Record>
std::unordered_set<Uuid> identifiers(const std::vector<Record>& records) {
    std::unordered_set<Uuid> ids;
    for (const auto& record : records) ids.insert(record.id);
    return ids;
}

// The records done of those to do, told to the caller's progress after each one.
class Steps {
public:
    explicit Steps(const Progress& progress) : progress_(progress) {}
    void add(std::uint64_t count) { total_ += count; }
    void step(std::uint64_t count = 1) {
        done_ += count;
        tell();
    }
    void tell() {
        if (!progress_) return;
        try {
            progress_(done_, total_);
        } catch (...) {
            stopped_ = true;
            throw;
        }
    }
    // The caller stopped the work.
    bool stopped() const { return stopped_; }

private:
    const Progress& progress_;
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    bool stopped_ = false;
};

bool envelopeAccepted(const VaultEnvelope& envelope) {
    return envelope.salt.size() == KeyDerivation::saltLength &&
           KeyDerivation::accepts(envelope.opsLimit, envelope.memLimit);
}

// What the check of a document of `version` asks of its header.
bool headerAccepted(const VaultHeader& header, std::int64_t version = TireloCore::formatVersion) {
    return header.version == version && envelopeAccepted(header.envelope) &&
           (!header.recoveryEnvelope || envelopeAccepted(*header.recoveryEnvelope));
}

// The first look at a document: its format word and version, when both are there; a version
// other than `expected` is refused.
BackupArchive::VersionCheck refuseOtherVersions(std::int64_t expected = TireloCore::formatVersion) {
    return [expected](const Json* format, const Json* version) {
        if (format == nullptr || version == nullptr || !format->is_string()) return;
        std::int64_t number;
        try {
            number = json::integer(*version);
        } catch (const json::DecodeError&) {
            return;
        }
        if (format->get_ref<const std::string&>() == BackupArchive::formatWord && number != expected) {
            throw TireloError::unsupportedVaultVersion(number);
        }
    };
}

std::string_view textOf(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Whether no two identifiers are equal: sorted in place, 16 bytes a record and no more.
bool distinct(std::vector<Uuid>& ids) {
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
}

template <typename Record>
bool distinctIdentifiers(const std::vector<Record>& records) {
    std::vector<Uuid> ids;
    ids.reserve(records.size());
    for (const auto& record : records) ids.push_back(record.id);
    return distinct(ids);
}

// Reads the document with `read` and checks what it gives: its format, header and envelopes,
// and that no list names one identifier twice, as two records with one identifier would
// collapse into one in a store.
template <class Read, class Distinct>
auto readChecked(std::span<const std::uint8_t> bytes, const Read& read, const Distinct& distinctLists,
                 std::int64_t version = TireloCore::formatVersion) {
    if (bytes.size() > BackupArchive::sizeLimit()) throw TireloError::corruptedData;
    decltype(read(textOf(bytes))) archive;
    try {
        archive = read(textOf(bytes));
    } catch (const json::DecodeError&) {
        throw TireloError::corruptedData;
    } catch (const nlohmann::json::exception&) {
        throw TireloError::corruptedData;
    }
    if (archive.format != BackupArchive::formatWord) throw TireloError::corruptedData;
    if (!headerAccepted(archive.header, version)) throw TireloError::corruptedData;
    if (!distinctLists(archive)) throw TireloError::corruptedData;
    return archive;
}

// Reads and checks the whole archive without touching any store. The attachments' contents stay
// in the document's text, checked, until each is saved.
BackupArchive readVerified(std::span<const std::uint8_t> bytes) {
    return readChecked(
        bytes,
        [](std::string_view text) { return BackupArchive::readLeavingContents(text, refuseOtherVersions()); },
        [](const BackupArchive& archive) {
            return distinctIdentifiers(archive.lines) && distinctIdentifiers(archive.families) &&
                   (!archive.attachments || distinctIdentifiers(*archive.attachments));
        });
}

// Puts attachment `index`'s content into its record.
using ContentLoader = std::function<void(BackupArchive& archive, std::size_t index)>;

// Each attachment's content is decoded just before the target takes it and freed once it has:
// one content at a time is held.
void saveArchive(VaultStore& target, BackupArchive& archive, const ContentLoader& loadContent, Steps& steps) {
    target.saveHeader(archive.header);
    for (const auto& line : archive.lines) {
        target.saveLine(line);
        steps.step();
    }
    for (const auto& family : archive.families) {
        target.saveFamily(family);
        steps.step();
    }
    if (archive.attachments) {
        for (std::size_t i = 0; i < archive.attachments->size(); ++i) {
            StoredAttachment& attachment = (*archive.attachments)[i];
            loadContent(archive, i);
            target.saveAttachment(attachment);
            Bytes().swap(attachment.contentCiphertext);
            steps.step();
        }
    }
}

std::uint64_t recordsOf(const BackupArchive& archive) {
    return archive.lines.size() + archive.families.size() +
           (archive.attachments ? archive.attachments->size() : 0);
}

// The check of verify(), over a document of `version`.
BackupArchive::Outline outlineChecked(std::span<const std::uint8_t> archive, std::int64_t version) {
    return readChecked(
        archive,
        [version](std::string_view text) {
            return BackupArchive::readOutline(text, refuseOtherVersions(version));
        },
        [](BackupArchive::Outline& outline) {
            return distinct(outline.lines) && distinct(outline.families) &&
                   (!outline.attachments || distinct(*outline.attachments));
        },
        version);
}

// A safety copy is made only to be restored: the document on the disk must pass the check of a
// restore, or it is no copy and nothing may be deleted. A vault of another format (the reset of one
// this program cannot read) keeps its own version, for a program that reads it.
SafetyCopy::Check restorableCopy(std::int64_t version) {
    return [version](std::span<const std::uint8_t> written) {
        try {
            outlineChecked(written, version);
        } catch (const TireloError&) {
            // The check's refusals; anything else (memory, the file) passes as it is.
            throw BackupError::safetyCopyUnrestorable;
        }
    };
}

// The header a safety copy carries: the vault's, less a recovery envelope that the check
// refuses (the password still opens the copy). A password envelope it refuses leaves no copy
// that restores.
VaultHeader copyableHeader(const VaultHeader& header, CopyOmissions& omitted) {
    if (!envelopeAccepted(header.envelope)) throw BackupError::safetyCopyUnrestorable;
    VaultHeader copy = header;
    if (copy.recoveryEnvelope && !envelopeAccepted(*copy.recoveryEnvelope)) {
        copy.recoveryEnvelope.reset();
        omitted.recoveryEnvelope = true;
    }
    return copy;
}

// A safety copy's header and records, in the archive's order; its attachments are added apart.
BackupArchive safetyCopyOf(const VaultHeader& header, const std::vector<StoredLine>& lines,
                           const std::vector<StoredFamily>& families, CopyOmissions& omitted) {
    BackupArchive copy;
    copy.version = header.version;
    copy.header = copyableHeader(header, omitted);
    copy.lines = lines;
    sortByIdentifier(copy.lines);
    copy.families = families;
    sortByIdentifier(copy.families);
    return copy;
}

// The safety copy of what `store` holds, its attachment contents read one at a time as they are
// written; `listed` receives every attachment the store lists (without contents), in the copy's
// order, those whose content is gone included: the copy leaves them out and counts them.
std::filesystem::path streamSafetyCopy(const VaultHeader& header, const std::vector<StoredLine>& lines,
                                       const std::vector<StoredFamily>& families, VaultStore& store,
                                       const HeldFolder& folder, std::string_view prefix,
                                       std::vector<StoredAttachment>& listed, CopyOmissions& omitted,
                                       Steps& steps) {
    BackupArchive copy = safetyCopyOf(header, lines, families, omitted);
    listed = store.loadAttachments();
    keepOnePerIdentifier(listed);
    sortByIdentifier(listed);
    // Each one copied, then deleted.
    steps.add(2 * listed.size());
    steps.tell();
    return SafetyCopy::write(
        folder, prefix,
        [&](const auto& sink) {
            omitted.attachmentsWithoutContent = 0;
            std::size_t next = 0;
            copy.encode(sink, [&](StoredAttachment& attachment) {
                while (next < listed.size()) {
                    if (next > 0) steps.step();
                    const StoredAttachment& record = listed[next++];
                    auto content = store.loadAttachmentContent(record.id);
                    if (!content) {
                        ++omitted.attachmentsWithoutContent;
                        continue;
                    }
                    attachment = record;
                    attachment.contentCiphertext = std::move(*content);
                    return true;
                }
                return false;
            });
        },
        std::nullopt, restorableCopy(header.version));
}

std::optional<std::filesystem::path> restoreWithoutHeader(VaultStore& target, BackupArchive& archive,
                                                          const std::vector<StoredLine>& lines,
                                                          const ContentLoader& loadContent, Steps& steps) {
    if (!lines.empty()) throw BackupError::targetHasLinesWithoutHeader;
    target.inOneCommit([&] {
        if (!target.loadLines().empty()) throw BackupError::targetChangedDuringRestore;
        if (target.loadHeader()) throw BackupError::targetChangedDuringRestore;
        std::vector<Uuid> stale;
        if (archive.attachments) {
            for (const auto& attachment : target.loadAttachments()) stale.push_back(attachment.id);
        }
        for (const auto& id : stale) target.deleteAttachment(id);
        saveArchive(target, archive, loadContent, steps);
    });
    return std::nullopt;
}

}  // namespace

std::vector<StoredAttachment> collectAttachments(VaultStore& store, std::vector<Uuid>* withoutContent) {
    std::vector<StoredAttachment> all = store.loadAttachments();
    keepOnePerIdentifier(all);
    std::vector<StoredAttachment> kept;
    for (auto& listed : all) {
        auto content = store.loadAttachmentContent(listed.id);
        if (!content) {
            if (withoutContent) withoutContent->push_back(listed.id);
            continue;
        }
        listed.contentCiphertext = std::move(*content);
        kept.push_back(std::move(listed));
    }
    sortByIdentifier(kept);
    return kept;
}

namespace {

// The export's document handed to `sink` in pieces: the records but the contents are read
// first, then each attachment's content in identifier order as it is written.
void exportInto(VaultStore& store, const BackupArchive::Sink& sink, const Progress& progress = {},
                const BackupArchive::Checkpoint& checkpoint = {}, bool onlyWhatRestores = false) {
    auto header = store.loadHeader();
    if (!header) throw TireloError::corruptedData;
    if (onlyWhatRestores && !headerAccepted(*header)) throw TireloError::corruptedData;
    BackupArchive archive;
    archive.version = header->version;
    archive.header = std::move(*header);
    // Each record once, whatever the store gives: a document that names one twice is refused by
    // the check of every restore.
    archive.lines = store.loadLines();
    keepOnePerIdentifier(archive.lines);
    sortByIdentifier(archive.lines);
    archive.families = store.loadFamilies();
    keepOnePerIdentifier(archive.families);
    sortByIdentifier(archive.families);
    std::vector<StoredAttachment> listed = store.loadAttachments();
    keepOnePerIdentifier(listed);
    sortByIdentifier(listed);
    Steps steps(progress);
    steps.add(archive.lines.size() + archive.families.size() + listed.size());
    steps.tell();
    std::size_t next = 0;
    archive.encode(
        sink,
        [&](StoredAttachment& attachment) {
            // Called once the records are written, then after each content.
            steps.step(next == 0 ? archive.lines.size() + archive.families.size() : 1);
            while (next < listed.size()) {
                StoredAttachment& record = listed[next++];
                auto content = store.loadAttachmentContent(record.id);
                if (!content) continue;  // deleted since it was listed
                attachment = std::move(record);
                attachment.contentCiphertext = std::move(*content);
                return true;
            }
            return false;
        },
        checkpoint);
}

}  // namespace

Bytes exportFrom(VaultStore& store) {
    Bytes document;
    exportInto(store, [&](std::span<const std::uint8_t> piece) {
        document.insert(document.end(), piece.begin(), piece.end());
    });
    return document;
}

void exportTo(VaultStore& store, const std::filesystem::path& file, const Progress& progress,
              const BackupArchive::Checkpoint& checkpoint) {
    AtomicFile::TemporaryFile temporary(file.parent_path().empty() ? std::filesystem::path(".")
                                                                   : file.parent_path());
    // A file the check of a restore would refuse is not a backup: none is left.
    exportInto(
        store, [&](std::span<const std::uint8_t> piece) { temporary.append(piece); }, progress, checkpoint,
        true);
    temporary.commit(file, true);
}

std::filesystem::path writeSafetyCopy(const VaultHeader& header, const std::vector<StoredLine>& lines,
                                      const std::vector<StoredFamily>& families,
                                      std::vector<StoredAttachment>& attachments, const HeldFolder& folder,
                                      std::string_view prefix, CopyOmissions& omitted) {
    BackupArchive copy = safetyCopyOf(header, lines, families, omitted);
    sortByIdentifier(attachments);
    copy.attachments = std::move(attachments);
    // Given back whatever happens: the caller deletes and may put back from them.
    struct GiveBack {
        BackupArchive& copy;
        std::vector<StoredAttachment>& attachments;
        ~GiveBack() { attachments = std::move(*copy.attachments); }
    } giveBack{copy, attachments};
    // Streamed to the file: the document is never whole in memory beside the records.
    return SafetyCopy::write(
        folder, prefix, [&](const auto& sink) { copy.encode(sink); }, std::nullopt,
        restorableCopy(header.version));
}

VaultHeader verify(std::span<const std::uint8_t> archive) {
    // The same checks as the restore's, over the identifiers alone: no record is held.
    return outlineChecked(archive, TireloCore::formatVersion).header;
}

namespace {

// The restore of an archive already checked, its contents taken through `loadContent`.
std::optional<std::filesystem::path> replaceWith(BackupArchive& archive, VaultStore& target,
                                                 const HeldFolder& safetyCopyDirectory,
                                                 const ContentLoader& loadContent, const Progress& progress,
                                                 CopyOmissions* omitted) {
    Steps steps(progress);
    steps.add(recordsOf(archive));

    const auto oldHeader = target.loadHeader();
    // Each record once: each is deleted once, and the safety copy names it once.
    auto oldLines = target.loadLines();
    keepOnePerIdentifier(oldLines);
    auto oldFamilies = target.loadFamilies();
    keepOnePerIdentifier(oldFamilies);
    if (!oldHeader) return restoreWithoutHeader(target, archive, oldLines, loadContent, steps);
    steps.add(oldLines.size() + oldFamilies.size());

    // The old contents are not held: the copy has them, and a failed replacement reads them back
    // from it.
    std::vector<StoredAttachment> oldAttachments;
    CopyOmissions left;
    const std::filesystem::path copy =
        streamSafetyCopy(*oldHeader, oldLines, oldFamilies, target, safetyCopyDirectory,
                         SafetyCopy::beforeRestore, oldAttachments, left, steps);
    steps.step();

    // The check and the replacement are one commit: a failure, or the end of the process, at
    // any point leaves the target as it was, and no other writer comes in between.
    try {
        target.inOneCommit([&] {
            // Another writer may still be filling the target: stop before the first change if so.
            if (identifiers(target.loadLines()) != identifiers(oldLines) ||
                identifiers(target.loadAttachments()) != identifiers(oldAttachments)) {
                throw BackupError::targetChangedDuringRestore;
            }
            for (const auto& line : oldLines) {
                target.deleteLine(line.id);
                steps.step();
            }
            for (const auto& family : oldFamilies) {
                target.deleteFamily(family.id);
                steps.step();
            }
            if (archive.attachments) {
                for (const auto& attachment : oldAttachments) {
                    target.deleteAttachment(attachment.id);
                    steps.step();
                }
            }
            saveArchive(target, archive, loadContent, steps);
        });
    } catch (...) {
        // Stopped by the caller: the vault is as it was, so is the rescue folder.
        if (steps.stopped()) SafetyCopy::remove(safetyCopyDirectory, copy);
        throw;
    }
    if (omitted) *omitted = left;
    return copy;
}

using Digest = std::array<std::uint8_t, crypto_generichash_BYTES>;

Digest digestOf(std::string_view text) {
    Digest digest;
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(text.data()),
                       text.size(), nullptr, 0);
    return digest;
}

}  // namespace

std::optional<std::filesystem::path> restore(std::span<const std::uint8_t> bytes, VaultStore& target,
                                             bool storeDeclaredComplete,
                                             const HeldFolder& safetyCopyDirectory, const Progress& progress,
                                             CopyOmissions* omitted) {
    if (!storeDeclaredComplete) throw BackupError::storeNotDeclaredComplete;
    BackupArchive archive = readVerified(bytes);
    const std::string_view text = textOf(bytes);
    return replaceWith(
        archive, target, safetyCopyDirectory,
        [text](BackupArchive& read, std::size_t index) { read.loadContent(index, text); }, progress, omitted);
}

std::optional<std::filesystem::path> restoreFromFile(Bytes&& bytes, const std::filesystem::path& file,
                                                     VaultStore& target, bool storeDeclaredComplete,
                                                     const HeldFolder& safetyCopyDirectory,
                                                     const Progress& progress, CopyOmissions* omitted) {
    if (!storeDeclaredComplete) throw BackupError::storeNotDeclaredComplete;
    Bytes document = std::move(bytes);
    BackupArchive archive = readVerified(document);
    // What each content's text was when checked; the document goes before any other work.
    std::vector<Digest> digests;
    digests.reserve(archive.contentsInText.size());
    for (const json::InText& where : archive.contentsInText)
        digests.push_back(digestOf(textOf(document).substr(where.offset, where.length)));
    Bytes().swap(document);

    std::ifstream in(file, std::ios::binary);
    std::string piece;
    const ContentLoader fromFile = [&](BackupArchive& read, std::size_t index) {
        if (index >= read.contentsInText.size() || read.contentsInText[index].offset == 0) return;
        const json::InText where = read.contentsInText[index];
        // From its opening quote to its closing one.
        piece.assign(where.length + 2, '\0');
        in.clear();
        in.seekg(static_cast<std::streamoff>(where.offset - 1));
        if (!in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || piece.front() != '"' ||
            piece.back() != '"' ||
            digestOf(std::string_view(piece).substr(1, where.length)) != digests[index]) {
            throw TireloError::corruptedData;
        }
        read.contentsInText[index] = json::InText{1, where.length};
        try {
            read.loadContent(index, piece);
        } catch (const json::DecodeError&) {
            throw TireloError::corruptedData;
        }
        std::string().swap(piece);
    };
    return replaceWith(archive, target, safetyCopyDirectory, fromFile, progress, omitted);
}

}  // namespace tirelo::Backup
