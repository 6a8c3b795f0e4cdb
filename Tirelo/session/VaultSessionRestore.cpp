#include "Tirelo/session/VaultSessionRestore.h"

#include <QPointer>

#include <unistd.h>

#include <cstdint>
#include <exception>
#include <fstream>
#include <optional>
#include <string>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionReset.h"
#include "Tirelo/session/VaultSessionWork.h"
#include "TireloCore/backup/Backup.h"
#include "TireloCore/backup/BackupError.h"
#include "TireloCore/base/Bytes.h"

namespace tirelo::restore {
namespace {

std::optional<std::string> said(std::string_view text) { return std::string(text); }

// The whole file, read up to one byte past the largest archive the core accepts (which refuses
// it then): a device or a pipe cannot fill the memory. Nothing when it cannot be read.
std::optional<Bytes> readWhole(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::uintmax_t cap = static_cast<std::uintmax_t>(Backup::maxArchiveSize) + 1;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    Bytes bytes;
    if (!error) bytes.reserve(static_cast<std::size_t>(std::min(size, cap)));
    constexpr std::size_t chunk = 1 << 20;
    while (in && bytes.size() < cap) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uintmax_t>(chunk, cap - bytes.size()));
        const std::size_t at = bytes.size();
        bytes.resize(at + want);
        in.read(reinterpret_cast<char*>(bytes.data() + at), static_cast<std::streamsize>(want));
        bytes.resize(at + static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return std::nullopt;
    return bytes;
}

// What the worker found: the bytes could not be read, or the core's restore gave a safety copy
// or failed.
struct Outcome {
    bool unreadable = false;
    std::optional<std::filesystem::path> copy;
};

// On the worker, which holds the store alone: the bytes, then the core's restore.
void restoreOnWorker(const std::filesystem::path& file, const std::shared_ptr<VaultStore>& store,
                     const std::filesystem::path& rescue, Outcome& outcome, Avancement& avancement) {
    std::optional<Bytes> archive = readWhole(file);
    if (!archive) {
        outcome.unreadable = true;
        return;
    }
    avancement.verifier();
    // One commit: stopped or failed part-way, the store is as it was.
    store->inOneCommit([&] {
        outcome.copy = Backup::restore(
            *archive, *store, true, rescue,
            [&](std::uint64_t done, std::uint64_t total) { avancement.annoncer(done, total); });
    });
}

// Back on the main thread once the core has run: the safety copy, the kept key, the lock.
bool afterTheCore(VaultSession& session, const Outcome& outcome, const std::exception_ptr& failure) {
    if (!failure) {
        session.setLastSafetyCopyPath(outcome.copy ? std::optional<std::string>(outcome.copy->string())
                                                   : std::nullopt);
    } else {
        try {
            std::rethrow_exception(failure);
        } catch (const BackupError& error) {
            if (error.code() == BackupError::Code::incompleteRestore)
                session.setLastSafetyCopyPath(error.safetyCopyPath());
        } catch (...) {
        }
    }
    // The kept key belonged to the vault that was there before.
    const bool keyGone = reset::effacerLaCleGardee(session);
    access::lock(session, false);
    session.setStage(session.stageFromHeader());
    std::optional<std::string> text;
    if (failure) text = messages::message(failure);
    if (!keyGone)
        text =
            text ? *text + " " + std::string(messages::keptKeyNotErased) : said(messages::keptKeyNotErased);
    if (text) session.setErrorMessage(std::move(text));
    return !failure;
}

// From the increment of the generation on: the file read and the core's restore on a worker,
// then the rest here. Stopped on request, nothing was changed and nothing more is done.
void replace(VaultSession& session, const std::filesystem::path& file, std::function<void(bool)> answer) {
    session.setStoreGeneration(session.storeGeneration() + 1);
    auto outcome = std::make_shared<Outcome>();
    QPointer<VaultSession> weak(&session);
    const bool started = travaux::lancer(
        session, TravailDeFond::Genre::restauration, true,
        [file, store = session.store(), rescue = session.dossierDeSecours(),
         outcome](Avancement& avancement) { restoreOnWorker(file, store, rescue, *outcome, avancement); },
        [weak, outcome, answer](std::exception_ptr failure) {
            if (!weak) return;
            VaultSession& s = *weak;
            if (travaux::estAnnule(failure)) return answer(false);
            if (outcome->unreadable) {
                s.setErrorMessage(said(messages::backupFileUnreadable));
                return answer(false);
            }
            answer(afterTheCore(s, *outcome, failure));
        });
    if (!started) answer(false);
}

}  // namespace

std::shared_ptr<TacheCooperative> restaurerUneSauvegarde(VaultSession& session,
                                                         const std::filesystem::path& fichier,
                                                         std::function<void(bool)> fin,
                                                         const HorlogeContinue& horloge) {
    auto answer = [fin](bool restored) {
        if (fin) fin(restored);
    };
    session.setErrorMessage(std::nullopt);
    const VaultSession::Stage stage = session.stage();
    if (stage != VaultSession::Stage::unlocked && stage != VaultSession::Stage::firstRun) {
        session.setErrorMessage(said(messages::restoreNeedsUnlock));
        answer(false);
        return nullptr;
    }
    if (travaux::refuserPendantUnTravail(session)) {
        answer(false);
        return nullptr;
    }
    // Read on the worker; what can be told without reading is told now.
    std::error_code error;
    if (!std::filesystem::is_regular_file(fichier, error) || ::access(fichier.c_str(), R_OK) != 0) {
        session.setErrorMessage(said(messages::backupFileUnreadable));
        answer(false);
        return nullptr;
    }
    const std::int64_t generation = session.storeGeneration();
    QPointer<VaultSession> weak(&session);
    return nuage::attendreLaSynchronisation(
        session,
        [weak, generation, fichier, answer](bool complete) {
            if (!weak) return;
            VaultSession& s = *weak;
            if (s.storeGeneration() != generation) {
                s.setErrorMessage(said(messages::restoreAbandoned));
                return answer(false);
            }
            if (!complete) {
                s.setErrorMessage(messages::message(BackupError::storeNotDeclaredComplete));
                return answer(false);
            }
            replace(s, fichier, answer);
        },
        horloge);
}

}  // namespace tirelo::restore
