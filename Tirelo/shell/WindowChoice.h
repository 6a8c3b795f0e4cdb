#pragma once

#include <QString>
#include <vector>

namespace tirelo {

// What the main-window command sees of one top-level window, in the application's window order.
struct WindowDescriptor {
    QString identifier;        // its object name; may be empty
    bool canBecomeKey = true;  // shown or minimised, and able to take the focus
    bool minimised = false;
};

// What to do: open a new main window, or bring these windows forward in this order (indexes
// into the descriptors), restoring those listed in `restore` first; the last one ends up active.
struct WindowChoice {
    bool openNew = false;
    std::vector<int> raise;
    std::vector<int> restore;

    friend bool operator==(const WindowChoice&, const WindowChoice&) = default;
};

inline constexpr const char* mainWindowIdentifier = "tirelo-principal";
inline constexpr const char* generatorWindowIdentifier = "generateur-de-mot-de-passe";

// Every window that can become active, except the generator's, comes forward; with none, a new
// main window opens.
WindowChoice chooseWindowsToShow(const std::vector<WindowDescriptor>& windows);

}  // namespace tirelo
