#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Tirelo/session/Clock.h"
#include "Tirelo/session/CloudImportGate.h"
#include "Tirelo/session/KeyCache.h"
#include "Tirelo/session/Preferences.h"
#include "Tirelo/session/RecoverySheet.h"
#include "Tirelo/session/SessionValues.h"
#include "TireloCore/base/Date.h"
#include "TireloCore/base/KdfParams.h"
#include "TireloCore/base/RandomSource.h"
#include "TireloCore/base/Uuid.h"
#include "TireloCore/model/Entry.h"
#include "TireloCore/store/VaultStore.h"
#include "TireloCore/model/Family.h"
#include "TireloCore/vault/Vault.h"

namespace tirelo {

class BrouillonDeFiche;
class ImportDeTableau;

// The application's one state object: the stage, the open vault, the lists the views show, the
// transient state that must outlive a redraw and the one error message. Main thread only.
//
// Each observed property `x` has a getter `x()`, a setter `setX(value)` and a signal
// `xChanged()`. The setter always stores the value but emits only when the property's change
// test says it changed; `vault`, `brouillon`, `passwordGeneratorRequest` and `importDeTableau`
// emit on every write. Views connect to the signals and read the getters again.
//
// The operations live in files named after the session and their topic
// (VaultSessionMessages.cpp, ...). They never throw: failures end in `errorMessage`.
class VaultSession final : public QObject {
    Q_OBJECT

public:
    // The stored tags are the order numbers.
    enum class Stage { waitingForCloud = 0, firstRun = 1, locked = 2, unlocked = 3 };

    // The outside beyond the five fixed properties. `preferences` is required.
    struct Services {
        std::shared_ptr<Preferences> preferences;
        const Clock* clock = &Clock::system();
        KdfParams kdfParams = KdfParams::production();  // for the envelopes the session makes
        RandomSource* random = &RandomSource::system();
        // Prints the recovery sheet; without one, printing does nothing.
        std::shared_ptr<RecoverySheetPrinter> recoverySheetPrinter;
    };

    // Reads the stored header once to choose the first stage. std::invalid_argument when the
    // store, the key cache or the preferences are missing.
    VaultSession(std::shared_ptr<VaultStore> store, std::shared_ptr<KeyCache> keychain,
                 std::shared_ptr<CloudImportGate> cloud, std::filesystem::path dossierDeSecours,
                 std::chrono::milliseconds delaiDeGarde, Services services, QObject* parent = nullptr);
    ~VaultSession() override;

    // The folder "Tirelo" in the user's data folder (the temporary folder when there is none);
    // not created here.
    static std::filesystem::path defaultSafetyCopyFolder();

    // --- Observed state, in declaration order ------------------------------------------------
    Stage stage() const { return stage_; }
    void setStage(Stage value);
    bool isUnlocked() const { return isUnlocked_; }
    void setIsUnlocked(bool value);
    const std::vector<Entry>& fiches() const { return fiches_; }
    void setFiches(std::vector<Entry> value);
    const std::string& query() const { return query_; }
    void setQuery(std::string value);
    bool triDescendant() const { return triDescendant_; }
    void setTriDescendant(bool value);
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> value);
    const std::optional<std::string>& lastSafetyCopyPath() const { return lastSafetyCopyPath_; }
    void setLastSafetyCopyPath(std::optional<std::string> value);
    const std::optional<std::string>& resetSafetyCopyPath() const { return resetSafetyCopyPath_; }
    void setResetSafetyCopyPath(std::optional<std::string> value);
    std::int64_t storeGeneration() const { return storeGeneration_; }
    void setStoreGeneration(std::int64_t value);
    bool hasResetVault() const { return hasResetVault_; }
    void setHasResetVault(bool value);

    // --- Fixed at construction --------------------------------------------------------------
    const std::shared_ptr<VaultStore>& store() const { return store_; }
    const std::shared_ptr<KeyCache>& keychain() const { return keychain_; }
    const std::shared_ptr<CloudImportGate>& cloud() const { return cloud_; }
    const std::filesystem::path& dossierDeSecours() const { return dossierDeSecours_; }
    std::chrono::milliseconds delaiDeGarde() const { return delaiDeGarde_; }

