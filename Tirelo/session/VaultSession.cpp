#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "TireloCore/crypto/TireloError.h"

#include <QDir>
#include <QStandardPaths>

#include <stdexcept>

#include "TireloCore/legacy/Line.h"
#include "TireloCore/text/Text.h"

namespace tirelo {

namespace {

bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return a.has_value() == b.has_value();
    return text::canonicallyEqual(*a, *b);
}

}  // namespace

VaultSession::VaultSession(std::shared_ptr<VaultStore> store, std::shared_ptr<KeyCache> keychain,
                           std::shared_ptr<CloudImportGate> cloud, std::filesystem::path dossierDeSecours,
                           std::chrono::milliseconds delaiDeGarde, Services services, QObject* parent)
    : QObject(parent),
      store_(std::move(store)),
      keychain_(std::move(keychain)),
      cloud_(std::move(cloud)),
      dossierDeSecours_(std::move(dossierDeSecours)),
      delaiDeGarde_(delaiDeGarde),
      services_(std::move(services)) {
    if (!store_ || !keychain_ || !services_.preferences || !services_.clock || !services_.random) {
        throw std::invalid_argument("VaultSession needs a store, a key cache, preferences, a clock and a random source");
    }
    // The header is read once and not kept: the vault is opened later.
    try {
        if (store_->loadHeader()) {
            stage_ = Stage::locked;
        } else {
            stage_ = cloud_ && cloud_->isActive() ? Stage::waitingForCloud : Stage::firstRun;
        }
    } catch (...) {
        stage_ = Stage::locked;
        errorMessage_ = std::string(messages::readFailure);
    }
}

VaultSession::~VaultSession() = default;

std::filesystem::path VaultSession::defaultSafetyCopyFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) base = QDir::tempPath();
    return std::filesystem::path(base.toStdString()) / "Tirelo";
}

// --- Setters, each with its change test ------------------------------------------------------

void VaultSession::setStage(Stage value) { write(stage_, value, &VaultSession::stageChanged); }
void VaultSession::setIsUnlocked(bool value) { write(isUnlocked_, value, &VaultSession::isUnlockedChanged); }
void VaultSession::setFiches(std::vector<Entry> value) {
    // An unchanged list keeps its storage, so what a view read from it stays valid; the values
    // are still taken, silently, as the change test allows.
    if (sameEntries(fiches_, value)) {
        for (std::size_t i = 0; i < value.size(); ++i) fiches_[i] = std::move(value[i]);
        return;
    }
    fiches_ = std::move(value);
    ficheIndex_.clear();
    ficheIndex_.reserve(fiches_.size());
    for (std::size_t i = 0; i < fiches_.size(); ++i) ficheIndex_.emplace(fiches_[i].id(), i);
    emit fichesChanged();
}

