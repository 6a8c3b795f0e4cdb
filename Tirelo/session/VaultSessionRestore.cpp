#include "Tirelo/session/VaultSessionRestore.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "Tirelo/session/OffThread.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionReset.h"
#include "Tirelo/session/VaultSessionWork.h"
#include "TireloCore/backup/Backup.h"
#include "TireloCore/backup/BackupError.h"
#include "TireloCore/base/BoundedFile.h"
#include "TireloCore/base/Bytes.h"
#include "TireloCore/crypto/TireloError.h"

namespace tirelo::restore {

using messages::said;

namespace {

bool mayRestore(const VaultSession& session) {
    const VaultSession::Stage stage = session.stage();
    return stage == VaultSession::Stage::unlocked || stage == VaultSession::Stage::firstRun;
}

// The whole file, refused unread past the largest archive the core accepts, in a buffer of its
// size. Nothing when it cannot be read.
std::optional<Bytes> readWhole(const std::filesystem::path& file) {
    try {
        return files::readBytes(file, BackupArchive::sizeLimit());
    } catch (const files::TooLarge&) {
        throw;
    } catch (...) {
        return std::nullopt;
    }
}

// Larger than any archive the core accepts, by its size alone.
bool overTheLimit(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    return !error && size > BackupArchive::sizeLimit();
}

// What the checks of an archive end with: its header, or why it is refused.
struct Verification {
    std::optional<VaultHeader> header;
    std::optional<std::string> refusal;
};

Verification verify(const std::filesystem::path& file) {
    Verification result;
    try {
        const std::optional<Bytes> bytes = readWhole(file);
        if (!bytes) {
            result.refusal = std::string(messages::backupFileUnreadable);
            return result;
        }
        result.header = Backup::verify(*bytes);
    } catch (const files::TooLarge&) {
        result.refusal = std::string(messages::notABackup);
    } catch (const TireloError& error) {
        result.refusal =
            error.code() == TireloError::Code::corruptedData
                ? std::string(messages::notABackup)
                : messages::message(std::current_exception()) + " " + std::string(messages::nothingChanged);
    } catch (...) {
        result.refusal = std::string(messages::notABackup);
    }
    return result;
}

// What the worker found: the bytes could not be read, or the core's restore gave a safety copy
// or failed.
struct Outcome {
    bool unreadable = false;
    bool tooLarge = false;  // it grew past the limit since its size was read
    std::optional<std::filesystem::path> copy;
    CopyOmissions omitted;  // what the copy could not carry
    bool keyGone = true;    // the kept key's erasure, made on the worker after the core's restore
};

// The kept key belonged to the vault that was there before. Erased on the worker, since the
// keyring may take its time, unless the restore was stopped or never had the file.
void eraseTheKeptKey(KeyCache& keychain, Outcome& outcome, const std::exception_ptr& failure) {
    if (outcome.tooLarge || outcome.unreadable || work::isCancelled(failure)) return;
    outcome.keyGone = reset::effacerLaCleGardee(keychain);
}

// On the worker, which holds the store alone: the bytes, then the core's restore.
void restoreOnWorker(const std::filesystem::path& file, const std::shared_ptr<VaultStore>& store,
                     const HeldFolder& rescue, Outcome& outcome, WorkProgress& avancement) {
    std::optional<Bytes> archive;
    try {
        archive = readWhole(file);
    } catch (const files::TooLarge&) {
        outcome.tooLarge = true;
        return;
    }
    if (!archive) {
        outcome.unreadable = true;
        return;
    }
    avancement.check();
    // One commit: stopped or failed part-way, the store is as it was.
    store->inOneCommit([&] {
        // The bytes go once checked; each content is read again from the file as it is saved.
        outcome.copy = Backup::restoreFromFile(
            std::move(*archive), file, *store, true, rescue,
            [&](std::uint64_t done, std::uint64_t total) { avancement.report(done, total); },
            &outcome.omitted);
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
    const bool keyGone = outcome.keyGone;
    session.noteKeyCacheChanged();
    access::lock(session, false);
    // The first unlock of the restored vault tells which recovery code came back with it.
    session.setRestaurationAConstater(!failure);
    session.setStage(session.stageFromHeader());
    std::optional<std::string> text;
    if (failure)
        text = messages::message(failure);
    else
        text = messages::copyLeftOut(outcome.omitted);
    if (!keyGone)
        text =
            text ? *text + " " + std::string(messages::keptKeyNotErased) : said(messages::keptKeyNotErased);
    if (text) session.setErrorMessage(std::move(text));
    return !failure;
}

// From the increment of the generation on: the file read and the core's restore on a worker,
// then the rest here. Stopped on request, nothing was changed and nothing more is done.
void replace(VaultSession& session, const std::filesystem::path& file, std::function<void(bool)> answer) {
    session.noteStoreReplaced();
    auto outcome = std::make_shared<Outcome>();
    QPointer<VaultSession> weak(&session);
    const bool started = work::start(
        session, BackgroundWork::Kind::restore, true,
        [file, store = session.store(), rescue = session.dossierDeSecours(), keychain = session.keychain(),
         outcome](WorkProgress& avancement) {
            try {
                restoreOnWorker(file, store, rescue, *outcome, avancement);
            } catch (...) {
                eraseTheKeptKey(*keychain, *outcome, std::current_exception());
                throw;
            }
            eraseTheKeptKey(*keychain, *outcome, nullptr);
        },
        [weak, outcome, answer](std::exception_ptr failure) {
            if (!weak) return;
            VaultSession& s = *weak;
            if (work::isCancelled(failure)) return answer(false);
            if (outcome->tooLarge) {
                s.setErrorMessage(said(messages::notABackup));
                return answer(false);
            }
            if (outcome->unreadable) {
                s.setErrorMessage(said(messages::backupFileUnreadable));
                return answer(false);
            }
            answer(afterTheCore(s, *outcome, failure));
        });
    if (!started) answer(false);
}

}  // namespace

void exportBackup(VaultSession& session, const std::filesystem::path& fichier,
                  std::function<void(bool)> fin) {
    session.setErrorMessage(std::nullopt);
    QPointer<VaultSession> weak(&session);
    const bool started = work::start(
        session, BackgroundWork::Kind::backupExport, true,
        [store = session.store(), fichier](WorkProgress& avancement) {
            Backup::exportTo(
                *store, fichier,
                [&](std::uint64_t done, std::uint64_t total) { avancement.report(done, total); },
                [&] { avancement.check(); });
        },
        [weak, fin](std::exception_ptr failure) {
            if (!weak) return;
            if (failure && !work::isCancelled(failure))
                weak->setErrorMessage(said(messages::backupNotWritten));
            if (fin) fin(!failure);
        });
    if (!started && fin) fin(false);
}

void verifierUneSauvegarde(VaultSession& session, const std::filesystem::path& fichier,
                           std::function<void(std::optional<VerifiedBackup>)> fin) {
    auto answer = [fin](std::optional<VerifiedBackup> verdict) {
        if (fin) fin(verdict);
    };
    session.setErrorMessage(std::nullopt);
    if (!mayRestore(session)) {
        session.setErrorMessage(said(messages::restoreNeedsUnlock));
        return answer(std::nullopt);
    }
    if (work::refuseWhileRunning(session)) return answer(std::nullopt);
    QPointer<VaultSession> weak(&session);
    // The archive may be large: read and parsed on a worker that touches no store, the verdict
    // given back on the main thread, where the session is looked at again.
    heavyWorkPool().start([weak, fichier, answer] {
        auto result = std::make_shared<Verification>(verify(fichier));
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return;  // the program is ending
        QMetaObject::invokeMethod(
            application,
            [weak, result, answer] {
                if (!weak) return;
                VaultSession& s = *weak;
                if (!mayRestore(s)) {
                    s.setErrorMessage(said(messages::restoreNeedsUnlock));
                    return answer(std::nullopt);
                }
                if (result->refusal) {
                    s.setErrorMessage(result->refusal);
                    return answer(std::nullopt);
                }
                // A job started meanwhile holds the vault: it is not looked at.
                if (work::refuseWhileRunning(s)) return answer(std::nullopt);
                // The open vault's header, as the session knows it: none at the first run.
                const std::shared_ptr<Vault> open = s.readableVault();
                const auto& restored = result->header->recoveryEnvelope;
                VerifiedBackup verdict;
                verdict.ramenerUnAutreCode = open && open->header().recoveryEnvelope && restored &&
                                             *open->header().recoveryEnvelope != *restored;
                answer(verdict);
            },
            Qt::QueuedConnection);
    });
}

std::shared_ptr<CooperativeTask> restaurerUneSauvegarde(VaultSession& session,
                                                        const std::filesystem::path& fichier,
                                                        std::function<void(bool)> fin,
                                                        const WaitClock& horloge) {
    auto answer = [fin](bool restored) {
        if (fin) fin(restored);
    };
    session.setErrorMessage(std::nullopt);
    if (!mayRestore(session)) {
        session.setErrorMessage(said(messages::restoreNeedsUnlock));
        answer(false);
        return nullptr;
    }
    if (work::refuseWhileRunning(session)) {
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
    if (overTheLimit(fichier)) {
        session.setErrorMessage(said(messages::notABackup));
        answer(false);
        return nullptr;
    }
    const std::int64_t generation = session.storeGeneration();
    QPointer<VaultSession> weak(&session);
    return cloud::attendreLaSynchronisation(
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
