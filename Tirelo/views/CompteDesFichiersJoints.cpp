#include "Tirelo/views/CompteDesFichiersJoints.h"

#include "Tirelo/session/VaultSession.h"

namespace tirelo {

CompteDesFichiersJoints::CompteDesFichiersJoints(VaultSession& session)
    : QObject(&session), session_(session) {
    setObjectName(QStringLiteral("compteDesFichiersJoints"));
    // The counts go with the vault: none is kept once it is locked.
    connect(&session, &VaultSession::vaultChanged, this, [this] {
        nombres_.clear();
        vault_ = nullptr;
        generation_ = -1;
    });
}

CompteDesFichiersJoints& CompteDesFichiersJoints::pour(VaultSession& session) {
    auto* found = session.findChild<CompteDesFichiersJoints*>(QStringLiteral("compteDesFichiersJoints"),
                                                              Qt::FindDirectChildrenOnly);
    return found ? *found : *new CompteDesFichiersJoints(session);
}

std::int64_t CompteDesFichiersJoints::nombre(const Uuid& ficheID) {
    const std::shared_ptr<Vault>& open = session_.vault();
    if (!open) return 0;
    // While a worker holds the vault, the counts last read stand.
    if ((open.get() != vault_ || session_.attachmentsGeneration() != generation_) && !session_.travail()) {
        nombres_.clear();
        vault_ = open.get();
        generation_ = session_.attachmentsGeneration();
        ++lectures_;
        try {
            for (const Attachment& piece : open->attachments())
                if (!piece.isDamaged) ++nombres_[piece.entryID];
        } catch (...) {
            nombres_.clear();  // an unreadable list shows no row
        }
    }
    const auto it = nombres_.find(ficheID);
    return it == nombres_.end() ? 0 : it->second;
}

}  // namespace tirelo
