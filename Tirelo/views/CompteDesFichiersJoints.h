#pragma once

#include <QObject>
#include <cstdint>
#include <unordered_map>

#include "TireloCore/base/Uuid.h"

namespace tirelo {

class Vault;
class VaultSession;

// How many readable files each entry has, read from the open vault once per value of the
// session's `attachmentsGeneration` (and per open vault), not once per card drawn: listing opens
// every attachment's sealed description. One per session, shared by every card.
class CompteDesFichiersJoints final : public QObject {
    Q_OBJECT

public:
    static CompteDesFichiersJoints& pour(VaultSession& session);

    // 0 without an open vault or when the attachments cannot be read.
    std::int64_t nombre(const Uuid& ficheID);
    // How many times the vault was read (for the benchmark and the tests).
    std::int64_t lectures() const { return lectures_; }

private:
    explicit CompteDesFichiersJoints(VaultSession& session);

    VaultSession& session_;
    const Vault* vault_ = nullptr;
    std::int64_t generation_ = -1;
    std::int64_t lectures_ = 0;
    std::unordered_map<Uuid, std::int64_t> nombres_;
};

}  // namespace tirelo
