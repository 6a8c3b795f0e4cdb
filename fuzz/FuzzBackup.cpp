// The backup archive and a restore into a scratch store. The first byte picks the target: an
// empty store or one holding a vault (the restore then writes a safety copy first), in memory or
// on SQLite. An archive
// either reads, re-encodes to a document that reads the same, and restores exactly its records,
// or is refused with the target left as it was.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "Tirelo/store/PersistentVaultStore.h"
#include "TireloCore/backup/Backup.h"
#include "TireloCore/backup/BackupArchive.h"
#include "TireloCore/crypto/Envelope.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/store/InMemoryVaultStore.h"
#include "fuzz/FuzzSupport.h"

using namespace tirelo;

namespace {

const std::filesystem::path& copyFolder() {
    static const std::filesystem::path folder = [] {
        auto path =
            std::filesystem::temp_directory_path() / ("tirelo-fuzz-backup-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

const VaultHeader& heldHeader() {
    static const VaultHeader header = [] {
        fuzz::FixedRandom random;
        VaultHeader made;
        made.envelope = Envelope::seal(fuzz::fuzzKey(), fuzz::fuzzPassword, KdfParams::cheapest(), random);
        return made;
    }();
    return header;
}

template <class Record>
std::vector<Record> sorted(std::vector<Record> records) {
    sortByIdentifier(records);
    return records;
}

void readAndEncode(std::span<const std::uint8_t> bytes) {
    BackupArchive archive;
    try {
        archive = BackupArchive::fromJson(json::parse(bytes));
    } catch (const json::DecodeError&) {
        return;
    }
    const Bytes encoded = archive.encode();
    FUZZ_CHECK(BackupArchive::fromJson(json::parse(encoded)) == archive);
    Bytes streamed;
    archive.encode([&](std::span<const std::uint8_t> piece) {
        streamed.insert(streamed.end(), piece.begin(), piece.end());
    });
    FUZZ_CHECK(streamed == encoded);
    FUZZ_CHECK(BackupArchive(archive).encode() == encoded);
}

void restore(std::span<const std::uint8_t> bytes, VaultStore& target, bool held) {
    if (held) target.saveHeader(heldHeader());
    std::optional<std::filesystem::path> copy;
    try {
        copy = Backup::restore(bytes, target, true, copyFolder());
    } catch (const TireloError&) {
    } catch (const BackupError&) {
    }
    std::filesystem::remove_all(copyFolder());
    std::filesystem::create_directories(copyFolder());
    if (!copy && held) {
        // Refused: the vault it held is untouched.
        FUZZ_CHECK(target.loadHeader() == heldHeader());
        FUZZ_CHECK(target.loadLines().empty() && target.loadFamilies().empty());
        return;
    }
    if (!target.loadHeader()) {
        FUZZ_CHECK(target.loadLines().empty() && target.loadFamilies().empty() &&
                   target.loadAttachments().empty());
        return;
    }
    // Restored: the store holds the archive's records, as an export shows them.
    const BackupArchive archive = BackupArchive::fromJson(json::parse(bytes));
    const BackupArchive exported = BackupArchive::fromJson(json::parse(Backup::exportFrom(target)));
    FUZZ_CHECK(exported.header == archive.header);
    FUZZ_CHECK(exported.lines == sorted(archive.lines));
    FUZZ_CHECK(exported.families == sorted(archive.families));
    FUZZ_CHECK(*exported.attachments ==
               sorted(archive.attachments.value_or(std::vector<StoredAttachment>{})));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    readAndEncode(rest);
    const bool held = data[0] % 2 == 1;
    if (data[0] % 4 < 2) {
        InMemoryVaultStore target;
        restore(rest, target, held);
    } else {
        PersistentVaultStore target(ModelContainer::inMemory());
        restore(rest, target, held);
    }
    return 0;
}
