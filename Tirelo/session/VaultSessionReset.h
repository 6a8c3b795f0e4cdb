#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "Tirelo/session/KeyWork.h"
#include "TireloCore/base/Bytes.h"

namespace tirelo {

class KeyCache;
class VaultSession;

// What a reset would meet now.
struct InventaireDeLaRemise {
    enum class Kind {
        ouvert,           // the vault is open
        formatIllisible,  // not open, and the stored header is of another format
        aOuvrirDAbord,    // not open, and nothing proves it may be destroyed
        contenuIllisible  // the store's lines, families or attachments could not be read
    };

    Kind cas = Kind::aOuvrirDAbord;
    // The store's line and family records; for `ouvert` and `formatIllisible` only.
    std::int64_t secrets = 0;
    std::int64_t familles = 0;
    // The attachment records, counted by the same reading (contents are never read).
    std::int64_t fichiersJoints = 0;

    static InventaireDeLaRemise ouvert(std::int64_t secrets, std::int64_t familles,
                                       std::int64_t fichiers = 0) {
        return {Kind::ouvert, secrets, familles, fichiers};
    }
    static InventaireDeLaRemise formatIllisible(std::int64_t secrets, std::int64_t familles,
                                                std::int64_t fichiers = 0) {
        return {Kind::formatIllisible, secrets, familles, fichiers};
    }
    static InventaireDeLaRemise aOuvrirDAbord() { return {Kind::aOuvrirDAbord}; }
    static InventaireDeLaRemise contenuIllisible() { return {Kind::contenuIllisible}; }

    bool resetPossible() const { return cas == Kind::ouvert || cas == Kind::formatIllisible; }

    friend bool operator==(const InventaireDeLaRemise&, const InventaireDeLaRemise&) = default;
};

std::ostream& operator<<(std::ostream& out, const InventaireDeLaRemise& inventaire);

// Destroying the vault of this machine behind an encrypted safety copy. Every function reads
// the store afresh: nothing is cached, so callers ask when a pane appears or after an operation,
// never on each paint.
namespace reset {

// Loads every line, family and attachment record (attachment contents are never read), then
// looks at the stage and, for a closed vault, the header.
InventaireDeLaRemise inventaireDeLaRemise(VaultSession& session);

// Why a reset is impossible, for that inventory; nothing when it is possible.
std::optional<std::string> raisonDIndisponibilite(const InventaireDeLaRemise& inventaire);
std::optional<std::string> raisonDIndisponibiliteDeLaRemise(VaultSession& session);

// What a reset would destroy, for that inventory; nothing when a reset is impossible.
std::optional<std::string> avertissement(const InventaireDeLaRemise& inventaire);
std::optional<std::string> avertissementDeRemiseAZero(VaultSession& session);

// The confirmation after a completed reset, while the session keeps its mark in the first-run
// stage.
std::optional<std::string> messageApresRemiseAZero(const VaultSession& session);

// The typed phrase, trimmed of white space and line breaks at both ends only, is the constant.
bool phraseConvient(std::string_view phrase);

// The reset: availability, the phrase, availability again, then the password; a safety copy,
// the store emptied, the kept key erased, the session locked and back to the first run. The
// password's derivation runs on a worker thread; done(true) when the vault was destroyed.
void remettreAZero(VaultSession& session, SecureBytes motDePasse, std::string_view phrase,
                   WhenDone done = {});

// Erases the key kept for the fingerprint and asks the key cache whether it is gone; false when
// it is still there (a keyring that stayed locked or did not answer). It waits on the keyring:
// for a worker, never the main thread.
bool effacerLaCleGardee(KeyCache& keychain);

}  // namespace reset
}  // namespace tirelo
