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
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Tirelo/session/CancellableTask.h"
#include "Tirelo/session/Clock.h"
#include "Tirelo/session/CloudImportGate.h"
#include "Tirelo/session/KeyCache.h"
#include "Tirelo/session/Preferences.h"
#include "Tirelo/session/RecoverySheet.h"
#include "Tirelo/session/SessionValues.h"
#include "TireloCore/base/Date.h"
#include "TireloCore/base/FolderWalk.h"
#include "TireloCore/base/KdfParams.h"
#include "TireloCore/base/RandomSource.h"
#include "TireloCore/base/Uuid.h"
#include "TireloCore/model/Entry.h"
#include "TireloCore/model/Family.h"
#include "TireloCore/store/VaultStore.h"
#include "TireloCore/vault/Vault.h"

namespace tirelo {

class BrouillonDeFiche;
class ImportDeTableau;
class BackgroundWork;
namespace attachments {
class FileCounts;
}

// The application's one state object: the stage, the open vault, the lists the views show, the
// transient state that must outlive a redraw and the one error message. Main thread only.
//
// Each observed property `x` has a getter `x()`, a setter `setX(value)` and a signal
// `xChanged()`. The setter always stores the value but emits only when the property's change
// test says it changed; `vault`, `brouillon`, `passwordGeneratorRequest` and `importDeTableau`
// emit on every write. Views connect to the signals and read the getters again.
//
// The class holds the state alone. The operations are free functions over the session, one
// namespace per topic, each declared in its own header beside its .cpp: `access`
// (VaultSessionAccess.h), `drafts`, `entries`, `families`, `revelations`, `recovery`, and the
// sentences in `messages` (VaultSessionMessages.h). A view calls `access::unlock(session, p)`.
// They never throw: failures end in `errorMessage`.
class VaultSession final : public QObject {
    Q_OBJECT

public:
    // The stored tags are the order numbers.
    enum class Stage { waitingForCloud = 0, firstRun = 1, locked = 2, unlocked = 3 };
    Q_ENUM(Stage)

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
                 std::shared_ptr<CloudImportGate> cloud, HeldFolder dossierDeSecours,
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
    // The list keeps its storage (each entry at its place) while its change test says it is
    // unchanged: a reference to an entry stands across a refresh that changes nothing. A listing
    // taken at a job's end, from the event loop, replaces it all the same. Views keep identifiers,
    // not references.
    const std::vector<Entry>& fiches() const { return fiches_; }
    // What the last listing of `fiches` kept, for an operation that reads them as the store's
    // content while that listing holds (Vault::listingUnchanged).
    const EntryCache& entryCache() const { return entryCache_; }
    // The listed entry of that identifier, or none; it stands until `fiches` changes.
    const Entry* fiche(const Uuid& id) const;
    // The collation key of the title of the entry at that position of `fiches`, computed once per
    // state of the entry (the sort of the list needs it for every entry at every change).
    const std::string& titleSortKey(std::size_t position) const;
    // The same for the entry's search text (Entry::searchText), which the filter reads for every
    // entry at every keystroke.
    const std::string& searchText(std::size_t position) const;
    // The positions of `fiches` by ascending title key, equal keys in list order: sorted once per
    // state of the list, so that a keystroke of the filter walks it instead of sorting what it
    // keeps.
    const std::vector<std::size_t>& titleOrder() const;
    void setFiches(std::vector<Entry> value);
    // How `fiches` changed, as told by its last `fichesChanged`: the steps, in order, when the list
    // changed by them alone (the entries written); otherwise none, and `rewritten` holds the entries
    // whose records changed although their identifier and update date may not have (listed again
    // from the store), beyond those a comparison of the dates finds.
    struct FichesChange {
        std::optional<std::vector<ListingStep>> steps;
        std::vector<Uuid> rewritten;  // sorted
    };
    const FichesChange& fichesChange() const { return fichesChange_; }
    // The number of listed entries in a family choice, whatever the filter text; kept as the list
    // changes, so that a save does not count them all again.
    std::int64_t entriesIn(const ChoixDeFamille& choix) const;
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
    // Taken when the session is made (at the program's start) and held from then on: every safety
    // copy goes there, or is refused.
    const HeldFolder& dossierDeSecours() const { return dossierDeSecours_; }
    std::chrono::milliseconds delaiDeGarde() const { return delaiDeGarde_; }

