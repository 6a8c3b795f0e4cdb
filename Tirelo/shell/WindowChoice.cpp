/*
 * Picks windows by index from plain descriptors and touches no real window, leaving the caller to
 * act.
 */
#include "Tirelo/shell/WindowChoice.h"

namespace tirelo {

WindowChoice chooseWindowsToShow(const std::vector<WindowDescriptor>& windows) {
    WindowChoice choice;
    for (int i = 0; i < static_cast<int>(windows.size()); ++i) {
        const WindowDescriptor& window = windows[i];
        if (!window.canBecomeKey || window.identifier == QLatin1String(generatorWindowIdentifier)) continue;
        // A minimised window enters both lists: with three eligible windows, the last minimised,
        // restore is {2} and raise {0, 1, 2}.
        if (window.minimised) choice.restore.push_back(i);
        choice.raise.push_back(i);
    }
    choice.openNew = choice.raise.empty();
    return choice;
}

}  // namespace tirelo
