#include "Tirelo/session/VaultSessionAttachments.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QPointer>
#include <algorithm>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionWork.h"
#include "TireloCore/base/AtomicFile.h"
#include "TireloCore/base/BoundedFile.h"
#include "TireloCore/crypto/ContentCipher.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/vault/Vault.h"

namespace tirelo::attachments {

std::optional<Bytes> lireAuPlus(int fd, std::size_t cap) {
    try {
        return files::readAtMost(fd, cap, ContentCipher::overhead);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

bool signalerLesRefus(VaultSession& session, std::string_view message) {
    const std::optional<std::string>& actuel = session.errorMessage();
    session.setErrorMessage(actuel ? *actuel + "\n" + std::string(message) : std::string(message));
    return false;
}

namespace {

// What the worker made of one file: attached, or the sentence of its refusal.
struct FileOutcome {
    bool joint = false;
    std::string refus;
    bool ficheDisparue = false;  // refused since the entry is no longer in the store
};

FileOutcome refuse(std::string refus) { return {false, std::move(refus)}; }

// Whether `failure` found the attachment no longer in the store (another program removed it).
bool pieceJointeDisparue(const std::exception_ptr& failure) {
    return work::failedWith(failure, TireloError::Code::attachmentNotFound);
}

// On the worker, which holds the vault alone.
FileOutcome joindreSurLeTravailleur(Vault& open, const std::filesystem::path& fichier, const Uuid& ficheID,
                                    Date at, const FdReader& lire, const WorkProgress& avancement) {
    const std::string nom = keptFileName(fichier.string());
    const std::string illisible = messages::attachmentUnreadable(nom);

    // What the file system says before anything is opened; when it cannot say, the checks wait
    // for the open file.
    std::error_code ec;
    const std::filesystem::file_status etat = std::filesystem::status(fichier, ec);
    if (!ec) {
        if (std::filesystem::is_directory(etat)) return refuse(messages::attachmentIsFolder(nom));
        if (std::filesystem::is_regular_file(etat)) {
            const std::uintmax_t taille = std::filesystem::file_size(fichier, ec);
            if (!ec && taille > static_cast<std::uintmax_t>(limite))
                return refuse(messages::attachmentTooLarge(nom, static_cast<std::int64_t>(taille), limite));
        }
    }

    // Non-blocking, so that a pipe without writer never holds the work; only regular files are
    // read, so that a device is never read without end.
    const files::Descriptor fd(::open(fichier.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return refuse(illisible);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return refuse(illisible);
    if (S_ISDIR(info.st_mode)) return refuse(messages::attachmentIsFolder(nom));
    if (!S_ISREG(info.st_mode)) return refuse(illisible);
    if (info.st_size > limite) return refuse(messages::attachmentTooLarge(nom, info.st_size, limite));

    std::optional<Bytes> contenu = lire(fd.get(), static_cast<std::size_t>(limite) + 1);
    if (!contenu) return refuse(illisible);
    // Whatever happens below, a stop included, no plaintext is left behind.
    struct Wipe {
        Bytes& octets;
        ~Wipe() { wipe(octets); }
    } effacement{*contenu};
    if (contenu->size() > static_cast<std::size_t>(limite)) {
        // Grown since it was measured: its size now, at least what was read.
        struct stat maintenant {};
        std::int64_t taille = static_cast<std::int64_t>(contenu->size());
        if (::fstat(fd.get(), &maintenant) == 0 && maintenant.st_size > taille) taille = maintenant.st_size;
        return refuse(messages::attachmentTooLarge(nom, taille, limite));
    }
    avancement.check();

    try {
        // Sealed in the buffer it was read into: a large file is held once.
        open.addAttachmentInPlace(ficheID, nom, std::move(*contenu), at);
    } catch (const TireloError& error) {
        FileOutcome refused = refuse(messages::message(error));
        refused.ficheDisparue = error.code() == TireloError::Code::entryNotFound;
        return refused;
    }
    // Any other failure ends the batch's commit: none of its files is kept.
    return {true, {}};
}

}  // namespace

bool joindreDesFichiers(VaultSession& session, std::vector<std::filesystem::path> fichiers,
                        const Uuid& ficheID, std::optional<Date> at, std::optional<Uuid> lot,
                        std::function<void(std::vector<bool>)> fin, FdReader lire) {
    if (!lot || lot != session.depotDeFichiersEnCours()) session.setErrorMessage(std::nullopt);
    session.setDepotDeFichiersEnCours(lot);
    const std::size_t nombre = fichiers.size();
    const auto aucun = [&fin, nombre] {
        if (fin) fin(std::vector<bool>(nombre, false));
        return false;
    };

    const std::shared_ptr<Vault> open = session.vault();
    if (!open) {
        for (std::size_t i = 0; i < nombre; ++i)
            signalerLesRefus(session, messages::message(TireloError::vaultLocked));
        return aucun();
    }
    if (session.travail()) {
        signalerLesRefus(session, messages::travailEnCours);
        return aucun();
    }
    if (fichiers.empty()) return aucun();

    const Date quand = at.value_or(session.clock().now());
    auto issues = std::make_shared<std::vector<FileOutcome>>(nombre);
    QPointer<VaultSession> weak(&session);
    const std::vector<std::filesystem::path> noms = fichiers;
    // The job, known once started; its end reads whether a stop came too late.
    auto travail = std::make_shared<QPointer<BackgroundWork>>();
    // Taken before the worker writes: its end then reads the one entry again, not the vault.
    const VaultSession::BeforeWriting before = session.beforeWriting();
    const bool started = work::start(
        session, BackgroundWork::Kind::attachmentAdding, true,
        [open, store = session.store(), fichiers = std::move(fichiers), ficheID, quand,
         lire = std::move(lire), issues](WorkProgress& avancement) {
            // One commit for the batch: a stop keeps none of its files.
            store->inOneCommit([&] {
                for (std::size_t i = 0; i < fichiers.size(); ++i) {
                    // A single file has no count to show: the bar turns.
                    if (fichiers.size() > 1) avancement.report(i, fichiers.size());
                    avancement.check();
                    (*issues)[i] =
                        joindreSurLeTravailleur(*open, fichiers[i], ficheID, quand, lire, avancement);
                }
                // A stop asked up to here keeps nothing; from here on the commit goes ahead and a
                // stop is refused, so that what the user is told is what the vault holds.
                avancement.passPointOfNoReturn();
            });
        },
        [weak, issues, noms, fin, travail, before, ficheID](std::exception_ptr failure) {
            std::vector<bool> joints(noms.size(), false);
            const auto answer = [&] {
                if (fin) fin(joints);
            };
            if (!weak || work::isCancelled(failure)) return answer();
            VaultSession& s = *weak;
            for (std::size_t i = 0; i < noms.size(); ++i) {
                const FileOutcome& issue = (*issues)[i];
                if (!issue.joint && !issue.refus.empty())
                    signalerLesRefus(s, issue.refus);
                else if (failure)
                    // Undone with the commit that failed, or never reached.
                    signalerLesRefus(
                        s, messages::messageOr<TireloError>(
                               failure, messages::attachmentUnreadable(keptFileName(noms[i].string()))));
                else
                    joints[i] = true;
            }
            if (*travail && (*travail)->cancelRefused())
                for (std::size_t i = 0; i < noms.size(); ++i)
                    if (joints[i])
                        signalerLesRefus(s, messages::attachedDespiteCancel(keptFileName(noms[i].string())));
            const bool disparue = std::any_of(issues->begin(), issues->end(),
                                              [](const FileOutcome& issue) { return issue.ficheDisparue; });
            // An entry deleted by another program goes from the lists, with its files, as the
            // refusal says.
            if (disparue || std::find(joints.begin(), joints.end(), true) != joints.end()) {
                s.setAttachmentsGeneration(s.attachmentsGeneration() + 1);
                s.refreshAfter(before, {ficheID});
            }
            answer();
        });
    if (!started) return aucun();
    *travail = session.travail().get();
    return true;
}

bool joindreUnFichier(VaultSession& session, const std::filesystem::path& fichier, const Uuid& ficheID,
                      std::optional<Date> at, std::optional<Uuid> lot, std::function<void(bool)> fin,
                      FdReader lire) {
    return joindreDesFichiers(
        session, {fichier}, ficheID, at, lot,
        [fin = std::move(fin)](std::vector<bool> joints) {
            if (fin) fin(!joints.empty() && joints.front());
        },
        std::move(lire));
}

void supprimerLaPieceJointe(VaultSession& session, const Uuid& id) {
    const std::shared_ptr<Vault> open = session.openVaultOrSayLocked();
    if (!open) return;
    // No entry record changes: the lists stand, only their stamp follows the write.
    const VaultSession::BeforeWriting before = session.beforeWriting();
    try {
        open->deleteAttachment(id);
    } catch (...) {
        session.setErrorMessage(messages::message(std::current_exception()));
        return;
    }
    session.setAttachmentsGeneration(session.attachmentsGeneration() + 1);
    session.refreshAfter(before, {});
}

void enregistrerLaPieceJointe(VaultSession& session, const Attachment& pieceJointe,
                              const std::filesystem::path& destination, std::function<void()> fin) {
    const std::shared_ptr<Vault> open = session.openVaultOrSayLocked();
    if (!open) {
        if (fin) fin();
        return;
    }
    QPointer<VaultSession> weak(&session);
    const bool started = work::start(
        session, BackgroundWork::Kind::attachmentCopy, true,
        [open, id = pieceJointe.id,
         cible = std::filesystem::absolute(destination)](WorkProgress& avancement) {
            const SecureBytes contenu = open->attachmentContent(id);
            avancement.check();
            // Written aside with mode 0600, then moved over the destination: never a part of it.
            AtomicFile::write(cible, contenu.span(), true);
        },
        [weak, nom = pieceJointe.filename, fin](std::exception_ptr failure) {
            if (weak && failure && !work::isCancelled(failure)) {
                weak->setErrorMessage(
                    messages::messageOr<TireloError>(failure, messages::attachmentNotSaved(nom)));
                // Removed by another program: the lists of files drop it as the message says.
                if (pieceJointeDisparue(failure))
                    weak->setAttachmentsGeneration(weak->attachmentsGeneration() + 1);
            }
            if (fin) fin();
        });
    if (!started && fin) fin();
}

std::int64_t FileCounts::count(const VaultSession& session, const Uuid& ficheID) {
    const std::shared_ptr<Vault>& open = session.vault();
    if (!open) return 0;
    // While a worker holds the vault, the counts last read stand.
    if ((open.get() != vault_ || session.attachmentsGeneration() != generation_) && !session.travail()) {
        counts_.clear();
        vault_ = open.get();
        generation_ = session.attachmentsGeneration();
        ++reads_;
        try {
            for (const Attachment& piece : open->attachments())
                if (!piece.isDamaged) ++counts_[piece.entryID];
        } catch (...) {
            counts_.clear();  // an unreadable list shows no row
        }
    }
    const auto it = counts_.find(ficheID);
    return it == counts_.end() ? 0 : it->second;
}

void FileCounts::clear() {
    counts_.clear();
    vault_ = nullptr;
    generation_ = -1;
}

std::int64_t fileCount(VaultSession& session, const Uuid& ficheID) {
    return session.attachmentCounts().count(session, ficheID);
}

}  // namespace tirelo::attachments
