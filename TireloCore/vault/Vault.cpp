/*
 * Opens, creates and re-keys a vault around one random data key, which stays the same when the
 * password changes. The store keeps that key sealed in an envelope under the password, and the
 * unlocked vault holds it in memory for sealing and opening content. Password operations run in
 * two steps: a derivation that touches no vault state, then an applying step that compares the
 * envelope it started from with the current header.
 */
#include "TireloCore/vault/Vault.h"

#include <stdexcept>
#include <utility>

#include "TireloCore/crypto/Envelope.h"
#include "TireloCore/crypto/TireloError.h"

namespace tirelo {
namespace {

std::shared_ptr<VaultStore> requireStore(std::shared_ptr<VaultStore> store) {
    if (!store) throw std::invalid_argument("a vault needs a store");
    return store;
}

// Runs inside the constructor's initialiser list, so a missing header or an unknown version throws
// before any Vault exists.
VaultHeader loadCheckedHeader(VaultStore& store) {
    auto header = store.loadHeader();
    if (!header) throw TireloError::corruptedData;
    if (header->version != Vault::legacyVersion && header->version != VaultHeader::currentVersion) {
        throw TireloError::unsupportedVaultVersion(header->version);
    }
    return std::move(*header);
}

}  // namespace

// Members initialise in declaration order: store_ precedes header_ in the class, so the header is
// read through a pointer already checked.
Vault::Vault(std::shared_ptr<VaultStore> store, KdfParams kdfParams, RandomSource& random)
    : store_(requireStore(std::move(store))),
      header_(loadCheckedHeader(*store_)),
      kdfParams_(kdfParams),
      random_(&random) {}

Vault::Vault(std::shared_ptr<VaultStore> store, VaultHeader header, std::optional<SymmetricKey> dataKey,
             KdfParams kdfParams, RandomSource& random)
    : store_(std::move(store)),
      header_(std::move(header)),
      dataKey_(std::move(dataKey)),
      kdfParams_(kdfParams),
      random_(&random) {}

Vault Vault::create(std::shared_ptr<VaultStore> store, std::string_view password, KdfParams kdfParams,
                    RandomSource& random) {
    // Checked here as well, so that a null store fails before the slow key derivation.
    requireStore(store);
    return create(std::move(store), deriveNewVault(password, kdfParams, random), kdfParams, random);
}

Vault::OpenedEnvelope Vault::deriveNewVault(std::string_view password, KdfParams kdfParams,
                                            RandomSource& random) {
    auto dataKey = SymmetricKey::random(random);
    if (!dataKey) throw CipherError("no random bytes for a data key");
    VaultEnvelope envelope = Envelope::seal(*dataKey, password, kdfParams, random);
    return {std::move(envelope), std::move(*dataKey)};
}

Vault Vault::create(std::shared_ptr<VaultStore> store, const OpenedEnvelope& made, KdfParams kdfParams,
                    RandomSource& random) {
    requireStore(store);
    VaultHeader header{VaultHeader::currentVersion, made.envelope, std::nullopt, std::nullopt};
    // Saved before the vault is built, so a failed save yields no vault.
    store->saveHeader(header);
    return Vault(std::move(store), std::move(header), made.key, kdfParams, random);
}

Vault::Vault(Vault&& other) noexcept
    : store_(std::move(other.store_)),
      header_(std::move(other.header_)),
      dataKey_(std::move(other.dataKey_)),
      kdfParams_(other.kdfParams_),
      random_(other.random_) {
    // A moved-from optional still holds a value; without the reset, the old vault would report
    // itself unlocked.
    other.dataKey_.reset();
}

Vault& Vault::operator=(Vault&& other) noexcept {
    // Without this test, assigning a vault to itself would reach the reset below and lock it.
    if (this != &other) {
        store_ = std::move(other.store_);
        header_ = std::move(other.header_);
        dataKey_ = std::move(other.dataKey_);
        other.dataKey_.reset();
        kdfParams_ = other.kdfParams_;
        random_ = other.random_;
    }
    return *this;
}

Vault::OpenedEnvelope Vault::deriveOpening(const VaultEnvelope& envelope, std::string_view password) {
    return {envelope, Envelope::open(envelope, password)};
}

// A moved-from vault has no store: it stays locked, so every other operation refuses it too.
void Vault::unlock(std::string_view password) {
    if (!store_) throw TireloError::vaultLocked;
    unlock(deriveOpening(header_.envelope, password));
}

void Vault::unlock(const OpenedEnvelope& opened) {
    if (!store_) throw TireloError::vaultLocked;
    if (!opens(opened)) throw TireloError::wrongPassword;
    dataKey_ = opened.key;
}

void Vault::unlock(const SymmetricKey& key) {
    if (!store_) throw TireloError::vaultLocked;
    auto lines = store_->loadLines();
    // With no line there is no witness to test the key against, so it is refused unproven.
    if (lines.empty()) throw TireloError::vaultLocked;
    for (const auto& line : lines) {
        try {
            // Any string will do: the witness proves the key, not the record.
            ContentCipher::openString(line.witnessCiphertext, key);
        } catch (const TireloError&) {
            // One unreadable witness does not condemn the key: if the first of three lines is
            // damaged and the second opens, the key is accepted there and the third is never
            // tried.
            continue;
        }
        dataKey_ = key;
        return;
    }
    throw TireloError::corruptedData;
}

bool Vault::verify(std::string_view password) const {
    try {
        deriveOpening(header_.envelope, password);
        return true;
    } catch (const TireloError& error) {
        // Only a wrong password counts as an answer; other errors, such as a failed derivation,
        // reach the caller.
        if (error == TireloError::wrongPassword) return false;
        throw;
    }
}

void Vault::changePassword(std::string_view current, std::string_view newPassword) {
    changePassword(deriveReseal(deriveOpening(header_.envelope, current), newPassword, kdfParams_, *random_));
}

Vault::Resealed Vault::deriveReseal(const OpenedEnvelope& opened, std::string_view newPassword,
                                    KdfParams kdfParams, RandomSource& random) {
    // The same data key is sealed again, so records need no rewriting.
    return {opened.envelope, Envelope::seal(opened.key, newPassword, kdfParams, random)};
}

void Vault::changePassword(const Resealed& resealed) {
    // Of two reseals derived from envelope A, the first applied installs B; the second still names
    // A and is refused, so it cannot undo the first.
    if (!store_ || resealed.from != header_.envelope) throw TireloError::wrongPassword;
    // The version is carried over, so a format-6 vault still needs migration afterwards.
    VaultHeader newHeader{header_.version, resealed.to, header_.recoveryEnvelope,
                          header_.recoveryCodeCreatedAt};
    saveHeader(std::move(newHeader));
}

Bytes Vault::seal(const json::Json& value) const {
    return ContentCipher::seal(value, requireKey(), *random_);
}

std::string Vault::openString(std::span<const std::uint8_t> box) const {
    return ContentCipher::openString(box, requireKey());
}

// The reference points into dataKey_, so it must not be kept past lock() or a move of the vault.
const SymmetricKey& Vault::requireKey() const {
    if (!dataKey_) throw TireloError::vaultLocked;
    return *dataKey_;
}

void Vault::saveHeader(VaultHeader newHeader) {
    store_->saveHeader(newHeader);
    header_ = std::move(newHeader);
}

}  // namespace tirelo
