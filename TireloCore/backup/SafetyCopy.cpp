#include "TireloCore/backup/SafetyCopy.h"

#include <exception>

#include "TireloCore/backup/BackupError.h"
#include "TireloCore/base/AtomicFile.h"

namespace tirelo::SafetyCopy {

std::string fileName(std::string_view prefix, std::time_t at, int attempt) {
    std::tm local{};
    localtime_r(&at, &local);
    char stamp[32];
    std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    std::string name(prefix);
    name += '-';
    name.append(stamp, n);
    if (attempt > 1) name += "-" + std::to_string(attempt);
    name += ".tirelo";
    return name;
}

std::filesystem::path write(const std::filesystem::path& folder, std::string_view prefix,
                            const Producer& produce, std::optional<std::time_t> at) {
    if (!AtomicFile::createFolders(folder)) throw BackupError::safetyCopyNotWritten;
    std::optional<AtomicFile::TemporaryFile> file;
    try {
        file.emplace(folder);
    } catch (const std::exception&) {
        throw BackupError::safetyCopyNotWritten;
    }
    produce([&](std::span<const std::uint8_t> bytes) {
        try {
            file->append(bytes);
        } catch (const std::exception&) {
            throw BackupError::safetyCopyNotWritten;
        }
    });
    const std::time_t stamp = at ? *at : std::time(nullptr);
    // Two copies in one second must not share a name: an earlier copy may be all that is left
    // of a vault.
    constexpr int attempts = 1000;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        std::filesystem::path path = folder / fileName(prefix, stamp, attempt);
        try {
            if (file->commit(path, false) == AtomicFile::Outcome::written) return path;
        } catch (const std::exception&) {
            throw BackupError::safetyCopyNotWritten;
        }
    }
    throw BackupError::safetyCopyNotWritten;
}

std::filesystem::path write(const std::filesystem::path& folder, std::string_view prefix,
                            std::span<const std::uint8_t> document, std::optional<std::time_t> at) {
    return write(
        folder, prefix, [&](const auto& sink) { sink(document); }, at);
}

}  // namespace tirelo::SafetyCopy
