#include "Tirelo/session/VaultSessionAttachments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "TireloCore/base/AtomicFile.h"
#include "TireloCore/crypto/ContentCipher.h"
#include "TireloCore/crypto/TireloError.h"

namespace tirelo::attachments {

namespace {

class Descripteur {
public:
    explicit Descripteur(int fd) : fd_(fd) {}
    Descripteur(const Descripteur&) = delete;
    Descripteur& operator=(const Descripteur&) = delete;
    ~Descripteur() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// The vault's own errors keep their sentence; anything else is `autre`.
std::string sentence(std::exception_ptr error, const std::string& autre) {
    try {
        std::rethrow_exception(error);
    } catch (const TireloError& vaultError) {
        return messages::message(vaultError);
    } catch (...) {
        return autre;
    }
}

}  // namespace

std::optional<Bytes> lireAuPlus(int fd, std::size_t cap) {
    // Sized from the file first, with room for the cipher's overhead; a file that grows
    // meanwhile moves to a buffer of the cap, the first one wiped, so no copy stays behind.
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    const std::size_t taille =
        std::min<std::size_t>(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 1, cap);
    Bytes tampon;
    tampon.reserve(taille + ContentCipher::overhead);
    tampon.resize(taille);
    std::size_t lus = 0;
    for (;;) {
        if (lus == tampon.size()) {
            if (tampon.size() >= cap) break;
            Bytes plus;
            plus.reserve(cap + ContentCipher::overhead);
            plus.resize(cap);
            std::memcpy(plus.data(), tampon.data(), lus);
            wipe(tampon);
            tampon = std::move(plus);
        }
        const ssize_t n = ::read(fd, tampon.data() + lus, tampon.size() - lus);
        if (n < 0) {
            if (errno == EINTR) continue;
            wipe(tampon);
            return std::nullopt;
        }
        if (n == 0) break;
        lus += static_cast<std::size_t>(n);
    }
    tampon.resize(lus);  // shrinking keeps the buffer and its capacity
    return tampon;
}

bool signalerLesRefus(VaultSession& session, std::string_view message) {
    const std::optional<std::string>& actuel = session.errorMessage();
    session.setErrorMessage(actuel ? *actuel + "\n" + std::string(message) : std::string(message));
    return false;
}

bool joindreUnFichier(VaultSession& session, const std::filesystem::path& fichier, const Uuid& ficheID,
                      std::optional<Date> at, std::optional<Uuid> lot, const Lecteur& lire) {
    if (!lot || lot != session.depotDeFichiersEnCours()) session.setErrorMessage(std::nullopt);
    session.setDepotDeFichiersEnCours(lot);

    const std::shared_ptr<Vault> open = session.vault();
    if (!open) return signalerLesRefus(session, messages::message(TireloError::vaultLocked));

    const std::string nom = keptFileName(fichier.string());
    const std::string illisible = messages::attachmentUnreadable(nom);

    // What the file system says before anything is opened; when it cannot say, the checks wait
    // for the open file.
    std::error_code ec;
    const std::filesystem::file_status etat = std::filesystem::status(fichier, ec);
    if (!ec) {
        if (std::filesystem::is_directory(etat))
            return signalerLesRefus(session, messages::attachmentIsFolder(nom));
        if (std::filesystem::is_regular_file(etat)) {
            const std::uintmax_t taille = std::filesystem::file_size(fichier, ec);
            if (!ec && taille > static_cast<std::uintmax_t>(limite))
                return signalerLesRefus(
                    session, messages::attachmentTooLarge(nom, static_cast<std::int64_t>(taille), limite));
        }
    }

    // Non-blocking, so that a pipe without writer never holds the window; only regular files
    // are read, so that a device is never read without end.
    const Descripteur fd(::open(fichier.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return signalerLesRefus(session, illisible);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return signalerLesRefus(session, illisible);
    if (S_ISDIR(info.st_mode)) return signalerLesRefus(session, messages::attachmentIsFolder(nom));
    if (!S_ISREG(info.st_mode)) return signalerLesRefus(session, illisible);
    if (info.st_size > limite)
        return signalerLesRefus(session, messages::attachmentTooLarge(nom, info.st_size, limite));

    std::optional<Bytes> contenu = lire(fd.get(), static_cast<std::size_t>(limite) + 1);
    if (!contenu) return signalerLesRefus(session, illisible);
    // Whatever happens below, no plaintext is left behind.
    struct Effacement {
        Bytes& octets;
        ~Effacement() { wipe(octets); }
    } effacement{*contenu};
    if (contenu->size() > static_cast<std::size_t>(limite)) {
        // Grown since it was measured: its size now, at least what was read.
        struct stat maintenant {};
        std::int64_t taille = static_cast<std::int64_t>(contenu->size());
        if (::fstat(fd.get(), &maintenant) == 0 && maintenant.st_size > taille) taille = maintenant.st_size;
        return signalerLesRefus(session, messages::attachmentTooLarge(nom, taille, limite));
    }

    try {
        // Sealed in the buffer it was read into: a large file is held once.
        open->addAttachmentInPlace(ficheID, nom, std::move(*contenu), at.value_or(session.clock().now()));
    } catch (...) {
        return signalerLesRefus(session, sentence(std::current_exception(), illisible));
    }
    session.setAttachmentsGeneration(session.attachmentsGeneration() + 1);
    session.refresh();
    return true;
}

void supprimerLaPieceJointe(VaultSession& session, const Uuid& id) {
    const std::shared_ptr<Vault> open = session.openVaultOrSayLocked();
    if (!open) return;
    try {
        open->deleteAttachment(id);
    } catch (...) {
        session.setErrorMessage(messages::message(std::current_exception()));
        return;
    }
    session.setAttachmentsGeneration(session.attachmentsGeneration() + 1);
    session.refresh();
}

void enregistrerLaPieceJointe(VaultSession& session, const Attachment& pieceJointe,
                              const std::filesystem::path& destination) {
    const std::shared_ptr<Vault> open = session.openVaultOrSayLocked();
    if (!open) return;
    try {
        const SecureBytes contenu = open->attachmentContent(pieceJointe.id);
        // Written aside with mode 0600, then moved over the destination.
        AtomicFile::write(std::filesystem::absolute(destination), contenu.span(), true);
    } catch (...) {
        session.setErrorMessage(
            sentence(std::current_exception(), messages::attachmentNotSaved(pieceJointe.filename)));
    }
}

}  // namespace tirelo::attachments
