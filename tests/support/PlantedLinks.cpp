/*
 * Builds a small rescue folder tree and replaces one of its levels with a link or a look-alike
 * folder, either before or after the caller takes the rescue folder. The table of cases drives
 * forEachPlantedLink, which gives each case an emptied root and a new RescueLayout, then runs the
 * caller's two callbacks around the planting. Cases whose link cannot be given to another user are
 * counted instead of checked.
 */
#include "tests/support/PlantedLinks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace tirelo::test {

namespace fs = std::filesystem;

namespace {

// Differs from the effective user in each case: 65534 normally, 65533 when the process itself runs
// as 65534.
uid_t otherUser() { return ::geteuid() == 65534 ? 65533 : 65534; }

}  // namespace

const std::vector<PlantedLink>& plantedLinks() {
    using Level = PlantedLink::Level;
    static const std::vector<PlantedLink> links{
        {"the data home another user's link", Level::dataHome, false},
        {"the Tirelo folder another user's link", Level::dataFolder, false},
        {"the rescue folder another user's link", Level::rescueFolder, false},
        {"the data home swapped for another user's link", Level::dataHome, true},
        {"the Tirelo folder swapped for another user's link", Level::dataFolder, true},
        {"the rescue folder swapped for another user's link", Level::rescueFolder, true},
        {"the Tirelo folder swapped for a folder of the user's own", Level::dataFolder, true, false},
    };
    return links;
}

RescueLayout::RescueLayout(const fs::path& root)
    : root_(root),
      dataHome_(root / "data"),
      dataFolder_(dataHome_ / "Tirelo"),
      rescue_(dataFolder_ / "secours"),
      theirs_(root / "theirs") {
    // Parents come before children, as mkdir makes one level at a time.
    for (const auto& folder : {dataHome_, dataFolder_, rescue_, theirs_}) ::mkdir(folder.c_str(), 0700);
    if (::geteuid() == 0 && ::chown(theirs_.c_str(), otherUser(), otherUser()) != 0) {
        // Left the user's: the links then cannot be given away either.
    }
}

bool RescueLayout::plant(const PlantedLink& link) {
    using Level = PlantedLink::Level;
    const fs::path at = link.level == Level::dataHome     ? dataHome_
                        : link.level == Level::dataFolder ? dataFolder_
                                                          : rescue_;
    // Everything below moves along: a program holding the old folder open still has it, while the
    // same path now leads elsewhere.
    fs::rename(at, at.string() + ".old");
    if (!link.others) {
        // Complete down to the rescue folder, private: every check by name passes.
        fs::path made = at;
        ::mkdir(made.c_str(), 0700);
        // For data/Tirelo the relative path is "secours", so one folder is made; for the rescue
        // folder itself it is ".", which is skipped.
        for (const auto& name : rescue_.lexically_relative(at)) {
            if (name == ".") continue;
            made /= name;
            ::mkdir(made.c_str(), 0700);
        }
        return fs::is_directory(rescue_);
    }
    fs::create_directory_symlink(theirs_, at);
    // lchown changes the link itself; chown would follow it to the target.
    return ::lchown(at.c_str(), otherUser(), otherUser()) == 0;
}

std::vector<fs::path> RescueLayout::tree() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) found.push_back(entry.path());
    // Directory iteration has no fixed order, so sorting lets two listings be compared.
    std::sort(found.begin(), found.end());
    return found;
}

std::size_t forEachPlantedLink(const std::filesystem::path& root,
                               const std::function<void(RescueLayout&)>& take,
                               const std::function<void(RescueLayout&)>& check) {
    std::size_t leftOut = 0;
    for (const PlantedLink& link : plantedLinks()) {
        SCOPED_TRACE(link.name);
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        RescueLayout layout(root);
        if (!link.afterTaking && !layout.plant(link)) {
            ++leftOut;
            continue;
        }
        take(layout);
        if (link.afterTaking && !layout.plant(link)) {
            // Here take has already run, though check will not.
            ++leftOut;
            continue;
        }
        check(layout);
    }
    return leftOut;
}

}  // namespace tirelo::test
