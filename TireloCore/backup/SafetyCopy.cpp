#include "TireloCore/backup/SafetyCopy.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <vector>

#include "TireloCore/backup/BackupError.h"
#include "TireloCore/base/AtomicFile.h"

namespace tirelo::SafetyCopy {

std::string fileName(std::string_view prefix, std::time_t at, int attempt, std::string_view ending) {
    std::tm local{};
    localtime_r(&at, &local);
    char stamp[32];
    std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    std::string name(prefix);
    name += '-';
    name.append(stamp, n);
    if (attempt > 1) name += "-" + std::to_string(attempt);
    name += ending;
    return name;
}

std::filesystem::path dataFolder(const char* xdgDataHome, const char* home) {
    const auto absolute = [](const char* path) { return path && path[0] == '/'; };
    if (absolute(xdgDataHome)) return std::filesystem::path(xdgDataHome) / "Tirelo";
    if (absolute(home)) return std::filesystem::path(home) / ".local/share/Tirelo";
    return "/tmp/Tirelo";
}

std::filesystem::path dataFolder() {
    const char* home = std::getenv("HOME");
    std::string fromPasswd;
    if (!home || home[0] != '/') {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir)
            fromPasswd = found->pw_dir;
        home = fromPasswd.c_str();
    }
    return dataFolder(std::getenv("XDG_DATA_HOME"), home);
}

namespace {

// The folder checked and ready (kept open in `into`), and a temporary file in it; what copies
// interrupted by a kill left is removed. Everything from here on goes relative to the folder reached.
AtomicFile::TemporaryFile& openIn(const HeldFolder& folder, std::optional<AtomicFile::TemporaryFile>& file,
                                  folders::Descriptor& into) {
    try {
        std::optional<HeldFolder::Reached> reached = folder.reach(true);
        if (!reached) throw BackupError::safetyCopyNotWritten;
        AtomicFile::removeStaleTemporaries(reached->folder.get());
        into = std::move(reached->folder);
        return file.emplace(into.get(), reached->resolved);
    } catch (const BackupError&) {
        throw;
    } catch (const std::exception&) {
        throw BackupError::safetyCopyNotWritten;
    }
}

bool sameFolder(int a, int b) {
    struct stat first {
    }, second{};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// The copy's name is told under the path given, which the document's writing may have outlasted
// (a swap of the folder, or of one on its way, meanwhile): it must still lead to the folder the
// copy went into. Otherwise no path names the copy; it is taken back and refused.
void checkThePathLeadsThere(const HeldFolder& folder, int writtenInto, const std::filesystem::path& copy) {
    bool leads = false;
    try {
        const std::optional<HeldFolder::Reached> reached = folder.reach(false);
        leads = reached && sameFolder(reached->folder.get(), writtenInto);
    } catch (const std::exception&) {
    }
    if (leads) return;
    ::unlinkat(writtenInto, copy.filename().c_str(), 0);
    throw BackupError::safetyCopyNotWritten;
}

// Hands `check` the file's bytes as the disk gives them back, mapped rather than read, so that
// the largest copy takes no memory of its own.
void checkWhatWasWritten(int folder, const std::filesystem::path& file, const Check& check) {
    const folders::Descriptor fd(
        ::openat(folder, file.filename().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0) throw BackupError::safetyCopyNotWritten;
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size == 0) return check({});
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (mapped == MAP_FAILED) throw BackupError::safetyCopyNotWritten;
    struct Unmap {
        void* at;
        std::size_t size;
        ~Unmap() { ::munmap(at, size); }
    } unmap{mapped, size};
    check(std::span(static_cast<const std::uint8_t*>(mapped), size));
}

std::filesystem::path commitUnderFreeName(AtomicFile::TemporaryFile& file, const HeldFolder& folder,
                                          int writtenInto, std::string_view prefix, std::string_view ending,
                                          std::optional<std::time_t> at) {
    const std::time_t stamp = at ? *at : std::time(nullptr);
    // Two copies in one second must not share a name: an earlier copy may be all that is left
    // of a vault.
    constexpr int attempts = 1000;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        std::filesystem::path path = folder.path() / fileName(prefix, stamp, attempt, ending);
        AtomicFile::Outcome outcome;
        try {
            outcome = file.commit(path, false);
        } catch (const std::exception&) {
            throw BackupError::safetyCopyNotWritten;
        }
        if (outcome != AtomicFile::Outcome::written) continue;
        checkThePathLeadsThere(folder, writtenInto, path);
        return path;
    }
    throw BackupError::safetyCopyNotWritten;
}

}  // namespace

std::filesystem::path write(const HeldFolder& folder, std::string_view prefix, const Producer& produce,
                            std::optional<std::time_t> at, const Check& check) {
    folders::Descriptor into;
    std::optional<AtomicFile::TemporaryFile> opened;
    AtomicFile::TemporaryFile& file = openIn(folder, opened, into);
    produce([&](std::span<const std::uint8_t> bytes) {
        try {
            file.append(bytes);
        } catch (const std::exception&) {
            throw BackupError::safetyCopyNotWritten;
        }
    });
    if (check) checkWhatWasWritten(into.get(), file.path(), check);
    return commitUnderFreeName(file, folder, into.get(), prefix, ".tirelo", at);
}

std::optional<std::filesystem::path> writeStoreCopy(VaultStore& store, const HeldFolder& folder,
                                                    std::string_view prefix, std::optional<std::time_t> at) {
    folders::Descriptor into;
    std::optional<AtomicFile::TemporaryFile> opened;
    AtomicFile::TemporaryFile& file = openIn(folder, opened, into);
    std::optional<std::string> ending;
    try {
        // The store writes by name, into the file made above under a name drawn at random in a
        // folder only the user may write into; it makes no file of its own.
        ending = store.writeCopy(file.path());
    } catch (const std::exception&) {
        throw BackupError::safetyCopyNotWritten;
    }
    if (!ending) return std::nullopt;
    return commitUnderFreeName(file, folder, into.get(), prefix, *ending, at);
}

std::filesystem::path write(const HeldFolder& folder, std::string_view prefix,
                            std::span<const std::uint8_t> document, std::optional<std::time_t> at) {
    return write(
        folder, prefix, [&](const auto& sink) { sink(document); }, at);
}

void remove(const HeldFolder& folder, const std::filesystem::path& copy) {
    try {
        if (const auto reached = folder.reach(false))
            ::unlinkat(reached->folder.get(), copy.filename().c_str(), 0);
    } catch (const std::exception&) {
        // Not the folder the copy went into: it is left where it is.
    }
}

}  // namespace tirelo::SafetyCopy