    const std::shared_ptr<Vault>& vault() const { return vault_; }
    void setVault(std::shared_ptr<Vault> value);
    std::int64_t attachmentsGeneration() const { return attachmentsGeneration_; }
    void setAttachmentsGeneration(std::int64_t value);
    // Not observed.
    const std::optional<Uuid>& depotDeFichiersEnCours() const { return depotDeFichiersEnCours_; }
    void setDepotDeFichiersEnCours(std::optional<Uuid> value) { depotDeFichiersEnCours_ = value; }
    const std::optional<std::string>& codeDeSecoursAffiche() const { return codeDeSecoursAffiche_; }
    void setCodeDeSecoursAffiche(std::optional<std::string> value);
    bool codeDeSecoursIssuDeLaCreation() const { return codeDeSecoursIssuDeLaCreation_; }
    void setCodeDeSecoursIssuDeLaCreation(bool value);
    bool aUnCodeDeSecours() const { return aUnCodeDeSecours_; }
    void setAUnCodeDeSecours(bool value);
    // The watch for a header arriving late from the cloud; compared by identity.
    const std::shared_ptr<QObject>& tacheDeReprise() const { return tacheDeReprise_; }
    void setTacheDeReprise(std::shared_ptr<QObject> value);
    const std::unordered_set<RevealedValue>& revealedValues() const { return revealedValues_; }
    void setRevealedValues(std::unordered_set<RevealedValue> value);
    const std::unordered_set<Uuid>& secretsDeplies() const { return secretsDeplies_; }
    void setSecretsDeplies(std::unordered_set<Uuid> value);
    bool isAnalyseOpen() const { return isAnalyseOpen_; }
    void setIsAnalyseOpen(bool value);
    const ChoixDeFamille& choixDeFamille() const { return choixDeFamille_; }
    void setChoixDeFamille(ChoixDeFamille value);
    const std::shared_ptr<BrouillonDeFiche>& brouillon() const { return brouillon_; }
    void setBrouillon(std::shared_ptr<BrouillonDeFiche> value);
    const std::optional<PasswordGeneratorRequest>& passwordGeneratorRequest() const {
        return passwordGeneratorRequest_;
    }
    void setPasswordGeneratorRequest(std::optional<PasswordGeneratorRequest> value);
    const std::shared_ptr<ImportDeTableau>& importDeTableau() const { return importDeTableau_; }
    void setImportDeTableau(std::shared_ptr<ImportDeTableau> value);
    const std::optional<FinDImportDeTableau>& finDImportDeTableau() const { return finDImportDeTableau_; }
    void setFinDImportDeTableau(std::optional<FinDImportDeTableau> value);
    const std::vector<Family>& families() const { return families_; }
    void setFamilies(std::vector<Family> value);
    bool proposerLaBiometrieALAffichage() const { return proposerLaBiometrieALAffichage_; }
    void setProposerLaBiometrieALAffichage(bool value);

    // --- Services ---------------------------------------------------------------------------
    Preferences& preferences() const { return *services_.preferences; }
    const Clock& clock() const { return *services_.clock; }
    KdfParams kdfParams() const { return services_.kdfParams; }
    RandomSource& random() const { return *services_.random; }

    // --- Stages and reload ------------------------------------------------------------------
    // `firstRun` or `locked`, from the stored header alone (a read failure gives `locked`).
    // The cloud gate is not asked and nothing is stored.
    Stage stageFromHeader() const;
    // Reloads every list from the open vault.
    void refresh();
    void reloadFamilies();
    // Keeps only the reveals of passwords that the open vault's entries still hold.
    void elaguerLesRevelations();

    // The change tests of `fiches` and `families`.
    static bool sameEntries(const std::vector<Entry>& a, const std::vector<Entry>& b);
    static bool sameFamilies(const std::vector<Family>& a, const std::vector<Family>& b);

    // --- Fingerprint preference -------------------------------------------------------------
    static constexpr std::string_view biometryKey = "biometrie";
    // The stored choice; absent or not a boolean means yes.
    static bool biometryPreference(const Preferences& preferences);
    bool biometryAllowed() const { return biometryPreference(preferences()); }
    // Stores the choice; turning it off also deletes the kept key.
    void setBiometryAllowed(bool value);

