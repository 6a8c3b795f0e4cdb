#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "Tirelo/session/VaultSession.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/text/Text.h"

namespace tirelo {

namespace {

constexpr std::string_view newPasswordRequired = "Le nouveau mot de passe est obligatoire.";
constexpr std::string_view entriesDiffer = "Les deux saisies ne correspondent pas.";
constexpr std::string_view lockedText = "Le tirelo est verrouillé.";
constexpr std::string_view unlockReason = "Déverrouiller le tirelo";
constexpr std::string_view fingerprintUnavailable = "L'empreinte digitale n'est pas disponible sur cet appareil.";

std::optional<std::string> said(std::string_view value) { return std::string(value); }

// Why a new password and its confirmation cannot be taken, or nothing.
std::optional<std::string> newPasswordRefusal(std::string_view newPassword, std::string_view confirmation) {
    if (newPassword.empty()) return said(newPasswordRequired);
    if (!text::canonicallyEqual(newPassword, confirmation)) return said(entriesDiffer);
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
        return "erreur inconnue";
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
    session.rememberTouchIDKey();
}

}  // namespace

void VaultSession::createVault(std::string_view password, std::string_view confirmation, bool noVaultElsewhere,
                               bool withRecoveryCode) {
    setErrorMessage(std::nullopt);
    if (!noVaultElsewhere) {
        setErrorMessage(said("Confirmez d'abord que vous n'avez encore aucun tirelo sur un autre appareil."));
        return;
    }
    if (password.empty()) {
        setErrorMessage(said("Le mot de passe est obligatoire."));
        return;
    }
    if (!text::canonicallyEqual(password, confirmation)) {
        setErrorMessage(said("La confirmation du mot de passe ne correspond pas."));
        return;
    }
    std::optional<VaultHeader> header;
    try {
        header = store_->loadHeader();
    } catch (...) {
        setErrorMessage(said("Le tirelo n'a pas pu être lu, création annulée par précaution."));
        return;
    }
    if (header) {
        // Never create over a stored vault, whatever made it meanwhile.
        setErrorMessage(said("Un tirelo existe déjà sur cet appareil."));
        setStage(Stage::locked);
        return;
    }
    setStoreGeneration(storeGeneration_ + 1);
    std::shared_ptr<Vault> created;
    try {
        created = std::make_shared<Vault>(Vault::create(store_, password, kdfParams(), random()));
    } catch (...) {
        setErrorMessage(message(std::current_exception()));
        return;
    }
    setVault(created);
    // Dropping the watch for a header arriving from the cloud ends it.
    if (tacheDeReprise_) setTacheDeReprise(nullptr);
    setIsUnlocked(true);
    setStage(Stage::unlocked);
    refresh();
    rememberTouchIDKey();
    if (withRecoveryCode) creerLeCodeDeSecours(password, true);
}

void VaultSession::unlock(std::string_view password) {
    setErrorMessage(std::nullopt);
    std::shared_ptr<Vault> candidate = vault_;
    const bool wasUnlocked = candidate && candidate->isUnlocked();
    try {
        if (!candidate) candidate = std::make_shared<Vault>(store_, kdfParams(), random());
        candidate->unlock(password);
        convertIfNeeded(*candidate, clock().now());
    } catch (...) {
        // A vault opened here and then refused keeps no key behind.
        if (candidate && !wasUnlocked) candidate->lock();
        setErrorMessage(message(std::current_exception()));
        return;
    }
    takeOpenedVault(*this, std::move(candidate));
}

bool VaultSession::unlockWithRecoveryCode(std::string_view code, std::string_view newPassword,
                                          std::string_view confirmation) {
    setErrorMessage(std::nullopt);
    if (auto refusal = newPasswordRefusal(newPassword, confirmation)) {
        setErrorMessage(std::move(refusal));
        return false;
    }
    std::shared_ptr<Vault> candidate = vault_;
    const bool wasUnlocked = candidate && candidate->isUnlocked();
    try {
        if (!candidate) candidate = std::make_shared<Vault>(store_, kdfParams(), random());
        candidate->unlockWithRecoveryCode(code, newPassword);
        // The new password is in force from here, even if the conversion fails.
        convertIfNeeded(*candidate, clock().now());
    } catch (...) {
        if (candidate && !wasUnlocked) candidate->lock();
        setErrorMessage(message(std::current_exception()));
        return false;
    }
    takeOpenedVault(*this, std::move(candidate));
    return true;
}

void VaultSession::unlockWithTouchID(bool explicitRequest) {
    if (stage_ != Stage::locked || !biometryAllowed()) return;
    if (explicitRequest) {
        setErrorMessage(std::nullopt);
        if (!keychain_->biometricsAvailable()) {
            setErrorMessage(said(fingerprintUnavailable));
            return;
        }
    } else if (!keychain_->biometricsAvailable()) {
        return;
    }
    const std::int64_t generation = storeGeneration_;
    std::optional<SymmetricKey> key;
    try {
        key = keychain_->load(unlockReason);
    } catch (...) {
        setErrorMessage(said("Le trousseau n'a pas répondu. Saisissez votre mot de passe."));
        return;
    }
    if (!key) {
        if (explicitRequest) {
            setErrorMessage(said("L'empreinte digitale n'a rien pu ouvrir. Déverrouillez une fois avec votre mot de "
                                 "passe : la clé sera enregistrée pour les fois suivantes."));
        }
        return;
    }
    // Timers and signals run while the prompt waits: if another operation opened the vault or
    // replaced the store meanwhile, this key is not to be adopted.
    if (stage_ != Stage::locked || storeGeneration_ != generation) return;
    std::shared_ptr<Vault> candidate;
    try {
        candidate = std::make_shared<Vault>(store_, kdfParams(), random());
        candidate->unlock(*key);
        convertIfNeeded(*candidate, clock().now());
    } catch (...) {
        if (candidate) candidate->lock();
        keychain_->deleteKey();
        setErrorMessage(said("La clé enregistrée pour l'empreinte digitale ne correspond plus à ce tirelo : elle vient "
                             "d'être effacée. Déverrouillez avec votre mot de passe, une nouvelle sera enregistrée."));
        return;
    }
    const bool unlocked = candidate->isUnlocked();
    setVault(std::move(candidate));
    setIsUnlocked(unlocked);
    setStage(Stage::unlocked);
    refresh();
}

bool VaultSession::changePassword(std::string_view current, std::string_view newPassword,
                                  std::string_view confirmation) {
    setErrorMessage(std::nullopt);
    if (!vault_) {
        setErrorMessage(said(lockedText));
        return false;
    }
    if (auto refusal = newPasswordRefusal(newPassword, confirmation)) {
        setErrorMessage(std::move(refusal));
        return false;
    }
    try {
        vault_->changePassword(current, newPassword);
    } catch (...) {
        setErrorMessage(message(std::current_exception()));
        return false;
    }
    return true;
}

bool VaultSession::enableTouchID() {
    setErrorMessage(std::nullopt);
    if (!isUnlocked_) {
        setErrorMessage(message(TireloError(TireloError::Code::vaultLocked)));
        return false;
    }
    if (!keychain_->biometricsAvailable()) {
        setErrorMessage(said(fingerprintUnavailable));
        return false;
    }
    const std::optional<SymmetricKey> key = vault_ ? vault_->dataKey() : std::nullopt;
    if (!key) {
        setErrorMessage(said("La clé du tirelo n'a pas pu être lue."));
        return false;
    }
    try {
        keychain_->store(*key);
    } catch (...) {
        setErrorMessage("Le trousseau a refusé d'enregistrer la clé : " + errorText(std::current_exception()));
        return false;
    }
    return true;
}

void VaultSession::rememberTouchIDKey() {
    if (!vault_ || !keychain_->biometricsAvailable() || !biometryAllowed()) return;
    const std::optional<SymmetricKey> key = vault_->dataKey();
    if (!key) return;
    try {
        keychain_->store(*key);
    } catch (...) {
        // The next unlock by password tries again.
    }
}

void VaultSession::lock(bool manually) {
    setProposerLaBiometrieALAffichage(!manually);
    setRevealedValues({});
    setSecretsDeplies({});
    setIsAnalyseOpen(false);
    setBrouillon(nullptr);
    setChoixDeFamille(ChoixDeFamille::toutes());
    setPasswordGeneratorRequest(std::nullopt);
    setImportDeTableau(nullptr);
    setFinDImportDeTableau(std::nullopt);
    setCodeDeSecoursAffiche(std::nullopt);
    setCodeDeSecoursIssuDeLaCreation(false);
    setAUnCodeDeSecours(false);
    setHasResetVault(false);
    // The key is wiped for every holder of this vault.
    if (vault_) vault_->lock();
    setVault(nullptr);
    setIsUnlocked(false);
    setFiches({});
    setFamilies({});
    setQuery("");
    setErrorMessage(std::nullopt);
    setStage(Stage::locked);
}

void VaultSession::clearErrorMessage() { setErrorMessage(std::nullopt); }

}  // namespace tirelo
