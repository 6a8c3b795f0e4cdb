#include "Tirelo/session/VaultSessionFamilies.h"

#include <QPointer>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tirelo/session/BackgroundWork.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionWork.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/text/Text.h"
#include "TireloCore/vault/EntryCache.h"

namespace tirelo::families {
namespace {

// The vault's listing made by the worker after the deletion, for the session to take.
struct Suppression {
    std::exception_ptr failure;  // the deletion's; the listing after it is made all the same
    VaultSession::Relisting relisting;
};

void supprimerSurUnTravailleur(VaultSession& session, const std::shared_ptr<Vault>& open,
                               const Uuid& familyID) {
    const Date now = session.clock().now();
    auto suppression = std::make_shared<Suppression>();
    QPointer<VaultSession> weak(&session);
    work::start(
        session, BackgroundWork::Kind::relisting, false,
        [open, familyID, now, suppression, before = &session.entryCache()](WorkProgress&) {
            std::vector<Entry> none;
            EntryCache& cache = suppression->relisting.cache;
            std::vector<Entry> listed = open->entries(cache, none);
            try {
                open->deleteFamily(familyID, now, cache, listed);
            } catch (...) {
                suppression->failure = std::current_exception();
            }
            suppression->relisting.make(*open, listed, *before);
        },
        [weak, familyID, suppression](std::exception_ptr failure) {
            if (!weak) return;
            VaultSession& s = *weak;
            if (!failure) failure = suppression->failure;
            if (!failure && s.choixDeFamille() == ChoixDeFamille::famille(familyID))
                s.setChoixDeFamille(ChoixDeFamille::toutes());
            // A family the store no longer had still let go of its entries: the lists show them
            // where they are.
            suppression->relisting.handTo(s);
            if (failure) s.setErrorMessage(messages::message(failure));
        });
}

}  // namespace

void choisirLaFamille(VaultSession& session, std::string_view nommee) {
    const std::shared_ptr<Vault> open = session.openVaultOrSayLocked();
    if (!open) return;
    const std::string name = text::trimmed(nommee);
    if (name.empty()) {
        session.setErrorMessage(messages::message(TireloError::familyNameEmpty));
        return;
    }
    const VaultSession::BeforeWriting before = session.beforeWriting();
    std::optional<Uuid> chosen;
    try {
        for (const Family& family : open->families()) {
            if (Family::namesMatch(family.name, name)) {
                chosen = family.id;
                break;
            }
        }
        if (!chosen) chosen = open->createFamily(name).id;
    } catch (...) {
        session.setErrorMessage(messages::message(std::current_exception()));
        return;
    }
    // A family of its own: no entry changed.
    session.refreshAfter(before, {});
    session.setChoixDeFamille(ChoixDeFamille::famille(*chosen));
}

void renommerLaFamille(VaultSession& session, const Uuid& familyID, std::string_view nom) {
    const VaultSession::BeforeWriting before = session.beforeWriting();
    if (!session.changeTheVault([&](Vault& vault, Date) { vault.renameFamily(familyID, nom); })) return;
    session.refreshAfter(before, {});
}

void supprimerLaFamille(VaultSession& session, const Uuid& familyID) {
    const std::shared_ptr<Vault> open = session.openVaultOrSayLocked();
    if (!open) return;
    // The listed entries it lets go of (those in the trash keep it).
    const VaultSession::BeforeWriting before = session.beforeWriting();
    std::vector<Uuid> released;
    for (const Entry& fiche : session.fiches())
        if (fiche.familyID == familyID) released.push_back(fiche.id());
    // Too many entries to rewrite within a frame, or a list that is not the store's content (so
    // the vault must be walked to find them): a worker does it, and the listing after.
    // A store that does not tell its changes is walked here, as each of its listings is read.
    if (before.listingCurrent ? released.size() > VaultSession::fewEntries : before.storeTells)
        return supprimerSurUnTravailleur(session, open, familyID);
    try {
        // The listing, while it is the store's content, names the entries to take out: the
        // vault is not read whole. Another program that wrote since sends it to the worker.
        const Date now = session.clock().now();
        if (!before.listingCurrent)
            open->deleteFamily(familyID, now);
        else if (!open->deleteListedFamily(familyID, now, session.entryCache(), session.fiches()))
            return supprimerSurUnTravailleur(session, open, familyID);
    } catch (...) {
        // A family the store no longer had still let go of its entries: the lists must show them
        // where they are.
        const std::string failure = messages::message(std::current_exception());
        session.refreshAfter(before, released);
        session.setErrorMessage(failure);
        return;
    }
    if (session.choixDeFamille() == ChoixDeFamille::famille(familyID))
        session.setChoixDeFamille(ChoixDeFamille::toutes());
    session.refreshAfter(before, released);
}

}  // namespace tirelo::families