const Entry* VaultSession::fiche(const Uuid& id) const {
    const auto found = ficheIndex_.find(id);
    return found == ficheIndex_.end() ? nullptr : &fiches_[found->second];
}
void VaultSession::setQuery(std::string value) {
    write(query_, std::move(value), &VaultSession::queryChanged,
          [](const std::string& a, const std::string& b) { return text::canonicallyEqual(a, b); });
}
void VaultSession::setTriDescendant(bool value) { write(triDescendant_, value, &VaultSession::triDescendantChanged); }
void VaultSession::setErrorMessage(std::optional<std::string> value) {
    write(errorMessage_, std::move(value), &VaultSession::errorMessageChanged, sameText);
}
void VaultSession::setLastSafetyCopyPath(std::optional<std::string> value) {
    write(lastSafetyCopyPath_, std::move(value), &VaultSession::lastSafetyCopyPathChanged, sameText);
}
void VaultSession::setResetSafetyCopyPath(std::optional<std::string> value) {
    write(resetSafetyCopyPath_, std::move(value), &VaultSession::resetSafetyCopyPathChanged, sameText);
}
void VaultSession::setStoreGeneration(std::int64_t value) {
    write(storeGeneration_, value, &VaultSession::storeGenerationChanged);
}
void VaultSession::setHasResetVault(bool value) { write(hasResetVault_, value, &VaultSession::hasResetVaultChanged); }
void VaultSession::setVault(std::shared_ptr<Vault> value) {
    announce(vault_, std::move(value), &VaultSession::vaultChanged);
}
void VaultSession::setAttachmentsGeneration(std::int64_t value) {
    write(attachmentsGeneration_, value, &VaultSession::attachmentsGenerationChanged);
}
void VaultSession::setCodeDeSecoursAffiche(std::optional<std::string> value) {
    write(codeDeSecoursAffiche_, std::move(value), &VaultSession::codeDeSecoursAfficheChanged, sameText);
}
void VaultSession::setCodeDeSecoursIssuDeLaCreation(bool value) {
    write(codeDeSecoursIssuDeLaCreation_, value, &VaultSession::codeDeSecoursIssuDeLaCreationChanged);
}
void VaultSession::setAUnCodeDeSecours(bool value) {
    write(aUnCodeDeSecours_, value, &VaultSession::aUnCodeDeSecoursChanged);
}
void VaultSession::setTacheDeReprise(std::shared_ptr<QObject> value) {
    write(tacheDeReprise_, std::move(value), &VaultSession::tacheDeRepriseChanged);
}
void VaultSession::setRevealedValues(std::unordered_set<RevealedValue> value) {
    write(revealedValues_, std::move(value), &VaultSession::revealedValuesChanged);
}
void VaultSession::setSecretsDeplies(std::unordered_set<Uuid> value) {
    write(secretsDeplies_, std::move(value), &VaultSession::secretsDepliesChanged);
}
void VaultSession::setIsAnalyseOpen(bool value) { write(isAnalyseOpen_, value, &VaultSession::isAnalyseOpenChanged); }
void VaultSession::setChoixDeFamille(ChoixDeFamille value) {
    write(choixDeFamille_, value, &VaultSession::choixDeFamilleChanged);
}
void VaultSession::setBrouillon(std::shared_ptr<BrouillonDeFiche> value) {
    announce(brouillon_, std::move(value), &VaultSession::brouillonChanged);
}
void VaultSession::setPasswordGeneratorRequest(std::optional<PasswordGeneratorRequest> value) {
    announce(passwordGeneratorRequest_, value, &VaultSession::passwordGeneratorRequestChanged);
}
void VaultSession::setImportDeTableau(std::shared_ptr<ImportDeTableau> value) {
    announce(importDeTableau_, std::move(value), &VaultSession::importDeTableauChanged);
}
void VaultSession::setFinDImportDeTableau(std::optional<FinDImportDeTableau> value) {
    write(finDImportDeTableau_, std::move(value), &VaultSession::finDImportDeTableauChanged);
}
void VaultSession::setFamilies(std::vector<Family> value) {
    write(families_, std::move(value), &VaultSession::familiesChanged, &VaultSession::sameFamilies);
}
void VaultSession::setProposerLaBiometrieALAffichage(bool value) {
    write(proposerLaBiometrieALAffichage_, value, &VaultSession::proposerLaBiometrieALAffichageChanged);
}

bool VaultSession::sameEntries(const std::vector<Entry>& a, const std::vector<Entry>& b) {
    // Identifier and update date only: every change of an entry moves its update date, and
    // comparing decrypted fields would cost more than the redraw it saves.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id() != b[i].id() || a[i].updatedAt != b[i].updatedAt) return false;
    }
    return true;
}

bool VaultSession::sameFamilies(const std::vector<Family>& a, const std::vector<Family>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || !text::canonicallyEqual(a[i].name, b[i].name) || a[i].isDamaged != b[i].isDamaged) {
            return false;
        }
    }
    return true;
}

// --- Stages and reload -----------------------------------------------------------------------

