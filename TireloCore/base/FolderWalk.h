#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tirelo {

namespace folders {

// Why a folder was not reached, or not taken.
enum class Refusal {
    othersLink,     // a link of another user on the way
    brokenLink,     // a link to nothing, or a loop of links
    othersFolder,   // the folder is another user's, or others may write into it
    notTheHeldOne,  // the path no longer leads to the folder held
    failed,         // the file system refused (permissions, a file where a folder should be)
};

class Refused : public std::runtime_error {
public:
    Refused(Refusal why, const std::string& detail) : std::runtime_error(detail), why_(why) {}
    Refusal why() const { return why_; }

private:
    Refusal why_;
};

// An open file descriptor, closed with this object.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// How far a path leads, the way the vault's folder is taken: one name at a time, each opened
// relative to the folder before it and never through a link by name, so nothing swapped on the
// way is followed. A link is followed only when it is the user's or root's (a dotfiles folder, a
// synced one); anyone else could point it anywhere later. A link to nothing and a loop of links are
// refused rather than a folder made at their end.
struct Walk {
    Descriptor reached;                          // the last folder on the way that exists (O_PATH)
    std::filesystem::path resolved;              // its path, no link left in it
    std::vector<std::filesystem::path> missing;  // the names below it that do not exist yet
};
// Refused on any refusal of the walk; nothing is created.
Walk walk(const std::filesystem::path& folder);

// The vault's rule for its folder: the user's own, and no one else may write into it.
bool isPrivateFolder(const struct stat& info);

}  // namespace folders

// A folder taken by the walk once, when this is made (the program's rescue folder at start), and
// held from then on by a descriptor of the last folder that existed on its way. Each use walks the
// path again and goes on only when it leads to the folder held, so a folder swapped since, or a
// link planted in it, is refused rather than followed; what is written then goes relative to the
// folder held. Copies share the descriptor.
class HeldFolder {
public:
    // Implicit: a folder given by path is held from the moment it is given. Never throws: a
    // refusal of the walk is kept and told by every use.
    HeldFolder(std::filesystem::path folder);

    // The folder as it was given, for the names shown to the user.
    const std::filesystem::path& path() const { return path_; }

    struct Reached {
        folders::Descriptor folder;      // open for reading (O_RDONLY | O_DIRECTORY)
        std::filesystem::path resolved;  // its path, no link left in it
    };
    // The folder, checked as the vault's folder is (isPrivateFolder). Missing folders are made
    // (0700, their entries synced) only when `create`, once every check has passed; without
    // `create`, nothing when the folder is still missing. folders::Refused on any refusal.
    std::optional<Reached> reach(bool create) const;

private:
    struct Held;
    std::filesystem::path path_;
    std::shared_ptr<const Held> held_;
};

}  // namespace tirelo
