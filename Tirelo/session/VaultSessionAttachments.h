#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/Date.h"
#include "TireloCore/base/Uuid.h"
#include "TireloCore/model/Attachment.h"

namespace tirelo {

class Vault;
class VaultSession;

// Files attached to entries: attaching, removing, and saving a plain copy out of the vault.
// Refusals and failures end in the session's error message.
namespace attachments {

// The largest file that can be attached, in bytes (decimal: one hundred million).
inline constexpr std::int64_t limite = 100'000'000;

// Reads at most `cap` bytes from an open regular file, in a buffer with room to be sealed where
// it lies; none when the read fails (nothing read is left unwiped). The real one is the core's
// bounded reader (files::readAtMost); tests count the calls.
using FdReader = std::function<std::optional<Bytes>(int fd, std::size_t cap)>;
std::optional<Bytes> lireAuPlus(int fd, std::size_t cap);

// Attaches the files at `fichiers` to the entry `ficheID`, in order. A call with no batch, or
// with a batch other than the one in progress, first clears the message; the refusals of one
// batch are gathered, one line each, in order. Only regular files of at most `limite` bytes are
// attached; the size is checked before anything is read, and no more than `limite` + 1 bytes are
// ever read. The files are read, sealed and stored on a worker, in one commit (a stop on request
// keeps none of them); `fin` then runs on the main thread, with whether each was attached, after
// the refusals are said and the lists reloaded. False, `fin` called at once, when nothing was
// started (a locked vault, another work running).
bool joindreDesFichiers(VaultSession& session, std::vector<std::filesystem::path> fichiers,
                        const Uuid& ficheID, std::optional<Date> at, std::optional<Uuid> lot,
                        std::function<void(std::vector<bool>)> fin = {}, FdReader lire = lireAuPlus);
// The same for one file, answered whether it was attached.
bool joindreUnFichier(VaultSession& session, const std::filesystem::path& fichier, const Uuid& ficheID,
                      std::optional<Date> at, std::optional<Uuid> lot, std::function<void(bool)> fin = {},
                      FdReader lire = lireAuPlus);
// Removes an attachment; there is no trash.
void supprimerLaPieceJointe(VaultSession& session, const Uuid& id);
// Writes the decrypted content to `destination`, replacing it atomically; the file is readable
// by its owner only. Decrypted and written on a worker; `fin` on the main thread once it ended
// (a stop on request writes nothing), or at once when it could not start.
void enregistrerLaPieceJointe(VaultSession& session, const Attachment& pieceJointe,
                              const std::filesystem::path& destination, std::function<void()> fin = {});
// Adds one line to the error message; always false.
bool signalerLesRefus(VaultSession& session, std::string_view message);

// How many readable files each entry has, read from the open vault once per value of the
// session's `attachmentsGeneration` (and per open vault), not once per card drawn: listing opens
// every attachment's sealed description. The session keeps one, shared by every card.
class FileCounts {
public:
    // 0 without an open vault or when the attachments cannot be read.
    std::int64_t count(const VaultSession& session, const Uuid& ficheID);
    // Forgets the counts read (the session's vault was written).
    void clear();
    // How many times the vault was read (for the benchmark and the tests).
    std::int64_t reads() const { return reads_; }

private:
    const Vault* vault_ = nullptr;
    std::int64_t generation_ = -1;
    std::int64_t reads_ = 0;
    std::unordered_map<Uuid, std::int64_t> counts_;
};
// The entry's count, from the session's own counts.
std::int64_t fileCount(VaultSession& session, const Uuid& ficheID);

}  // namespace attachments
}  // namespace tirelo
