#include "Tirelo/session/VaultSession.h"

#include <QPointer>
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "Tirelo/session/BackgroundWork.h"
#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/ImportDeTableau.h"
#include "Tirelo/session/OffThread.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionAttachments.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionRecovery.h"
#include "TireloCore/backup/SafetyCopy.h"
#include "TireloCore/crypto/TireloError.h"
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
                           std::shared_ptr<CloudImportGate> cloud, HeldFolder dossierDeSecours,
                           std::chrono::milliseconds delaiDeGarde, Services services, QObject* parent)
    : QObject(parent),
      store_(std::move(store)),
      keychain_(std::move(keychain)),
      cloud_(std::move(cloud)),
      dossierDeSecours_(std::move(dossierDeSecours)),
      delaiDeGarde_(delaiDeGarde),
      attachmentCounts_(std::make_unique<attachments::FileCounts>()),
      services_(std::move(services)) {
    if (!store_ || !keychain_ || !services_.preferences || !services_.clock || !services_.random) {
        throw std::invalid_argument(
            "VaultSession needs a store, a key cache, preferences, a clock and a random source");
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
    // The fingerprint's availability comes later than the first screen; the screens ask again.
    keychain_->setOnChange([self = QPointer<VaultSession>(this)] {
        if (self) Q_EMIT self->keyCacheChanged();
    });
    // The fingerprint switched off while the keyring did not answer may have left its key there.
    if (!biometryAllowed()) access::eraseKeptKey(*this, false);
}

VaultSession::~VaultSession() {
    // A work still running stops before the state it reports to goes (the program waits for its
    // end before it quits, so only a test meets one here), the keyring's calls it waits on called
    // off.
    if (BackgroundWork* running = std::exchange(travail_, nullptr).get()) {
        keychain_->cancel();
        delete running;
    }
    // The decrypted texts still held go the way they would at lock.
    for (Entry& entry : fiches_) wipeTexts(entry);
    wipeDerived();
    finishHandedWipes();
    storeRevealedValues({});
    if (codeDeSecoursAffiche_) wipe(*codeDeSecoursAffiche_);
}

std::filesystem::path VaultSession::defaultSafetyCopyFolder() { return SafetyCopy::dataFolder(); }

// --- Setters, each with its change test ------------------------------------------------------

void VaultSession::setStage(Stage value) { write(stage_, value, &VaultSession::stageChanged); }
void VaultSession::setIsUnlocked(bool value) { write(isUnlocked_, value, &VaultSession::isUnlockedChanged); }
void VaultSession::setFiches(std::vector<Entry> value) { takeFiches(std::move(value), nullptr); }

// What was derived from an entry stands while its fields are the same, byte for byte: read
// through the cache, while its record is (the entry it replaces was moved out of the list).
static bool sameFieldsAs(const Entry& a, const Entry& b, const std::vector<Uuid>* rewritten) {
    if (rewritten) return !std::binary_search(rewritten->begin(), rewritten->end(), b.id());
    return a.isDamaged == b.isDamaged && a.fields == b.fields;
}

bool VaultSession::sameListing(const std::vector<Entry>& value, const std::vector<Uuid>* rewritten) const {
    if (!sameEntries(fiches_, value)) return false;
    // Rewritten in place by another program, its dates kept: the list changed all the same.
    return !rewritten || std::none_of(rewritten->begin(), rewritten->end(),
                                      [&](const Uuid& id) { return ficheIndex_.contains(id); });
}

void VaultSession::takeSameFiches(std::vector<Entry> value, const std::vector<Uuid>* rewritten) {
    // An unchanged list read on the main thread keeps its storage, so what a view read from it
    // stays valid; the values are still taken, silently, as the change test allows.
    // What is dropped is overwritten first.
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (i < derived_.size() && !sameFieldsAs(fiches_[i], value[i], rewritten)) {
            if (derived_[i].searchText) wipe(*derived_[i].searchText);
            derived_[i] = Derived();
            titleOrder_.reset();
        }
        wipeTexts(fiches_[i]);
        fiches_[i] = std::move(value[i]);
    }
    // Silent, but the families may have changed with the fields.
    familyCounts_.reset();
}

