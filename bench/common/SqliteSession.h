#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "Tirelo/session/Preferences.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/store/PersistentVaultStore.h"
#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/KdfParams.h"
#include "bench/session/BenchSupport.h"

namespace tirelo::bench {

// Bytes that do not compress, different for each seed.
inline Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + seed + (i >> 9));
    return bytes;
}

// A session over a new SQLite store on disk in a folder of its own, removed at the end, with the
// cheapest key derivation and no key cache. Given `startingFrom` (a closed store's file), the store
// begins as a copy of it, so that a large vault is built once and each case opens it locked.
struct SqliteSession {
    std::filesystem::path folder;
    std::shared_ptr<VaultStore> store;
    std::unique_ptr<VaultSession> session;

    explicit SqliteSession(std::filesystem::path where, const std::filesystem::path& startingFrom = {})
        : folder(std::move(where)) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        if (!startingFrom.empty()) {
            std::filesystem::copy_file(startingFrom, folder / "tirelo.sqlite");
            std::filesystem::path log = startingFrom;
            log += "-wal";
            if (std::filesystem::exists(log)) std::filesystem::copy_file(log, folder / "tirelo.sqlite-wal");
        }
        store = std::make_shared<PersistentVaultStore>(
            PersistentVaultStore::makeContainer(false, folder / "tirelo.sqlite"));
        VaultSession::Services services;
        services.preferences = SettingsPreferences::atFile((folder / "preferences.ini").string());
        services.kdfParams = KdfParams::cheapest();
        session = std::make_unique<VaultSession>(store, std::make_shared<NoKeyCache>(), nullptr,
                                                 folder / "Tirelo", std::chrono::seconds(120), services);
    }
    ~SqliteSession() {
        session.reset();
        store.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

}  // namespace tirelo::bench