VaultSession::Stage VaultSession::stageFromHeader() const {
    try {
        return store_->loadHeader() ? Stage::locked : Stage::firstRun;
    } catch (...) {
        return Stage::locked;
    }
}

void VaultSession::refresh() {
    const std::shared_ptr<Vault> open = vault_;
    if (!open) {
        setFiches({});
        setAUnCodeDeSecours(false);
        return;
    }
    setIsUnlocked(open->isUnlocked());
    setAUnCodeDeSecours(open->hasRecoveryCode());
    std::optional<std::vector<Entry>> loaded;
    try {
        loaded = open->entries();
    } catch (...) {
        setFiches({});
        setErrorMessage(messages::message(std::current_exception()));
    }
    if (loaded) {
        setFiches(*loaded);
        // The list just read is what the pruning would read again.
        pruneRevealedValues(&*loaded);
    } else {
        elaguerLesRevelations();
    }
    reloadFamilies();
}

void VaultSession::reloadFamilies() {
    std::vector<Family> loaded;
    if (isUnlocked_ && vault_) {
        try {
            loaded = vault_->families();
        } catch (...) {
            loaded.clear();
        }
    }
    setFamilies(std::move(loaded));
}

void VaultSession::elaguerLesRevelations() {
    if (!vault_) {
        pruneRevealedValues(nullptr);
        return;
    }
    std::optional<std::vector<Entry>> entries;
    try {
        entries = vault_->entries();
    } catch (...) {
        entries.reset();
    }
    pruneRevealedValues(entries ? &*entries : nullptr);
}

void VaultSession::pruneRevealedValues(const std::vector<Entry>* entries) {
    if (!vault_ || !entries) {
        setRevealedValues({});
        return;
    }
    std::unordered_set<RevealedValue> permitted;
    for (const Entry& entry : *entries) {
        permitted.insert(RevealedValue{entry.id(), std::nullopt, entry.value(EntryField::password)});
        for (std::size_t i = 0; i < entry.versions.size(); ++i) {
            const auto& fields = entry.versions[i].fields;
            const auto password = fields.find(EntryField::password);
            permitted.insert(RevealedValue{entry.id(), static_cast<std::int64_t>(i),
                                           password == fields.end() ? std::string() : password->second});
        }
    }
    std::unordered_set<RevealedValue> kept;
    for (const RevealedValue& revealed : revealedValues_) {
        if (permitted.contains(revealed)) kept.insert(revealed);
    }
    // Announced even when nothing was removed.
    announce(revealedValues_, std::move(kept), &VaultSession::revealedValuesChanged);
}

// --- Fingerprint preference ------------------------------------------------------------------

bool VaultSession::biometryPreference(const Preferences& preferences) {
    return preferences.boolean(biometryKey).value_or(true);
}

void VaultSession::setBiometryAllowed(bool value) {
    preferences().setBoolean(biometryKey, value);
    if (!value) keychain_->deleteKey();
}

// --- Text form -------------------------------------------------------------------------------

std::string VaultSession::description() const {
    std::string text = "VaultSession(draftText: ";
    text += Line::passwordMask;
    text += ", editingValue: ";
    text += Line::passwordMask;
    text += ")";
    return text;
}

std::ostream& operator<<(std::ostream& out, const VaultSession& session) { return out << session.description(); }

void PrintTo(const VaultSession& session, std::ostream* out) { *out << session; }

std::ostream& operator<<(std::ostream& out, VaultSession::Stage stage) {
    switch (stage) {
        case VaultSession::Stage::waitingForCloud: return out << "waitingForCloud";
        case VaultSession::Stage::firstRun: return out << "firstRun";
        case VaultSession::Stage::locked: return out << "locked";
        case VaultSession::Stage::unlocked: return out << "unlocked";
    }
    return out;
}

std::shared_ptr<Vault> VaultSession::openVaultOrSayLocked() {
    setErrorMessage(std::nullopt);
    if (!vault_) setErrorMessage(messages::message(TireloError::vaultLocked));
    return vault_;
}

}  // namespace tirelo
