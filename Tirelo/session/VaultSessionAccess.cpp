#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionRecovery.h"
#include "Tirelo/session/VaultSessionWork.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/text/Text.h"

namespace tirelo {

namespace {

std::optional<std::string> said(std::string_view value) { return std::string(value); }

// Why a new password and its confirmation cannot be taken, or nothing.
std::optional<std::string> newPasswordRefusal(std::string_view newPassword, std::string_view confirmation) {
    if (newPassword.empty()) return said(messages::newPasswordRequired);
    if (!text::canonicallyEqual(newPassword, confirmation)) return said(messages::entriesDiffer);
    return std::nullopt;
}

// A format-6 vault becomes a current one before the session takes it.
void convertIfNeeded(Vault& vault, Date now) {
    if (vault.needsMigration()) vault.migrateToEntries(now);
}

// The text of a key cache's error, as the user is shown it.
std::string errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return std::string(messages::unknownKeychainError);
    }
}

// The steps that follow a password or recovery-code unlock.
void takeOpenedVault(VaultSession& session, std::shared_ptr<Vault> vault) {
    const bool unlocked = vault->isUnlocked();
    session.setVault(std::move(vault));
    session.setIsUnlocked(unlocked);
    session.setStage(VaultSession::Stage::unlocked);
    session.setProposerLaBiometrieALAffichage(true);
    session.refresh();
    access::rememberTouchIDKey(session);
}

}  // namespace

