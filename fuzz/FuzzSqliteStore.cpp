// The SQLite store opening an arbitrary file: the file is refused with StoreError and left
// exactly as it was, or it opens and every listing and content reads or fails with the store's
// own errors.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Tirelo/store/ModelContainer.h"
#include "Tirelo/store/PersistentVaultStore.h"
#include "Tirelo/store/Sqlite.h"
#include "Tirelo/store/StoreError.h"
#include "TireloCore/crypto/TireloError.h"
#include "fuzz/FuzzSupport.h"

using namespace tirelo;

namespace {

// The process id keeps fuzzers running side by side apart, since each run deletes this folder. The
// path is worked out once, on the first call.
const std::filesystem::path& folder() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tirelo-fuzz-store-" + std::to_string(getpid()));
    return path;
}

Bytes contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lets through the two error types a damaged store may raise while it is read; any other exception
// escapes and ends the run as a finding.
template <class Read>
void tolerate(Read&& read) {
    try {
        read();
    } catch (const sqlite::Error&) {
    } catch (const TireloError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The whole folder goes, not just the database, so that no journal SQLite left beside it is
    // applied to the next input.
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    const auto file = folder() / "coffre.sqlite";
    {
        // The block closes the stream, so every byte is flushed before the store opens the file.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::optional<PersistentVaultStore> store;
    try {
        store.emplace(ModelContainer::open(file, std::chrono::milliseconds(0)));
    } catch (const StoreError&) {
        FUZZ_CHECK(contentOf(file) == Bytes(data, data + size));
        return 0;
    }
    tolerate([&] { (void)store->loadHeader(); });
    tolerate([&] { (void)store->loadLines(); });
    tolerate([&] { (void)store->loadFamilies(); });
    tolerate([&] {
        for (const auto& attachment : store->loadAttachments()) {
            // A nested guard for each attachment: one unreadable content does not stop the others
            // from being tried.
            tolerate([&] { (void)store->loadAttachmentContent(attachment.id); });
        }
    });
    return 0;
}