void VaultSession::takeFiches(std::vector<Entry> value, const std::vector<Uuid>* rewritten) {
    if (sameListing(value, rewritten)) return takeSameFiches(std::move(value), rewritten);
    std::vector<Derived> kept(value.size());
    // Lists read one after the other mostly keep their order: each entry is looked for first
    // just after where the previous one stood.
    std::size_t next = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        std::size_t at = next;
        if (at >= fiches_.size() || fiches_[at].id() != value[i].id()) {
            const auto before = ficheIndex_.find(value[i].id());
            if (before == ficheIndex_.end()) continue;
            at = before->second;
        }
        next = at + 1;
        if (at < derived_.size() && sameFieldsAs(fiches_[at], value[i], rewritten))
            kept[i] = std::move(derived_[at]);
    }
    // What goes is overwritten as its listing goes; a lock, which empties the list, has it
    // overwritten here, before it returns, by as many threads as there are. A long list is
    // otherwise overwritten by a worker (the lock waits for it), and freed by one.
    auto dropped = std::make_shared<Listing>();
    dropped->derived = std::exchange(derived_, std::move(kept));
    if (titleOrder_) dropped->titleOrder = std::move(*titleOrder_);
    titleOrder_.reset();
    dropped->entries = std::exchange(fiches_, std::move(value));
    const bool emptied = fiches_.empty();
    if (emptied) runInParts(dropped->partsToWipe(), [&](std::size_t part) { dropped->wipePart(part); });
    // The positions are updated in place while no entry left the list (one added or changed):
    // no node freed and made again for each entry.
    const std::size_t before = ficheIndex_.size();
    std::size_t stayed = 0;
    for (std::size_t i = 0; i < fiches_.size(); ++i) {
        const auto [it, added] = ficheIndex_.try_emplace(fiches_[i].id(), i);
        if (!added) {
            it->second = i;
            ++stayed;
        }
    }
    if (stayed != before) {
        dropped->index.swap(ficheIndex_);
        ficheIndex_.reserve(fiches_.size());
        for (std::size_t i = 0; i < fiches_.size(); ++i) ficheIndex_.emplace(fiches_[i].id(), i);
    }
    if (dropped->entries.size() < droppedOffThread)
        dropped.reset();
    else if (emptied)
        freeOnWorker(std::move(dropped));
    else
        dropOnWorker(std::move(dropped));
    familyCounts_.reset();
    fichesChange_ = FichesChange{std::nullopt, rewritten ? *rewritten : std::vector<Uuid>()};
    Q_EMIT fichesChanged();
}

std::int64_t VaultSession::entriesIn(const ChoixDeFamille& choix) const {
    if (!familyCounts_) familyCounts_ = FamilyCounts::of(fiches_);
    switch (choix.kind()) {
        case ChoixDeFamille::Kind::toutes: return static_cast<std::int64_t>(fiches_.size());
        case ChoixDeFamille::Kind::sansFamille: return familyCounts_->withoutFamily;
        case ChoixDeFamille::Kind::famille: break;
    }
    const auto found = familyCounts_->byFamily.find(*choix.familyID());
    return found == familyCounts_->byFamily.end() ? 0 : found->second;
}

const Entry* VaultSession::fiche(const Uuid& id) const {
    const auto found = ficheIndex_.find(id);
    return found == ficheIndex_.end() ? nullptr : &fiches_[found->second];
}

const std::string& VaultSession::titleSortKey(std::size_t position) const {
    if (derived_.size() != fiches_.size()) derived_.resize(fiches_.size());
    std::optional<std::string>& key = derived_[position].titleKey;
    if (!key) key = text::localizedSortKey(fiches_[position].title());
    return *key;
}

const std::string& VaultSession::searchText(std::size_t position) const {
    if (derived_.size() != fiches_.size()) derived_.resize(fiches_.size());
    std::optional<std::string>& text = derived_[position].searchText;
    if (!text) text = fiches_[position].searchText();
    return *text;
}

void VaultSession::wipeDerived() {
    for (Derived& d : derived_) {
        if (d.searchText) wipe(*d.searchText);
    }
    derived_.clear();
    titleOrder_.reset();
}

std::vector<std::size_t> VaultSession::sortedByTitleKey(const std::vector<const std::string*>& keys) {
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return *keys[a] < *keys[b]; });
    return order;
}

const std::vector<std::size_t>& VaultSession::titleOrder() const {
    if (titleOrder_ && titleOrder_->size() == fiches_.size()) return *titleOrder_;
    std::vector<const std::string*> keys(fiches_.size());
    for (std::size_t i = 0; i < fiches_.size(); ++i) keys[i] = &titleSortKey(i);
    titleOrder_ = sortedByTitleKey(keys);
    return *titleOrder_;
}

