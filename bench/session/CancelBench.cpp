// "Annuler" during the export of a vault holding one 20 MB attached file: the time from the
// request to the job's end, delivered on the event loop (the aim is 200 ms in a release build).
// The argument is how long the export ran before the request, in milliseconds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Tirelo/session/BackgroundWork.h"
#include "Tirelo/session/Preferences.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionRestore.h"
#include "Tirelo/session/VaultSessionWork.h"
#include "TireloCore/base/Bytes.h"
#include "TireloCore/store/InMemoryVaultStore.h"
#include "bench/common/Smoke.h"
#include "bench/session/BenchSupport.h"
#include "tests/support/session/SessionWaits.h"

namespace tirelo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void BM_CancelAnExportOfALargeFile(benchmark::State& state) {
    test::now::ensureEventLoop();
    const fs::path folder = fs::temp_directory_path() / ("tirelo-bench-cancel-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    VaultSession::Services services;
    services.preferences = SettingsPreferences::atFile((folder / "reglages.ini").string());
    services.kdfParams = KdfParams::cheapest();
    auto session = std::make_unique<VaultSession>(
        std::make_shared<InMemoryVaultStore>(), std::make_shared<bench::NoKeyCache>(), nullptr,
        folder / "Tirelo", std::chrono::seconds(120), std::move(services));
    auto vault =
        std::make_shared<Vault>(Vault::create(session->store(), "mot de passe", KdfParams::cheapest()));
    const Uuid entry = vault->createEntry({{EntryField::subject, "Banque"}}, std::nullopt, Date(100)).id();
    Bytes content(bench::upTo(std::size_t{20} << 20, bench::smokeBytes));
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
    vault->addAttachment(entry, "grand.bin", content, Date(200));
    session->setVault(vault);
    session->setIsUnlocked(true);
    session->setStage(VaultSession::Stage::unlocked);

    const auto ranFor = std::chrono::milliseconds(state.range(0));
    int finishedFirst = 0;
    double longest = 0;
    for (auto _ : state) {
        std::optional<bool> written;
        restore::exportBackup(*session, folder / "copie.tirelo", [&](bool ok) { written = ok; });
        std::this_thread::sleep_for(ranFor);
        const Clock::time_point asked = Clock::now();
        work::cancel(*session);
        bench::runUntil([&] { return !session->travail(); });
        const double seconds = std::chrono::duration<double>(Clock::now() - asked).count();
        state.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
        if (written.value_or(false)) ++finishedFirst;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["longest_ms"] = longest * 1e3;
    // Runs that ended before the request: their time is no stop's.
    state.counters["ended_before_cancel"] = finishedFirst;
    session.reset();
    fs::remove_all(folder);
}
BENCHMARK(BM_CancelAnExportOfALargeFile)
    ->Arg(5)
    ->Arg(30)
    ->Arg(80)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(10));

}  // namespace
}  // namespace tirelo
