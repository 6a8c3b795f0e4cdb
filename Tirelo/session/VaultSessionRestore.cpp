#include "Tirelo/session/VaultSessionRestore.h"

#include <QPointer>

#include <cstdint>
#include <exception>
#include <fstream>
#include <optional>
#include <string>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionReset.h"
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

// From the increment of the generation on: the core's restore and what follows it.
bool replace(VaultSession& session, Bytes& archive) {
    session.setStoreGeneration(session.storeGeneration() + 1);
    std::exception_ptr failure;
    try {
        const std::optional<std::filesystem::path> copy =
            Backup::restore(archive, *session.store(), true, session.dossierDeSecours());
        session.setLastSafetyCopyPath(copy ? std::optional<std::string>(copy->string()) : std::nullopt);
    } catch (const BackupError& error) {
        if (error.code() == BackupError::Code::incompleteRestore)
            session.setLastSafetyCopyPath(error.safetyCopyPath());
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    Bytes().swap(archive);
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
    std::optional<Bytes> bytes = readWhole(fichier);
    if (!bytes) {
        session.setErrorMessage(said(messages::backupFileUnreadable));
        answer(false);
        return nullptr;
    }
    const std::int64_t generation = session.storeGeneration();
    auto archive = std::make_shared<Bytes>(std::move(*bytes));
    QPointer<VaultSession> weak(&session);
    return nuage::attendreLaSynchronisation(
        session,
        [weak, generation, archive, answer](bool complete) {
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
            answer(replace(s, *archive));
        },
        horloge);
}

}  // namespace tirelo::restore