    const std::shared_ptr<Vault>& vault() const { return vault_; }
    void setVault(std::shared_ptr<Vault> value);
    std::int64_t attachmentsGeneration() const { return attachmentsGeneration_; }
    void setAttachmentsGeneration(std::int64_t value);
    // Counts the locks (not observed): work that waited off the event loop compares it before it
    // takes effect, so nothing a lock ended opens or writes afterwards.
    std::int64_t locks() const { return locks_; }
    void countLock() { ++locks_; }
    // Not observed: the count of each entry's files that the cards show (`attachments::fileCount`),
    // emptied whenever `vault` is written.
    attachments::FileCounts& attachmentCounts() { return *attachmentCounts_; }
    // Not observed.
    const std::optional<Uuid>& depotDeFichiersEnCours() const { return depotDeFichiersEnCours_; }
    void setDepotDeFichiersEnCours(std::optional<Uuid> value) { depotDeFichiersEnCours_ = value; }
    const std::optional<std::string>& codeDeSecoursAffiche() const { return codeDeSecoursAffiche_; }
    void setCodeDeSecoursAffiche(std::optional<std::string> value);
    bool codeDeSecoursIssuDeLaCreation() const { return codeDeSecoursIssuDeLaCreation_; }
    void setCodeDeSecoursIssuDeLaCreation(bool value);
    bool aUnCodeDeSecours() const { return aUnCodeDeSecours_; }
    void setAUnCodeDeSecours(bool value);
    // After a restore, the first unlock says which code came back with it (its date from the
    // restored header), until the vault locks or the code is made again or removed.
    const std::optional<std::string>& noteDuCodeRestaure() const { return noteDuCodeRestaure_; }
    void setNoteDuCodeRestaure(std::optional<std::string> value);
    // Not observed: a restore has happened and no unlock has followed it yet.
    bool restaurationAConstater() const { return restaurationAConstater_; }
    void setRestaurationAConstater(bool value) { restaurationAConstater_ = value; }
    // The watch for a header arriving late from the cloud; compared by identity. Ending the
    // watch cancels it (CancellableTask::cancel) before dropping it.
    const std::shared_ptr<CancellableTask>& tacheDeReprise() const { return tacheDeReprise_; }
    void setTacheDeReprise(std::shared_ptr<CancellableTask> value);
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
    // The long work that holds the store and the open vault alone (`work::`), or none;
    // announced on every write.
    const std::shared_ptr<BackgroundWork>& travail() const { return travail_; }
    void setTravail(std::shared_ptr<BackgroundWork> value);

    // --- Services ---------------------------------------------------------------------------
    Preferences& preferences() const { return *services_.preferences; }
    const Clock& clock() const { return *services_.clock; }
    KdfParams kdfParams() const { return services_.kdfParams; }
    RandomSource& random() const { return *services_.random; }
    // None when printing does nothing.
    RecoverySheetPrinter* recoverySheetPrinter() const { return services_.recoverySheetPrinter.get(); }