void VaultSession::setQuery(std::string value) {
    write(query_, std::move(value), &VaultSession::queryChanged,
          [](const std::string& a, const std::string& b) { return text::canonicallyEqual(a, b); });
}

void VaultSession::setTriDescendant(bool value) {
    write(triDescendant_, value, &VaultSession::triDescendantChanged);
}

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

void VaultSession::setHasResetVault(bool value) {
    write(hasResetVault_, value, &VaultSession::hasResetVaultChanged);
}

void VaultSession::setVault(std::shared_ptr<Vault> value) {
    // What was decoded with another vault's key is not reused, and is wiped here; a long cache
    // is then freed by a worker.
    if (value != vault_) {
        if (entryCache_.size() >= droppedOffThread) {
            const std::size_t parts = partsToWipe(entryCache_.size());
            runInParts(parts, [&](std::size_t part) { entryCache_.wipeTrashed(part, parts); });
            auto old = std::make_shared<EntryCache>();
            old->swap(entryCache_);
            freeOnWorker(std::move(old));
        } else {
            entryCache_.clear();
        }
    }
    // The attachment counts go with the vault: none is kept once it is locked.
    attachmentCounts_->clear();
    announce(vault_, std::move(value), &VaultSession::vaultChanged);
}

void VaultSession::setAttachmentsGeneration(std::int64_t value) {
    write(attachmentsGeneration_, value, &VaultSession::attachmentsGenerationChanged);
}

void VaultSession::setCodeDeSecoursAffiche(std::optional<std::string> value) {
    const bool unchanged = sameText(codeDeSecoursAffiche_, value);
    if (codeDeSecoursAffiche_) wipe(*codeDeSecoursAffiche_);
    codeDeSecoursAffiche_ = std::move(value);
    if (!unchanged) Q_EMIT codeDeSecoursAfficheChanged();
}

void VaultSession::setCodeDeSecoursIssuDeLaCreation(bool value) {
    write(codeDeSecoursIssuDeLaCreation_, value, &VaultSession::codeDeSecoursIssuDeLaCreationChanged);
}

void VaultSession::setAUnCodeDeSecours(bool value) {
    write(aUnCodeDeSecours_, value, &VaultSession::aUnCodeDeSecoursChanged);
}

void VaultSession::setNoteDuCodeRestaure(std::optional<std::string> value) {
    write(noteDuCodeRestaure_, std::move(value), &VaultSession::noteDuCodeRestaureChanged, sameText);
}

void VaultSession::setTacheDeReprise(std::shared_ptr<CancellableTask> value) {
    write(tacheDeReprise_, std::move(value), &VaultSession::tacheDeRepriseChanged);
}

void VaultSession::setRevealedValues(std::unordered_set<RevealedValue> value) {
    const bool unchanged = revealedValues_ == value;
    storeRevealedValues(std::move(value));
    if (!unchanged) Q_EMIT revealedValuesChanged();
}

void VaultSession::storeRevealedValues(std::unordered_set<RevealedValue> value) {
    // The set is emptied right after: its hashing no longer matters.
    for (const RevealedValue& dropped : revealedValues_) wipe(const_cast<std::string&>(dropped.value));
    revealedValues_ = std::move(value);
}

void VaultSession::wipeDraft() {
    if (brouillon_) brouillon_->wipeSecrets();
}

void VaultSession::setSecretsDeplies(std::unordered_set<Uuid> value) {
    write(secretsDeplies_, std::move(value), &VaultSession::secretsDepliesChanged);
}

void VaultSession::setIsAnalyseOpen(bool value) {
    write(isAnalyseOpen_, value, &VaultSession::isAnalyseOpenChanged);
}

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
    // The file's texts go with the assistant let go, whoever still holds it (its window, a job).
    if (importDeTableau_ && importDeTableau_ != value) importDeTableau_->effacer();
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

void VaultSession::setTravail(std::shared_ptr<BackgroundWork> value) {
    announce(travail_, std::move(value), &VaultSession::travailChanged);
}

bool VaultSession::sameEntries(const std::vector<Entry>& a, const std::vector<Entry>& b) {
    // Identifier and update date only, for a list given whole; a list read through the entry cache
    // is also changed by any record the cache found rewritten (another program may keep the dates).
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id() != b[i].id() || a[i].updatedAt != b[i].updatedAt) return false;
    }
    return true;
}

