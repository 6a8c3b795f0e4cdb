#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tirelo::test {

// The levels of a rescue folder's path at which a link can be planted, each tried before the
// folder is taken (at the program's start) and after it (swapped under a running program).
struct PlantedLink {
    enum class Level { dataHome, dataFolder, rescueFolder };
    const char* name;
    Level level;
    bool afterTaking;
    // Another user's link to their folder; otherwise a folder of the user's own, complete down to
    // the rescue folder, put in place of the real one (only the folder held tells them apart).
    bool others = true;
};
const std::vector<PlantedLink>& plantedLinks();

// Under `root`: the data home "data", its "Tirelo" folder and the rescue folder "secours" in it,
// all 0700; and "theirs", another user's empty folder (as root, given away with chown).
class RescueLayout {
public:
    explicit RescueLayout(const std::filesystem::path& root);

    const std::filesystem::path& rescue() const { return rescue_; }
    const std::filesystem::path& dataHome() const { return dataHome_; }
    const std::filesystem::path& theirs() const { return theirs_; }

    // Moves the real folder at that level aside (".old") and puts the link or the folder in its
    // place. False when another user's link cannot be made (only root can give a link away).
    bool plant(const PlantedLink& link);
    // Everything under the root, links not followed, sorted.
    std::vector<std::filesystem::path> tree() const;

private:
    std::filesystem::path root_, dataHome_, dataFolder_, rescue_, theirs_;
};

// Each planted link's case over a new layout at `root` (emptied first): `take` takes the rescue
// folder (holds it, or makes the session) between the links planted before and those planted
// after, then `check` runs, traced with the link's name. The number of cases left out (another
// user's link needs root), for the caller to report.
std::size_t forEachPlantedLink(const std::filesystem::path& root,
                               const std::function<void(RescueLayout&)>& take,
                               const std::function<void(RescueLayout&)>& check);

}  // namespace tirelo::test