    // --- Opening, creating and locking the vault (VaultSessionAccess.cpp) --------------------
    // Creates the vault on the first-run screen; `noVaultElsewhere` is the user's word that no
    // vault exists on another device. Refuses over any stored header (then the stage is `locked`).
    void createVault(std::string_view password, std::string_view confirmation, bool noVaultElsewhere,
                     bool withRecoveryCode);
    // Opens the session's vault, or one built over the store; a format-6 vault is converted.
    void unlock(std::string_view password);
    // Opens with the code as typed and puts `newPassword` in force; true when the vault is open.
    bool unlockWithRecoveryCode(std::string_view code, std::string_view newPassword, std::string_view confirmation);
    // Opens with the key kept for the fingerprint, only from `locked` and when "biometrie" allows
    // it. `explicitRequest`: the user pressed the button (an automatic offer stays silent). Runs
    // on the calling (main) thread to the end: the key cache's prompt blocks it.
    void unlockWithTouchID(bool explicitRequest);
    // True when the password was changed; the data key, hence the kept key, stays the same.
    bool changePassword(std::string_view current, std::string_view newPassword, std::string_view confirmation);
    // Keeps the data key for the fingerprint whatever "biometrie" says; true when it was kept.
    bool enableTouchID();
    // Keeps the data key when a vault is open and the fingerprint is available and allowed;
    // failures are silent.
    void rememberTouchIDKey();
    // Locks from any stage: drops the vault (its key wiped), the lists and the transient state.
    // It clears `errorMessage`: an operation that locks and then reports sets its message after.
    // `manually` stops the next automatic fingerprint offer.
    void lock(bool manually);
    void clearErrorMessage();

    // --- Recovery code (VaultSessionRecovery.cpp) --------------------------------------------
    // Makes a new code (replacing any earlier one) once `motDePasse` is checked, and shows it.
    bool creerLeCodeDeSecours(std::string_view motDePasse, bool issuDeLaCreation);
    bool supprimerLeCodeDeSecours(std::string_view motDePasse);
    // The sheet for `code`, dated `date` (long date and short time of the current locale).
    static RecoverySheet feuilleDuCodeDeSecours(std::string_view code, Date date);
    // Prints that sheet through the session's printer.
    void imprimerLeCodeDeSecours(std::string_view code, Date date);

    // --- Messages ---------------------------------------------------------------------------
    // The French sentence for any error; never empty.
    static std::string message(const std::exception& error);
    // The same for the error being handled in a catch block (any type).
    static std::string message(std::exception_ptr error);
    // "3 secrets, 2 familles et 1 fichier joint"; "aucun secret ni famille" when all are 0.
    static std::string enumeration(std::int64_t secrets, std::int64_t familles, std::int64_t fichiersJoints);

    // --- Entry drafts, the entries list, families, moves and reveals ------------------------
    // Operations that take a moment `at` use the clock's now when it is not given.

    // Opens the editor on the entry; a damaged entry is not opened.
    void ouvrirLaFiche(const Entry& fiche);
    // Opens the editor on a new, empty entry with no family; only while unlocked.
    void nouvelleFiche();
    // Saves the draft: a new entry is created in its family; an existing one is updated, then
    // moved to its family. The editor closes on success; on failure the draft stays open.
    void enregistrerLeBrouillon(std::optional<Date> at = std::nullopt);
    // Makes sure the draft's entry exists so that files can be attached to it: its identifier,
    // or nothing when there is no draft or the entry could not be created.
    std::optional<Uuid> enregistrerAvantLesFichiersJoints(std::optional<Date> at = std::nullopt);
    // Puts a generated password into the open draft's fields.
    void composerLeMotDePasse(std::string password);

    // The entries the column shows: those of the chosen family that match the trimmed filter
    // text, sorted by title in the chosen direction; equal titles keep the stored order. They
    // refer to `fiches()` and stand until it changes.
    std::vector<std::reference_wrapper<const Entry>> fichesAffichees() const;
    // The number of entries in a family choice, whatever the filter text.
    std::int64_t nombreDeFiches(const ChoixDeFamille& choix) const;
    bool toutesLesFamillesChoisies() const;
    // What a card shows for a field: the password masked unless revealed.
    std::string valeurAffichee(EntryField field, const Entry& fiche) const;
    // True when the card lists the filled fields plainly: no URL, login nor password, or no such
    // entry.
    bool ficheSansIdentifiants(const Uuid& ficheID) const;
    std::optional<std::string> nomDeFamille(const std::optional<Uuid>& familyID) const;
    // The confirmation shown before moving an entry to the trash.
    std::string avertissementDeSuppression(const Uuid& ficheID) const;

    // Finds the family of that name (ignoring case and accents) or creates it, then chooses it.
    void choisirLaFamille(std::string_view nommee);
    void renommerLaFamille(const Uuid& familyID, std::string_view nom);
    // The family's entries stay, out of any family.
    void supprimerLaFamille(const Uuid& familyID);
    // Files the entry into a family; none takes it out of any.
    void rangerLaFiche(const Uuid& ficheID, const std::optional<Uuid>& familyID, std::optional<Date> at = std::nullopt);
    // Moves the entry to the trash and closes its editor when it is open.
    void supprimerLaFiche(const Uuid& ficheID, std::optional<Date> at = std::nullopt);

