/*
 * Gives each test its own temporary folder, preferences file and at most one live session, over a
 * store and key cache that outlast it. Every new session comes from the two-argument
 * makeSession(), which destroys the last one, so references returned earlier then dangle. Making a
 * second session over the same store and preferences plays a restart of the program.
 */
#include "tests/support/session/SessionFixture.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace tirelo::test {

namespace fs = std::filesystem;

SessionFixture::SessionFixture() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "-" + info->name() : "session";
    // Parameterized tests have slashes in their names, which would nest folders: "Suite/0-opens/1"
    // becomes "Suite-0-opens-1".
    std::replace(name.begin(), name.end(), '/', '-');
    folder = fs::temp_directory_path() / ("tirelo-session-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    rescue = folder / "Tirelo";
    preferences = SettingsPreferences::atFile((folder / "preferences.ini").string());
}

SessionFixture::~SessionFixture() {
    session_.reset();
    preferences.reset();
    std::error_code ignored;
    // The error code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(folder, ignored);
}

VaultSession& SessionFixture::makeSession(std::shared_ptr<CloudImportGate> cloud) {
    return makeSession(keyCache, std::move(cloud));
}

VaultSession& SessionFixture::makeSession(std::shared_ptr<KeyCache> cache,
                                          std::shared_ptr<CloudImportGate> cloud) {
    // Ends the old session before the new one is built, so the two never work over the store
    // together.
    session_.reset();
    VaultSession::Services services;
    services.preferences = preferences;
    services.clock = &clock;
    services.kdfParams = kdf;
    services.recoverySheetPrinter = recoverySheetPrinter;
    session_ = std::make_unique<VaultSession>(spy, std::move(cache), std::move(cloud), rescue,
                                              std::chrono::seconds(120), std::move(services));
    return *session_;
}

VaultSession& SessionFixture::session() { return session_ ? *session_ : makeSession(); }

std::shared_ptr<Vault> SessionFixture::createVault(std::string_view masterPassword) {
    return std::make_shared<Vault>(Vault::create(spy, masterPassword, kdf));
}

VaultSession& SessionFixture::unlockedSession() { return unlockedSession(keyCache); }

VaultSession& SessionFixture::unlockedSession(std::shared_ptr<KeyCache> cache) {
    // Comes before the session, which reads its first stage from the store.
    auto vault = createVault();
    VaultSession& opened = makeSession(std::move(cache), nullptr);
    opened.setVault(std::move(vault));
    opened.setIsUnlocked(true);
    opened.setStage(VaultSession::Stage::unlocked);
    opened.refresh();
    return opened;
}

std::shared_ptr<SettingsPreferences> SessionFixture::reopenedPreferences() const {
    return SettingsPreferences::atFile((folder / "preferences.ini").string());
}

}  // namespace tirelo::test