    // --- Stages and reload ------------------------------------------------------------------
    // `firstRun` or `locked`, from the stored header alone (a read failure gives `locked`).
    // The cloud gate is not asked and nothing is stored.
    Stage stageFromHeader() const;
    // Reloads every list from the open vault; nothing while a long work holds the store (its end
    // reloads).
    void refresh();
    // The same, from the views (a new filter text): lists that another program made out of date
    // are read again by a worker, with the busy display, rather than on the main thread.
    void refreshOffTheMainThread();
    // What the list's sort and filter read of one entry.
    struct Derived {
        std::optional<std::string> titleKey;
        std::optional<std::string> searchText;  // holds decrypted texts: wiped as the entries are
    };
    // The counts of `entriesIn` for one list.
    struct FamilyCounts {
        std::unordered_map<Uuid, std::int64_t> byFamily;
        std::int64_t withoutFamily = 0;
        static FamilyCounts of(const std::vector<Entry>& entries);
    };
    // A listing made ready by the worker that read it: the entries with their index, what the
    // sort and filter read of each and the title order, so that the main thread only swaps them
    // in. What is not taken is wiped.
    struct Listing {
        std::vector<Entry> entries;
        std::unordered_map<Uuid, std::size_t> index;  // identifier -> position in `entries`
        std::vector<Derived> derived;                 // by position in `entries`
        std::vector<std::size_t> titleOrder;          // as `titleOrder()`
        FamilyCounts counts;
        // The vault's families, read by the worker that listed the entries; none: read them again.
        std::optional<std::vector<Family>> families;
        Listing() = default;
        Listing(Listing&&) noexcept = default;
        Listing& operator=(Listing&&) noexcept = default;
        ~Listing();
        // Any thread: it reads nothing of a session.
        static Listing prepare(std::vector<Entry> entries);
        // Overwrites the texts of one share of the entries and of what was derived from them,
        // `part` of `partsToWipe()`: threads that each take shares overwrite a long listing at once.
        std::size_t partsToWipe() const;
        void wipePart(std::size_t part);
    };
    // The same reload over a listing already made from the open vault, through `cache`, by a
    // worker that held the vault: the decoding, index and sort stay off the main thread, whose
    // share does not grow with the number of entries (a long old list and cache are freed by a
    // worker). The session takes the cache; `cache` is left with none or the one it had.
    void refreshWith(Listing listed, EntryCache& cache);
    // The listing a job's worker makes after its write, for the session to take at the job's end.
    struct Relisting {
        std::optional<Listing> listing;
        EntryCache cache;
        // On the worker: the vault listed again through `cache`, moving the unchanged entries out
        // of `previous`; none when that fails. The rewritten records are told against `before`,
        // the session's own cache (which stands while the job holds the session): only what
        // differs from what the session shows, another program's writes included.
        void make(const Vault& vault, std::vector<Entry>& previous, const EntryCache& before) noexcept;
        // On the main thread: the session takes the listing, or reads the vault again without one.
        void handTo(VaultSession& session);
    };
    // A change of more entries than this is relisted whole by a worker: this many records read and
    // decoded one by one on the main thread still fit in a frame.
    static constexpr std::size_t fewEntries = 64;
    // A replaced list of at least this many entries is overwritten and freed off the main thread.
    static constexpr std::size_t droppedOffThread = 10000;
    // The entries, or records of the entry cache, that one thread overwrites at a time when a long
    // list is overwritten by several.
    static constexpr std::size_t wipedPerPart = 4096;
    static std::size_t partsToWipe(std::size_t count) { return (count + wipedPerPart - 1) / wipedPerPart; }
    // Taken right before an operation writes: whether the lists were then the store's content.
    struct BeforeWriting {
        bool listingCurrent = false;
        // The store tells its changes (VaultStore::changeStamp): when it does not, no listing is
        // ever known to be its content, and each is read again where it is needed, as before.
        bool storeTells = false;
    };
    BeforeWriting beforeWriting() const;
    // The refresh after an operation that wrote, since `before`, the records of `changed` alone
    // (none when it wrote only families): only those entries are read again, and the list, its
    // index, what is derived from each entry and the title order change by them alone, to what
    // a whole relisting gives. When many entries changed, another program wrote meanwhile, or the
    // lists were already not the store's content before the write, the whole listing is made by a
    // worker (a job, `work::`) and swapped in: never read on the main thread (but for a store
    // that does not tell its changes, read again by `refresh`).
    // With `Fallback::afterTheNextWork`, that relisting job waits for the end of the job the caller
    // starts right after (which it would otherwise refuse as busy), or for the event loop when none
    // starts.
    enum class Fallback { worker, afterTheNextWork };
    void refreshAfter(BeforeWriting before, const std::vector<Uuid>& changed,
                      Fallback fallback = Fallback::worker);
    void reloadFamilies();
    // What the user asked while a relisting that the program started on its own ran (a save):
    // it runs once that relisting ends rather than being refused. False, with nothing kept, when
    // no such relisting runs.
    bool afterOwnRelisting(std::function<void()> action);
    // The end of every job: what waited for it runs.
    void runWhatWaitedForOwnRelisting();
    // A relisting put off by `Fallback::afterTheNextWork`, started once no job holds the store
    // (the end of every job asks), unless the lists are the store's content by then.
    void takeDueRelisting();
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
    // Told after the kept fingerprint key was stored or removed, so views read it again.
    void noteKeyCacheChanged() { Q_EMIT keyCacheChanged(); }

    // Overwrites the open draft's fields and texts in place (at lock, before it is dropped).
    void wipeDraft();

    // --- Steps shared by the operations ------------------------------------------------------
    // The one way in to the store for an operation that changes the open vault, or derives a key
    // to change it: clears the message (unless `keepMessage`) and gives the open vault; or says
    // that it is locked, or that a long work holds it (`work::`), and gives nothing.
    std::shared_ptr<Vault> openVaultOrSayLocked(bool keepMessage = false);
    // The same for a reader, silent: nothing while locked or while a long work holds the store
    // (readers then keep to the lists last loaded).
    std::shared_ptr<Vault> readableVault() const;
    // The one increment of `storeGeneration`, by whatever replaces the store's whole contents (a
    // creation, a restore, a reset): work that waited meanwhile sees it (SessionMoment).
    void noteStoreReplaced();
    // Runs `change` on the open vault at `at` (now by default). A locked vault or a failure
    // becomes the error message; true when the change ran to its end. The caller refreshes.
    bool changeTheVault(const std::function<void(Vault&, Date)>& change,
                        std::optional<Date> at = std::nullopt);

