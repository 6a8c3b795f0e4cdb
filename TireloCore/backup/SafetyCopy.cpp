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
                            std::span<const std::uint8_t> document, std::time_t at) {
    if (!AtomicFile::createFolders(folder)) throw BackupError::safetyCopyNotWritten;
    // Two copies in one second must not share a name: an earlier copy may be all that is left
    // of a vault.
    constexpr int attempts = 1000;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        std::filesystem::path path = folder / fileName(prefix, at, attempt);
        try {
            if (AtomicFile::write(path, document, false) == AtomicFile::Outcome::written) return path;
        } catch (const std::exception&) {
            throw BackupError::safetyCopyNotWritten;
        }
    }
    throw BackupError::safetyCopyNotWritten;
}

}  // namespace tirelo::SafetyCopy