namespace access {

void createVault(VaultSession& session, std::string_view password, std::string_view confirmation,
                 bool noVaultElsewhere, bool withRecoveryCode) {
    session.setErrorMessage(std::nullopt);
    if (travaux::refuserPendantUnTravail(session)) return;
    if (!noVaultElsewhere) {
        session.setErrorMessage(said(messages::confirmNoVaultElsewhere));
        return;
    }
    if (password.empty()) {
        session.setErrorMessage(said(messages::passwordRequired));
        return;
    }
    if (!text::canonicallyEqual(password, confirmation)) {
        session.setErrorMessage(said(messages::confirmationDiffers));
        return;
    }
    std::optional<VaultHeader> header;
    try {
        header = session.store()->loadHeader();
    } catch (...) {
        session.setErrorMessage(said(messages::creationReadFailure));
        return;
    }
    if (header) {
        // Never create over a stored vault, whatever made it meanwhile.
        session.setErrorMessage(said(messages::vaultExists));
        session.setStage(VaultSession::Stage::locked);
        return;
    }
    session.setStoreGeneration(session.storeGeneration() + 1);
    std::shared_ptr<Vault> created;
    try {
        created = std::make_shared<Vault>(
            Vault::create(session.store(), password, session.kdfParams(), session.random()));
    } catch (...) {
        session.setErrorMessage(messages::message(std::current_exception()));
        return;
    }
    session.setVault(created);
    // The watch for a header arriving from the cloud ends: cancelled, then dropped.
    if (const std::shared_ptr<TacheDeReprise> watch = session.tacheDeReprise()) {
        watch->cancel();
        session.setTacheDeReprise(nullptr);
    }
    session.setIsUnlocked(true);
    session.setStage(VaultSession::Stage::unlocked);
    session.refresh();
    rememberTouchIDKey(session);
    if (withRecoveryCode) recovery::creerLeCodeDeSecours(session, password, true);
}

void unlock(VaultSession& session, std::string_view password) {
    session.setErrorMessage(std::nullopt);
    if (travaux::refuserPendantUnTravail(session)) return;
    std::shared_ptr<Vault> candidate = session.vault();
    const bool wasUnlocked = candidate && candidate->isUnlocked();
    try {
        if (!candidate)
            candidate = std::make_shared<Vault>(session.store(), session.kdfParams(), session.random());
        candidate->unlock(password);
        convertIfNeeded(*candidate, session.clock().now());
    } catch (...) {
        // A vault opened here and then refused keeps no key behind.
        if (candidate && !wasUnlocked) candidate->lock();
        session.setErrorMessage(messages::message(std::current_exception()));
        return;
    }
    takeOpenedVault(session, std::move(candidate));
}

bool unlockWithRecoveryCode(VaultSession& session, std::string_view code, std::string_view newPassword,
                            std::string_view confirmation) {
    session.setErrorMessage(std::nullopt);
    if (travaux::refuserPendantUnTravail(session)) return false;
    if (auto refusal = newPasswordRefusal(newPassword, confirmation)) {
        session.setErrorMessage(std::move(refusal));
        return false;
    }
    std::shared_ptr<Vault> candidate = session.vault();
    const bool wasUnlocked = candidate && candidate->isUnlocked();
    try {
        if (!candidate)
            candidate = std::make_shared<Vault>(session.store(), session.kdfParams(), session.random());
        candidate->unlockWithRecoveryCode(code, newPassword);
        // The new password is in force from here, even if the conversion fails.
        convertIfNeeded(*candidate, session.clock().now());
    } catch (...) {
        if (candidate && !wasUnlocked) candidate->lock();
        session.setErrorMessage(messages::message(std::current_exception()));
        return false;
    }
    takeOpenedVault(session, std::move(candidate));
    return true;
}

void unlockWithTouchID(VaultSession& session, bool explicitRequest) {
    if (session.stage() != VaultSession::Stage::locked || !session.biometryAllowed()) return;
    if (session.travail()) return;
    if (explicitRequest) {
        session.setErrorMessage(std::nullopt);
        if (!session.keychain()->biometricsAvailable()) {
            session.setErrorMessage(said(messages::fingerprintUnavailable));
            return;
        }
    } else if (!session.keychain()->biometricsAvailable()) {
        return;
    }
    const std::int64_t generation = session.storeGeneration();
    std::optional<SymmetricKey> key;
    try {
        key = session.keychain()->load(messages::unlockReason);
    } catch (...) {
        session.setErrorMessage(said(messages::keychainSilent));
        return;
    }
    if (!key) {
        if (explicitRequest) {
            session.setErrorMessage(said(messages::fingerprintOpenedNothing));
        }
        return;
    }
    // Timers and signals run while the prompt waits: if another operation opened the vault or
    // replaced the store meanwhile, this key is not to be adopted.
    if (session.stage() != VaultSession::Stage::locked || session.storeGeneration() != generation) return;
    std::shared_ptr<Vault> candidate;
    try {
        candidate = std::make_shared<Vault>(session.store(), session.kdfParams(), session.random());
        candidate->unlock(*key);
        convertIfNeeded(*candidate, session.clock().now());
    } catch (...) {
        if (candidate) candidate->lock();
        session.keychain()->deleteKey();
        session.setErrorMessage(said(messages::fingerprintKeyStale));
        return;
    }
    const bool unlocked = candidate->isUnlocked();
    session.setVault(std::move(candidate));
    session.setIsUnlocked(unlocked);
    session.setStage(VaultSession::Stage::unlocked);
    session.refresh();
}

bool changePassword(VaultSession& session, std::string_view current, std::string_view newPassword,
                    std::string_view confirmation) {
    session.setErrorMessage(std::nullopt);
    if (travaux::refuserPendantUnTravail(session)) return false;
    if (!session.vault()) {
        session.setErrorMessage(said(messages::vaultLocked));
        return false;
    }
    if (auto refusal = newPasswordRefusal(newPassword, confirmation)) {
        session.setErrorMessage(std::move(refusal));
        return false;
    }
    try {
        session.vault()->changePassword(current, newPassword);
    } catch (...) {
        session.setErrorMessage(messages::message(std::current_exception()));
        return false;
    }
    return true;
}

bool enableTouchID(VaultSession& session) {
    session.setErrorMessage(std::nullopt);
    if (!session.isUnlocked()) {
        session.setErrorMessage(messages::message(TireloError(TireloError::Code::vaultLocked)));
        return false;
    }
    if (!session.keychain()->biometricsAvailable()) {
        session.setErrorMessage(said(messages::fingerprintUnavailable));
        return false;
    }
    const std::optional<SymmetricKey> key = session.vault() ? session.vault()->dataKey() : std::nullopt;
    if (!key) {
        session.setErrorMessage(said(messages::dataKeyUnreadable));
        return false;
    }
    try {
        session.keychain()->store(*key);
    } catch (...) {
        session.setErrorMessage(std::string(messages::keychainRefusedPrefix) +
                                errorText(std::current_exception()));
        return false;
    }
    return true;
}

void rememberTouchIDKey(VaultSession& session) {
    if (!session.vault() || !session.keychain()->biometricsAvailable() || !session.biometryAllowed()) return;
    const std::optional<SymmetricKey> key = session.vault()->dataKey();
    if (!key) return;
    try {
        session.keychain()->store(*key);
    } catch (...) {
        // The next unlock by password tries again.
    }
}

void lock(VaultSession& session, bool manually) {
    // The worker holds the vault: the lock follows its end.
    if (travaux::verrouillerALaFin(session, manually)) return;
    session.setProposerLaBiometrieALAffichage(!manually);
    session.setRevealedValues({});
    session.setSecretsDeplies({});
    session.setIsAnalyseOpen(false);
    session.wipeDraft();
    session.setBrouillon(nullptr);
    session.setChoixDeFamille(ChoixDeFamille::toutes());
    session.setPasswordGeneratorRequest(std::nullopt);
    session.setImportDeTableau(nullptr);
    session.setFinDImportDeTableau(std::nullopt);
    session.setCodeDeSecoursAffiche(std::nullopt);
    session.setCodeDeSecoursIssuDeLaCreation(false);
    session.setAUnCodeDeSecours(false);
    session.setHasResetVault(false);
    // The key is wiped for every holder of this vault.
    if (session.vault()) session.vault()->lock();
    session.setVault(nullptr);
    session.setIsUnlocked(false);
    session.setFiches({});
    session.setFamilies({});
    session.setQuery("");
    session.setErrorMessage(std::nullopt);
    session.setStage(VaultSession::Stage::locked);
}

void clearErrorMessage(VaultSession& session) { session.setErrorMessage(std::nullopt); }

}  // namespace access
}  // namespace tirelo