    // A fixed text with two masks: no value the session holds ever appears in it.
    std::string description() const;
    std::string debugDescription() const { return description(); }

Q_SIGNALS:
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
    void noteDuCodeRestaureChanged();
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
    void travailChanged();
    // The fingerprint preference or the kept key changed.
    void keyCacheChanged();

private:
    using Signal = void (VaultSession::*)();

    // Stores `value`; emits `changed` unless `same(old, new)`.
    template <class T, class Same>
    void write(T& stored, T value, Signal changed, Same same) {
        const bool unchanged = same(stored, value);
        stored = std::move(value);
        if (!unchanged) Q_EMIT(this->*changed)();
    }
    template <class T>
    void write(T& stored, T value, Signal changed) {
        write(stored, std::move(value), changed, [](const T& a, const T& b) { return a == b; });
    }
    // Stores `value` and emits, whatever it was.
    template <class T>
    void announce(T& stored, T value, Signal changed) {
        stored = std::move(value);
        Q_EMIT(this->*changed)();
    }

    // The pruning over entries already read; nothing means the read failed.
    void pruneRevealedValues(const std::vector<Entry>* entries);
    // Stores the reveals, the dropped ones overwritten first.
    void storeRevealedValues(std::unordered_set<RevealedValue> value);

    Stage stage_ = Stage::firstRun;
    bool isUnlocked_ = false;
    std::vector<Entry> fiches_;
    // The last listing's decoded records: a refresh decodes only what changed since.
    EntryCache entryCache_;
    std::unordered_map<Uuid, std::size_t> ficheIndex_;  // identifier -> position in `fiches_`
    // By position in `fiches_`: what the list's sort and filter read of each entry.
    mutable std::vector<Derived> derived_;
    mutable std::optional<std::vector<std::size_t>> titleOrder_;
    void wipeDerived();
    // `setFiches`, for a list read through the entry cache: the entries of `rewritten` were decoded
    // from changed records, so the list changed even where `sameEntries` holds; every other entry
    // is the one of the same identifier it replaces.
    void takeFiches(std::vector<Entry> value, const std::vector<Uuid>* rewritten);
    // Whether `value` is the list held, entry for entry (`sameEntries`, and none rewritten).
    bool sameListing(const std::vector<Entry>& value, const std::vector<Uuid>* rewritten) const;
    // Takes such a list in place, silently.
    void takeSameFiches(std::vector<Entry> value, const std::vector<Uuid>* rewritten);
    // Takes a list whose entries changed (not `sameEntries`) with all that goes with it.
    void takeListing(Listing listed, const std::vector<Uuid>& rewritten);
    // Takes a listing of the list held (`sameListing`) whole, silently.
    void takeSameListing(Listing listed);
    // A long listing or cache that left the session, overwritten and freed by workers
    // (`wipeAndFreeOnWorker`).
    static void dropOnWorker(std::shared_ptr<Listing> gone);
    static void dropOnWorker(std::shared_ptr<EntryCache> gone);
    FichesChange fichesChange_;
    // Made again from the list when first read after it changed whole, unless its listing
    // brought them.
    mutable std::optional<FamilyCounts> familyCounts_;
    // The index, derived values and title order follow one step of `fiches_` (Vault::relisted).
    void followStep(const ListingStep& step);
    // The whole listing made by a worker, then taken (refreshWith).
    void relistOnWorker();
    bool relistingDue_ = false;
    // The program's own relisting job while it runs (compared, never followed), and what waits
    // for its end.
    const BackgroundWork* ownRelisting_ = nullptr;
    std::vector<std::function<void()>> afterOwnRelisting_;
    // What every refresh reads again of the open vault itself.
    void readVaultState(const Vault& open);
    static std::vector<std::size_t> sortedByTitleKey(const std::vector<const std::string*>& keys);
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
    const HeldFolder dossierDeSecours_;
    const std::chrono::milliseconds delaiDeGarde_;
    std::shared_ptr<Vault> vault_;
    std::int64_t attachmentsGeneration_ = 0;
    const std::unique_ptr<attachments::FileCounts> attachmentCounts_;
    std::int64_t locks_ = 0;
    std::optional<Uuid> depotDeFichiersEnCours_;
    std::optional<std::string> codeDeSecoursAffiche_;
    bool codeDeSecoursIssuDeLaCreation_ = false;
    bool aUnCodeDeSecours_ = false;
    std::optional<std::string> noteDuCodeRestaure_;
    bool restaurationAConstater_ = false;
    std::shared_ptr<CancellableTask> tacheDeReprise_;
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
    std::shared_ptr<BackgroundWork> travail_;

    const Services services_;
};

std::ostream& operator<<(std::ostream& out, const VaultSession& session);
void PrintTo(const VaultSession& session, std::ostream* out);
std::ostream& operator<<(std::ostream& out, VaultSession::Stage stage);

}  // namespace tirelo
