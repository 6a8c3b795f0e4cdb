#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Tirelo/services/AutoLock.h"
#include "Tirelo/services/SecretClipboard.h"
#include "Tirelo/session/Clock.h"
#include "Tirelo/session/KeyCache.h"
#include "Tirelo/session/Preferences.h"
#include "Tirelo/views/settings/BackupPane.h"
#include "TireloCore/base/KdfParams.h"

namespace tirelo {

class FileChooser;
class VaultStore;

// How the program is put together. The shipped binary uses the defaults; test executables pass
// their own values. Nothing in the environment changes any of them.
struct AppOptions {
    // The vault kept in memory only: for test runs, never for the shipped program.
    bool inMemory = false;
    // A test run: the update controller stays asleep.
    bool testRun = false;
    // Makes the key cache; empty means the shipped one.
    std::function<std::shared_ptr<KeyCache>()> keyCacheFactory;
    // The user's preferences; empty means the user's own file.
    std::shared_ptr<Preferences> preferences;
    // The store itself, for tests that watch its calls; empty means one over `storeFile` (or in
    // memory).
    std::shared_ptr<VaultStore> store;
    // The store file; empty means "tirelo.sqlite" in the application's data folder.
    std::filesystem::path storeFile;
    // The rescue folder; empty means VaultSession::defaultSafetyCopyFolder().
    std::filesystem::path rescueFolder;
    // The cost of the envelopes the session makes; tests pass the cheapest.
    KdfParams kdfParams = KdfParams::production();
    // The clock of the session and of the idle lock; empty means the system's. Tests move it on
    // rather than wait out a delay.
    std::shared_ptr<const Clock> clock;
    // How often the idle lock looks at the time since the last input, in seconds.
    double idleLockCheckSeconds = AutoLock::intervalleParDefaut;
    // How long a copied secret stays on the clipboard.
    std::chrono::nanoseconds clipboardClearDelay = SecretClipboard::defaultClearDelay;
    // Whether the desktop shows tray items; empty means asking Qt.
    std::function<bool()> systemTrayAvailable;
    // Ends the program; empty means QCoreApplication::quit.
    std::function<void()> quit;
    // The open and save panels of every window; empty means the desktop's (DialogFileChooser).
    std::shared_ptr<FileChooser> fileChooser;
    // The backup pane's .1pif import; empty means the session's.
    BackupPane::Import1PIF import1PIF;
};

// The test-run flag of the composition root and of the update controller.
inline bool isRunningTests(const AppOptions& options) { return options.testRun; }

}  // namespace tirelo
