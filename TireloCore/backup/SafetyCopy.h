#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tirelo::SafetyCopy {

inline constexpr std::string_view beforeRestore = "tirelo-avant-restauration";
inline constexpr std::string_view beforeReset = "tirelo-avant-remise-a-zero";

// "<prefix>-yyyy-MM-dd-HHmmss.tirelo" in local time; from the second attempt on, "-2", "-3", ...
// come before ".tirelo".
std::string fileName(std::string_view prefix, std::time_t at, int attempt = 1);

// Writes `document` into `folder` (created with its parents when missing) under the first free
// name, never replacing a file, and returns its path once file and folder are on disk.
// BackupError::safetyCopyNotWritten on any failure. `at` is taken by the caller after the
// document was built.
std::filesystem::path write(const std::filesystem::path& folder, std::string_view prefix,
                            std::span<const std::uint8_t> document, std::time_t at = std::time(nullptr));

}  // namespace tirelo::SafetyCopy
