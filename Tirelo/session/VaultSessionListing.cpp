#include <QPointer>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "Tirelo/session/BackgroundWork.h"
#include "Tirelo/session/OffThread.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionWork.h"
#include "TireloCore/text/Text.h"

// The whole listings, made by workers and taken by the session.
namespace tirelo {

VaultSession::Listing::~Listing() {
    for (Entry& entry : entries) wipeTexts(entry);
    for (Derived& d : derived) {
        if (d.searchText) wipe(*d.searchText);
    }
}

std::size_t VaultSession::Listing::partsToWipe() const {
    return VaultSession::partsToWipe(std::max(entries.size(), derived.size()));
}

void VaultSession::Listing::wipePart(std::size_t part) {
    const std::size_t from = part * wipedPerPart;
    for (std::size_t i = from; i < std::min(from + wipedPerPart, entries.size()); ++i) wipeTexts(entries[i]);
    for (std::size_t i = from; i < std::min(from + wipedPerPart, derived.size()); ++i) {
        if (derived[i].searchText) wipe(*derived[i].searchText);
    }
}

void VaultSession::dropOnWorker(std::shared_ptr<Listing> gone) {
    const std::size_t parts = gone->partsToWipe();
    wipeAndFreeOnWorker(std::move(gone), parts,
                        [](Listing& listing, std::size_t part) { listing.wipePart(part); });
}

void VaultSession::dropOnWorker(std::shared_ptr<EntryCache> gone) {
    const std::size_t parts = partsToWipe(gone->size());
    wipeAndFreeOnWorker(std::move(gone), parts,
                        [parts](EntryCache& cache, std::size_t part) { cache.wipeTrashed(part, parts); });
}

VaultSession::Listing VaultSession::Listing::prepare(std::vector<Entry> entries) {
    Listing made;
    made.entries = std::move(entries);
    const std::size_t count = made.entries.size();
    made.index.reserve(count);
    made.derived.resize(count);
    std::vector<const std::string*> keys(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Entry& entry = made.entries[i];
        made.index.emplace(entry.id(), i);
        Derived& derived = made.derived[i];
        derived.titleKey = text::localizedSortKey(entry.title());
        derived.searchText = entry.searchText();
        keys[i] = &*derived.titleKey;
    }
    made.titleOrder = sortedByTitleKey(keys);
    made.counts = FamilyCounts::of(made.entries);
    return made;
}

VaultSession::FamilyCounts VaultSession::FamilyCounts::of(const std::vector<Entry>& entries) {
    FamilyCounts counts;
    for (const Entry& fiche : entries) {
        if (fiche.familyID)
            ++counts.byFamily[*fiche.familyID];
        else
            ++counts.withoutFamily;
    }
    return counts;
}

void VaultSession::takeListing(Listing listed, const std::vector<Uuid>& rewritten) {
    // The list, its index and derived values go out together, and a long one is overwritten and
    // freed by a worker.
    auto dropped = std::make_shared<Listing>();
    dropped->entries = std::exchange(fiches_, std::move(listed.entries));
    dropped->index = std::exchange(ficheIndex_, std::move(listed.index));
    dropped->derived = std::exchange(derived_, std::move(listed.derived));
    titleOrder_ = std::move(listed.titleOrder);
    if (!fiches_.empty() && dropped->entries.size() >= droppedOffThread) dropOnWorker(std::move(dropped));
    dropped.reset();
    familyCounts_ = std::move(listed.counts);
    fichesChange_ = FichesChange{std::nullopt, rewritten};
    Q_EMIT fichesChanged();
}

void VaultSession::takeSameListing(Listing listed) {
    // The same entries at the same places, none rewritten: the index stands, and the listing's
    // derived values and title order are those kept, made for every entry. The list is taken whole
    // rather than entry by entry, and a long one that goes is overwritten and freed by a worker.
    // Silent, as the change test allows.
    auto dropped = std::make_shared<Listing>(std::move(listed));
    fiches_.swap(dropped->entries);
    derived_.swap(dropped->derived);
    titleOrder_ = std::move(dropped->titleOrder);
    familyCounts_ = std::move(dropped->counts);
    if (dropped->entries.size() >= droppedOffThread) dropOnWorker(std::move(dropped));
    dropped.reset();
}

void VaultSession::refreshWith(Listing listed, EntryCache& cache) {
    const std::shared_ptr<Vault> open = vault_;
    if (!open) return refresh();
    readVaultState(*open);
    std::optional<std::vector<Family>> families = std::move(listed.families);
    entryCache_.swap(cache);
    // Every record read before goes now, not with the job that brought the listing, which may
    // outlive a lock: a long cache is overwritten and freed by a worker.
    if (cache.size() >= droppedOffThread) {
        auto old = std::make_shared<EntryCache>();
        old->swap(cache);
        dropOnWorker(std::move(old));
    } else {
        cache.clear();
    }
    // The records the listing found new or changed, against the cache it was made through.
    const std::vector<Uuid>& rewritten = entryCache_.rewritten();
    if (sameListing(listed.entries, &rewritten)) {
        takeSameListing(std::move(listed));
    } else {
        takeListing(std::move(listed), rewritten);
    }
    pruneRevealedValues(&fiches_);
    if (families)
        setFamilies(std::move(*families));
    else
        reloadFamilies();
}

void VaultSession::Relisting::make(const Vault& vault, std::vector<Entry>& previous,
                                   const EntryCache& before) noexcept {
    try {
        listing = Listing::prepare(vault.entries(cache, previous));
        cache.rewrittenSince(before);
        listing->families = vault.families();
    } catch (...) {
        listing.reset();
        cache.clear();
    }
}

void VaultSession::Relisting::handTo(VaultSession& session) {
    if (!listing) return session.refresh();
    Listing taken = std::move(*listing);
    listing.reset();
    session.refreshWith(std::move(taken), cache);
}

void VaultSession::refreshOffTheMainThread() {
    if (travail_) return;
    const std::shared_ptr<Vault> open = vault_;
    if (open && open->isUnlocked()) {
        const BeforeWriting state = beforeWriting();
        if (!state.listingCurrent && state.storeTells) return relistOnWorker();
    }
    refresh();
}

void VaultSession::relistOnWorker() {
    const std::shared_ptr<Vault> open = vault_;
    auto relisting = std::make_shared<Relisting>();
    QPointer<VaultSession> weak(this);
    const bool started = work::start(
        *this, BackgroundWork::Kind::relisting, false,
        [open, relisting, before = &entryCache_](WorkProgress&) {
            std::vector<Entry> none;
            relisting->make(*open, none, *before);
        },
        [weak, relisting](std::exception_ptr failure) {
            if (!weak) return;
            if (failure) return weak->refresh();
            relisting->handTo(*weak);
        });
    if (!started) return refresh();
    ownRelisting_ = travail_.get();
}

bool VaultSession::afterOwnRelisting(std::function<void()> action) {
    if (!travail_ || travail_.get() != ownRelisting_) return false;
    afterOwnRelisting_.push_back(std::move(action));
    return true;
}

void VaultSession::runWhatWaitedForOwnRelisting() {
    ownRelisting_ = nullptr;
    for (std::function<void()>& action : std::exchange(afterOwnRelisting_, {})) action();
}

void VaultSession::takeDueRelisting() {
    if (!relistingDue_ || travail_) return;
    relistingDue_ = false;
    if (!vault_ || !vault_->isUnlocked()) return;
    if (!beforeWriting().listingCurrent) relistOnWorker();
}

}  // namespace tirelo