    // Shows a password in clear, or masks it again.
    void basculerLaRevelation(const Uuid& lineID, std::optional<std::int64_t> versionIndex, std::string value);

    // A fixed text with two masks: no value the session holds ever appears in it.
    std::string description() const;
    std::string debugDescription() const { return description(); }

signals:
    void stageChanged();
    void isUnlockedChanged();
    void fichesChanged();
    void queryChanged();
    void triDescendantChanged();
    void errorMessageChanged();
    void lastSafetyCopyPathChanged();
    void resetSafetyCopyPathChanged();
    void storeGenerationChanged();
    void hasResetVaultChanged();
    void vaultChanged();
    void attachmentsGenerationChanged();
    void codeDeSecoursAfficheChanged();
    void codeDeSecoursIssuDeLaCreationChanged();
    void aUnCodeDeSecoursChanged();
    void tacheDeRepriseChanged();
    void revealedValuesChanged();
    void secretsDepliesChanged();
    void isAnalyseOpenChanged();
    void choixDeFamilleChanged();
    void brouillonChanged();
    void passwordGeneratorRequestChanged();
    void importDeTableauChanged();
    void finDImportDeTableauChanged();
    void familiesChanged();
    void proposerLaBiometrieALAffichageChanged();

private:
    using Signal = void (VaultSession::*)();

    // The start of every change to the open vault: clears the message and gives the vault, or
    // says that it is locked and gives nothing.
    std::shared_ptr<Vault> openVaultOrSayLocked();

    // Stores `value`; emits `changed` unless `same(old, new)`.
    template <class T, class Same>
    void write(T& stored, T value, Signal changed, Same same) {
        const bool unchanged = same(stored, value);
        stored = std::move(value);
        if (!unchanged) emit(this->*changed)();
    }
    template <class T>
    void write(T& stored, T value, Signal changed) {
        write(stored, std::move(value), changed, [](const T& a, const T& b) { return a == b; });
    }
    // Stores `value` and emits, whatever it was.
    template <class T>
    void announce(T& stored, T value, Signal changed) {
        stored = std::move(value);
        emit(this->*changed)();
    }

    // The pruning over entries already read; nothing means the read failed.
    void pruneRevealedValues(const std::vector<Entry>* entries);

    Stage stage_ = Stage::firstRun;
    bool isUnlocked_ = false;
    std::vector<Entry> fiches_;
    std::string query_;
    bool triDescendant_ = false;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> lastSafetyCopyPath_;
    std::optional<std::string> resetSafetyCopyPath_;
    std::int64_t storeGeneration_ = 0;
    bool hasResetVault_ = false;
    const std::shared_ptr<VaultStore> store_;
    const std::shared_ptr<KeyCache> keychain_;
    const std::shared_ptr<CloudImportGate> cloud_;
    const std::filesystem::path dossierDeSecours_;
    const std::chrono::milliseconds delaiDeGarde_;
    std::shared_ptr<Vault> vault_;
    std::int64_t attachmentsGeneration_ = 0;
    std::optional<Uuid> depotDeFichiersEnCours_;
    std::optional<std::string> codeDeSecoursAffiche_;
    bool codeDeSecoursIssuDeLaCreation_ = false;
    bool aUnCodeDeSecours_ = false;
    std::shared_ptr<QObject> tacheDeReprise_;
    std::unordered_set<RevealedValue> revealedValues_;
    std::unordered_set<Uuid> secretsDeplies_;
    bool isAnalyseOpen_ = false;
    ChoixDeFamille choixDeFamille_ = ChoixDeFamille::toutes();
    std::shared_ptr<BrouillonDeFiche> brouillon_;
    std::optional<PasswordGeneratorRequest> passwordGeneratorRequest_;
    std::shared_ptr<ImportDeTableau> importDeTableau_;
    std::optional<FinDImportDeTableau> finDImportDeTableau_;
    std::vector<Family> families_;
    bool proposerLaBiometrieALAffichage_ = true;

    const Services services_;
};

std::ostream& operator<<(std::ostream& out, const VaultSession& session);
void PrintTo(const VaultSession& session, std::ostream* out);
std::ostream& operator<<(std::ostream& out, VaultSession::Stage stage);

}  // namespace tirelo
