/*
 * Follows a path one name at a time through open descriptors, resolving links itself, and tells
 * the last folder that exists and the names still missing below it. HeldFolder does this walk once
 * when it is made and keeps the result. Each later reach walks the path again, goes down from the
 * kept descriptor as well, and continues only when both ways end at the same folder with the same
 * names missing. Missing folders are then made relative to descriptors, and the folder handed out
 * is checked on the descriptor the caller gets.
 */
#include "TireloCore/base/FolderWalk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace tirelo {

namespace folders {
namespace {

// The default argument reads errno at each call, so this belongs right after the system call that
// failed.
std::string errnoText(const std::filesystem::path& path, int error = errno) {
    return path.string() + ": " + std::strerror(error);
}

[[noreturn]] void refuse(Refusal why, const std::string& detail) { throw Refused(why, detail); }

constexpr int maxLinks = 40;  // as the kernel allows before ELOOP

// O_PATH gives a handle for fstat and openat without needing read permission on the folder. It
// cannot be read or synced, which is why reach opens "." again for that.
Descriptor openPath(int at, const char* name, int flags = 0) {
    return Descriptor(::openat(at, name, O_PATH | O_CLOEXEC | flags));
}

// Device and inode together identify a file. A failed fstat counts as a different file, so the
// caller refuses.
bool sameFile(int a, int b) {
    struct stat x {
    }, y{};
    return ::fstat(a, &x) == 0 && ::fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        // The source is left at -1, so its destructor does not close the descriptor now owned
        // here.
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

// For example, mode 0755 passes, while 0775 has the group's write bit and does not.
bool isPrivateFolder(const struct stat& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Say /a/l/x is asked for and l is a link to "../b". At l the names left become "..", "b", "x";
// ".." goes back from /a to "/", b is opened there, and if x does not exist the result is /b with
// x missing.
Walk walk(const std::filesystem::path& folder) {
    struct Step {
        Descriptor fd;
        std::filesystem::path path;
    };
    // The folders gone through, each held: ".." goes back to the one before, never by name.
    std::vector<Step> way;
    // Also run for an absolute link target: the steps so far are dropped, so a later ".." goes
    // back along the new way.
    const auto startAt = [&way](const char* from, std::filesystem::path path) {
        Descriptor start = openPath(AT_FDCWD, from, O_DIRECTORY);
        if (!start) refuse(Refusal::failed, errnoText(from));
        way.clear();
        way.push_back({std::move(start), std::move(path)});
    };
    if (folder.is_absolute()) {
        startAt("/", "/");
    } else {
        char* here = ::getcwd(nullptr, 0);
        if (!here) refuse(Refusal::failed, errnoText(folder));
        std::filesystem::path cwd(here);
        std::free(here);
        startAt(".", std::move(cwd));
    }
    // What is left to walk; whether each name came from a link, which must then lead somewhere.
    std::deque<std::pair<std::filesystem::path, bool>> left;
    for (const auto& name : folder.relative_path()) left.emplace_back(name, false);
    int links = 0;
    while (!left.empty()) {
        const auto [name, fromLink] = left.front();
        left.pop_front();
        // A path with a trailing slash ends in an empty name, which leads nowhere new.
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (way.size() > 1) {
                way.pop_back();
            } else {
                // The first step has none before it to return to: the current folder of a relative
                // path, or "/", whose parent is "/" for the kernel and for parent_path alike.
                Descriptor up = openPath(way.back().fd.get(), "..", O_DIRECTORY);
                if (!up) refuse(Refusal::failed, errnoText(way.back().path / ".."));
                way.back() = {std::move(up), way.back().path.parent_path()};
            }
            continue;
        }
        const auto at = way.back().path / name;
        // With O_PATH, O_NOFOLLOW opens a link itself instead of failing, so its owner and its
        // target are both read from this one descriptor.
        Descriptor opened = openPath(way.back().fd.get(), name.c_str(), O_NOFOLLOW);
        if (!opened) {
            if (errno != ENOENT) refuse(Refusal::failed, errnoText(at));
            if (fromLink) refuse(Refusal::brokenLink, at.string() + " does not exist");
            // The folders from here on are missing.
            Walk found{std::move(way.back().fd), way.back().path, {name}};
            // A link's names go to the front and are used up first, so what is left here comes
            // from the path as given. A ".." is kept, and reach refuses to make it.
            for (const auto& [rest, linked] : left)
                if (!rest.empty() && rest != ".") found.missing.push_back(rest);
            return found;
        }
        struct stat info {};
        if (::fstat(opened.get(), &info) != 0) refuse(Refusal::failed, errnoText(at));
        if (S_ISDIR(info.st_mode)) {
            way.push_back({std::move(opened), at});
            continue;
        }
        // No call failed here, so the error is named outright; this also covers a plain file as
        // the last name.
        if (!S_ISLNK(info.st_mode)) refuse(Refusal::failed, errnoText(at, ENOTDIR));
        if (info.st_uid != ::geteuid() && info.st_uid != 0)
            refuse(Refusal::othersLink, at.string() + " is a link of user " + std::to_string(info.st_uid));
        if (++links > maxLinks) refuse(Refusal::brokenLink, at.string() + ": too many links");
        // The link opened is the one read: another put in its place meanwhile is not followed.
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        // The empty name makes readlinkat read the link the descriptor is open on.
        const ssize_t length = ::readlinkat(opened.get(), "", target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size())
            refuse(Refusal::failed, errnoText(at));
        target.resize(static_cast<std::size_t>(length));
        const std::filesystem::path to(target);
        if (to.is_absolute()) startAt("/", "/");
        const std::filesystem::path relative = to.relative_path();
        std::vector<std::filesystem::path> names(relative.begin(), relative.end());
        // Pushed in reverse so they come out in order: target "x/y" before a remaining "z" gives
        // x, y, z.
        for (auto it = names.rbegin(); it != names.rend(); ++it) left.emplace_front(*it, true);
    }
    return Walk{std::move(way.back().fd), way.back().path, {}};
}

}  // namespace folders

using folders::Descriptor;
using folders::Refusal;
using folders::refuse;

struct HeldFolder::Held {
    std::optional<folders::Refused> refused;  // the walk's, when the folder was taken
    Descriptor anchor;                        // the last folder on the way that existed then
    std::vector<std::filesystem::path> missing;
};

// A refusal is stored in place of the anchor, and reach throws it again before it looks at
// anything else.
HeldFolder::HeldFolder(std::filesystem::path folder) : path_(std::move(folder)) {
    auto held = std::make_shared<Held>();
    try {
        if (path_.empty()) refuse(Refusal::failed, "no folder given");
        folders::Walk found = folders::walk(path_);
        held->anchor = std::move(found.reached);
        held->missing = std::move(found.missing);
    } catch (const folders::Refused& refused) {
        held->refused = refused;
    }
    held_ = std::move(held);
}

std::optional<HeldFolder::Reached> HeldFolder::reach(bool create) const {
    if (held_->refused) throw *held_->refused;
    const folders::Walk now = folders::walk(path_);
    // From the folder held, through the names that were missing then, as far as they exist now.
    int current = held_->anchor.get();
    Descriptor below;
    std::size_t found = 0;
    for (; found < held_->missing.size(); ++found) {
        // A link standing where a name was missing fails here with ENOTDIR, and so ends in a
        // refusal.
        Descriptor next = folders::openPath(current, held_->missing[found].c_str(), O_NOFOLLOW | O_DIRECTORY);
        if (!next) {
            if (errno == ENOENT) break;
            refuse(Refusal::notTheHeldOne, folders::errnoText(path_));
        }
        // The former folder is closed only now, after the next one was opened relative to it;
        // below owns what current refers to.
        below = std::move(next);
        current = below.get();
    }
    // If a and b were missing at first and a has been made since, only b remains.
    const std::vector<std::filesystem::path> rest(held_->missing.begin() + static_cast<std::ptrdiff_t>(found),
                                                  held_->missing.end());
    // The path must still name that folder: the name is what the user is told.
    if (rest != now.missing || !folders::sameFile(current, now.reached.get()))
        refuse(Refusal::notTheHeldOne, path_.string() + " is no longer the folder taken at start");
    std::filesystem::path resolved = now.resolved;
    for (const auto& name : rest) {
        if (!create) return std::nullopt;
        if (name == "." || name == "..")
            refuse(Refusal::failed, path_.string() + ": not a plain folder name");
        // EEXIST is let through, since another process may have made the folder just before; the
        // checks after opening it decide whether it is taken.
        if (::mkdirat(current, name.c_str(), 0700) != 0 && errno != EEXIST)
            refuse(Refusal::failed, folders::errnoText(resolved / name));
        {
            // Syncing the parent puts the new entry on disk before anything is made below it.
            Descriptor parent(::openat(current, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!parent || ::fsync(parent.get()) != 0) refuse(Refusal::failed, folders::errnoText(resolved));
        }
        resolved /= name;
        Descriptor made = folders::openPath(current, name.c_str(), O_NOFOLLOW | O_DIRECTORY);
        struct stat info {};
        if (!made || ::fstat(made.get(), &info) != 0) refuse(Refusal::failed, folders::errnoText(resolved));
        // Put there by someone else between its making and its opening.
        if (!folders::isPrivateFolder(info))
            refuse(Refusal::othersFolder, resolved.string() + " is not the folder made");
        below = std::move(made);
        current = below.get();
    }
    // Applies to a folder that was already there as well as to one just made; the check is on the
    // same descriptor that is returned.
    Descriptor readable(::openat(current, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (!readable || ::fstat(readable.get(), &info) != 0)
        refuse(Refusal::failed, folders::errnoText(resolved));
    if (!folders::isPrivateFolder(info))
        refuse(Refusal::othersFolder, resolved.string() + " is another user's, or others may write into it");
    return Reached{std::move(readable), std::move(resolved)};
}

}  // namespace tirelo
