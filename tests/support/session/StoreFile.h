#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "Tirelo/store/PersistentVaultStore.h"
#include "Tirelo/store/Sqlite.h"
#include "TireloCore/base/Uuid.h"
#include "tests/support/SpyStore.h"

namespace tirelo::test {

// A vault's SQLite file, as the program opens it and as another program writes to it.
struct StoreFile {
    std::filesystem::path path;

    // The program's store over the file, as each start opens it.
    std::shared_ptr<SpyStore> open() const {
        auto store = std::make_shared<SpyStore>(
            std::make_shared<PersistentVaultStore>(PersistentVaultStore::makeContainer(false, path)));
        store->forwardsChangeStamp = true;
        return store;
    }

    // Another program's SQL on the file.
    void rewrite(const std::string& sql) const {
        sqlite::Connection db(path.string(), SQLITE_OPEN_READWRITE);
        db.setBusyTimeout(5000);
        db.exec(sql);
    }

    std::int64_t count(const std::string& query) const {
        sqlite::Connection db(path.string(), SQLITE_OPEN_READONLY);
        sqlite::Statement statement = db.prepare(query);
        if (!statement.step()) return -1;
        return statement.columnInt64(0);
    }
};

// The identifier as an SQL blob literal.
inline std::string hex(const Uuid& id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "x'";
    for (const std::uint8_t byte : id.bytes()) {
        out += digits[byte >> 4];
        out += digits[byte & 0xf];
    }
    return out + "'";
}

}  // namespace tirelo::test