bool VaultSession::sameFamilies(const std::vector<Family>& a, const std::vector<Family>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || !text::canonicallyEqual(a[i].name, b[i].name) ||
            a[i].isDamaged != b[i].isDamaged) {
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

void VaultSession::readVaultState(const Vault& open) {
    setIsUnlocked(open.isUnlocked());
    setAUnCodeDeSecours(open.hasRecoveryCode());
    if (restaurationAConstater_ && open.isUnlocked()) {
        restaurationAConstater_ = false;
        if (open.hasRecoveryCode())
            setNoteDuCodeRestaure(recovery::noteDuCodeRestaure(open.header().recoveryCodeCreatedAt));
    }
}

void VaultSession::refresh() {
    // The worker holds the store: the lists stand until its end, which reloads them.
    if (travail_) return;
    const std::shared_ptr<Vault> open = vault_;
    if (!open) {
        setFiches({});
        setAUnCodeDeSecours(false);
        return;
    }
    readVaultState(*open);
    std::optional<std::vector<Entry>> loaded;
    bool unchanged = false;
    try {
        // Nothing written since the last listing: the list stands as it is.
        unchanged = open->listingUnchanged(entryCache_, fiches_);
        // Otherwise the unchanged entries move out of the list into the new one, undecoded.
        if (!unchanged) loaded = open->entries(entryCache_, fiches_);
    } catch (...) {
        setFiches({});
        setErrorMessage(messages::message(std::current_exception()));
    }
    if (unchanged) {
        pruneRevealedValues(&fiches_);
    } else if (loaded) {
        takeFiches(std::move(*loaded), &entryCache_.rewritten());
        // The list just read is what the pruning would read again.
        pruneRevealedValues(&fiches_);
    } else {
        elaguerLesRevelations();
    }
    reloadFamilies();
}

VaultSession::BeforeWriting VaultSession::beforeWriting() const {
    if (!vault_ || travail_) return {};
    try {
        const bool tells = store_->changeStamp().has_value();
        return {vault_->listingUnchanged(entryCache_, fiches_), tells};
    } catch (...) {
        return {};
    }
}

void VaultSession::refreshAfter(BeforeWriting before, const std::vector<Uuid>& changed, Fallback fallback) {
    if (travail_) return;
    const std::shared_ptr<Vault> open = vault_;
    if (!open || !open->isUnlocked()) return refresh();
    readVaultState(*open);
    bool relisted = false;
    std::vector<ListingStep> steps;
    // The families the written entries were in, for the counts to follow them.
    std::vector<std::pair<Uuid, std::optional<Uuid>>> familiesBefore;
    if (before.listingCurrent && changed.size() <= fewEntries) {
        if (familyCounts_) {
            for (const Uuid& id : changed)
                if (const Entry* listed = fiche(id)) familiesBefore.emplace_back(id, listed->familyID);
        }
        try {
            relisted = open->relisted(entryCache_, fiches_, changed, [&](const ListingStep& step) {
                followStep(step);
                steps.push_back(step);
            });
        } catch (...) {
            relisted = false;
        }
    }
    if (!steps.empty()) {
        if (familyCounts_) {
            const auto count = [&](const std::optional<Uuid>& family, std::int64_t by) {
                if (family)
                    familyCounts_->byFamily[*family] += by;
                else
                    familyCounts_->withoutFamily += by;
            };
            std::unordered_set<Uuid> counted;
            for (const ListingStep& step : steps) {
                if (!counted.insert(step.id).second) continue;
                for (const auto& [id, family] : familiesBefore)
                    if (id == step.id) count(family, -1);
                if (const Entry* listed = fiche(step.id)) count(listed->familyID, +1);
            }
        }
        std::vector<Uuid> written;
        for (const ListingStep& step : steps) written.push_back(step.id);
        std::sort(written.begin(), written.end());
        written.erase(std::unique(written.begin(), written.end()), written.end());
        fichesChange_ = FichesChange{std::move(steps), std::move(written)};
        Q_EMIT fichesChanged();
    }
    if (!relisted) {
        if (!before.listingCurrent && !before.storeTells) return refresh();
        if (fallback == Fallback::worker) return relistOnWorker();
        relistingDue_ = true;
        // Run from the event loop, by when the caller's job has started (its end asks again).
        QMetaObject::invokeMethod(
            this, [this] { takeDueRelisting(); }, Qt::QueuedConnection);
        return;
    }
    pruneRevealedValues(&fiches_);
    reloadFamilies();
}

void VaultSession::followStep(const ListingStep& step) {
    const std::size_t size = fiches_.size();
    const std::size_t before = size + (step.from ? 1 : 0) - (step.to ? 1 : 0);
    if (derived_.size() != before) {
        wipeDerived();
        derived_.resize(before);
    }
    if (step.from) {
        Derived& gone = derived_[*step.from];
        if (gone.searchText) wipe(*gone.searchText);
        gone = Derived();
    }
    // The derived values move as the entries did; the entry's own are made again when read.
    applyListingStep(derived_, step, Derived());
    // The positions of the entries that moved, the entry's own included.
    std::size_t first = size;
    std::size_t end = size;
    if (step.from && step.to) {
        first = std::min(*step.from, *step.to);
        end = std::max(*step.from, *step.to) + 1;
    } else if (step.from) {
        ficheIndex_.erase(step.id);
        first = *step.from;
    } else if (step.to) {
        first = *step.to;
    }
    for (std::size_t i = first; i < end; ++i) ficheIndex_[fiches_[i].id()] = i;
    // The title order keeps the others in their order: positions shift, the entry takes its
    // place by its new key (equal keys in list order, as the sort gives them).
    if (!titleOrder_ || titleOrder_->size() != before) {
        titleOrder_.reset();
        return;
    }
    std::vector<std::size_t>& order = *titleOrder_;
    // Changed in place (the usual save): no other position moves.
    const bool inPlace = step.from && step.to && *step.from == *step.to;
    if (step.from) {
        const std::size_t from = *step.from;
        const auto gone = std::find(order.begin(), order.end(), from);
        if (gone == order.end()) {
            titleOrder_.reset();
            return;
        }
        order.erase(gone);
        if (!inPlace)
            for (std::size_t& position : order)
                if (position > from) --position;
    }
    if (step.to) {
        const std::size_t to = *step.to;
        if (!inPlace)
            for (std::size_t& position : order)
                if (position >= to) ++position;
        const auto place =
            std::lower_bound(order.begin(), order.end(), to, [&](std::size_t a, std::size_t b) {
                const std::string& keyA = titleSortKey(a);
                const std::string& keyB = titleSortKey(b);
                return keyA < keyB || (keyA == keyB && a < b);
            });
        order.insert(place, to);
    }
}

void VaultSession::reloadFamilies() {
    if (travail_) return;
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

// --- Fingerprint preference ------------------------------------------------------------------

bool VaultSession::biometryPreference(const Preferences& preferences) {
    return preferences.boolean(biometryKey).value_or(true);
}

void VaultSession::setBiometryAllowed(bool value) {
    preferences().setBoolean(biometryKey, value);
    Q_EMIT keyCacheChanged();
    // The keyring answers later, or not at all: a key it keeps is told, and erased again at the
    // next start or unlock.
    if (!value) return access::eraseKeptKey(*this, true);
    // Switched on again, nothing erases that key any more: the promise no longer holds.
    if (errorMessage_ == messages::disabledKeyNotErased) setErrorMessage(std::nullopt);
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

std::ostream& operator<<(std::ostream& out, const VaultSession& session) {
    return out << session.description();
}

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

std::shared_ptr<Vault> VaultSession::openVaultOrSayLocked(bool keepMessage) {
    if (!keepMessage) setErrorMessage(std::nullopt);
    if (!vault_) {
        setErrorMessage(messages::message(TireloError::vaultLocked));
        return nullptr;
    }
    // The worker holds the vault alone until its work ends.
    if (travail_) {
        setErrorMessage(std::string(messages::travailEnCours));
        return nullptr;
    }
    return vault_;
}

std::shared_ptr<Vault> VaultSession::readableVault() const {
    // The job first: its worker may lock the vault meanwhile, so the vault is not even looked at.
    if (travail_ || !vault_ || !vault_->isUnlocked()) return nullptr;
    return vault_;
}

void VaultSession::noteStoreReplaced() { setStoreGeneration(storeGeneration_ + 1); }

bool VaultSession::changeTheVault(const std::function<void(Vault&, Date)>& change, std::optional<Date> at) {
    const std::shared_ptr<Vault> open = openVaultOrSayLocked();
    if (!open) return false;
    try {
        change(*open, at.value_or(clock().now()));
    } catch (...) {
        setErrorMessage(messages::message(std::current_exception()));
        return false;
    }
    return true;
}

}  // namespace tirelo
