/*
 * Gives the vault's data key a second way in: a generated code besides the password. The header
 * holds one envelope for each, both sealing the same key, so replacing either rewrites only the
 * header. The derive functions do the sealing and opening from their arguments alone; the members
 * taking their results check them against the current header, then save a changed copy of it.
 */
#include "TireloCore/base/Bytes.h"
#include "TireloCore/crypto/Envelope.h"
#include "TireloCore/crypto/RecoveryCode.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/vault/Vault.h"

namespace tirelo {
namespace {

// The normalised form of a code, held where it is wiped on every path.
std::optional<SecureBytes> recoverySecret(std::string_view code) {
    std::optional<std::string> normalised = RecoveryCode::normalize(code);
    if (!normalised) return std::nullopt;
    SecureBytes secret(*normalised);
    wipe(*normalised);
    return secret;
}

}  // namespace

bool Vault::hasRecoveryCode() const { return header().recoveryEnvelope.has_value(); }

std::string Vault::enableRecoveryCode(std::string_view password, std::optional<Date> createdAt) {
    return enableRecoveryCode(
        deriveRecoveryCode(deriveOpening(header().envelope, password), kdfParams(), random()), createdAt);
}

Vault::NewRecoveryCode Vault::deriveRecoveryCode(const OpenedEnvelope& opened, KdfParams kdfParams,
                                                 RandomSource& random) {
    std::string drawn = RecoveryCode::generate(random);
    SecureBytes code(drawn);
    wipe(drawn);
    // Sealed under the normalised form, as deriveRecoveryOpening opens it, so a typed code need
    // only normalise to the same text.
    const std::optional<SecureBytes> secret = recoverySecret(code.view());
    if (!secret) throw TireloError::corruptedData;  // a drawn code always normalises
    VaultEnvelope envelope = Envelope::seal(opened.key, secret->view(), kdfParams, random);
    return {opened.envelope, std::move(code), std::move(envelope)};
}

std::string Vault::enableRecoveryCode(const NewRecoveryCode& made, std::optional<Date> createdAt) {
    // A password envelope replaced since the derivation makes the result stale: nothing is saved.
    if (made.from != header().envelope) throw TireloError::wrongPassword;
    VaultHeader next = header();
    // Overwrites any earlier recovery envelope, so the previous code no longer opens the current
    // header.
    next.recoveryEnvelope = made.envelope;
    next.recoveryCodeCreatedAt = createdAt;
    // Saved before the code is handed out: if saving throws, the caller gets no code.
    saveHeader(std::move(next));
    return std::string(made.code.view());
}

void Vault::disableRecoveryCode(std::string_view password) {
    disableRecoveryCode(deriveOpening(header().envelope, password));  // only the check: the key is dropped
}

void Vault::disableRecoveryCode(const OpenedEnvelope& opened) {
    // Checked first, so a wrong password throws even when there is no code to remove.
    if (!opens(opened)) throw TireloError::wrongPassword;
    if (!hasRecoveryCode()) return;
    VaultHeader next = header();
    next.recoveryEnvelope.reset();
    next.recoveryCodeCreatedAt.reset();
    saveHeader(std::move(next));
}

void Vault::unlockWithRecoveryCode(std::string_view code, std::string_view newPassword) {
    unlockWithRecoveryCode(deriveRecoveryOpening(header(), code, newPassword, kdfParams(), random()));
}

Vault::RecoveryOpening Vault::deriveRecoveryOpening(const VaultHeader& header, std::string_view code,
                                                    std::string_view newPassword, KdfParams kdfParams,
                                                    RandomSource& random) {
    if (!header.recoveryEnvelope) throw TireloError::noRecoveryCode;
    const std::optional<SecureBytes> secret = recoverySecret(code);
    if (!secret) throw TireloError::wrongRecoveryCode;
    SymmetricKey key = [&] {
        try {
            return Envelope::open(*header.recoveryEnvelope, secret->view());
        } catch (const TireloError& error) {
            // The envelope knows only passwords; here the secret was the code, so the error is
            // renamed. Others pass unchanged.
            if (error == TireloError::wrongPassword) throw TireloError::wrongRecoveryCode;
            throw;
        }
    }();
    VaultEnvelope sealed = Envelope::seal(key, newPassword, kdfParams, random);
    return {*header.recoveryEnvelope, std::move(key), std::move(sealed)};
}

void Vault::unlockWithRecoveryCode(const RecoveryOpening& opening) {
    if (!header().recoveryEnvelope) throw TireloError::noRecoveryCode;
    // The code was replaced after this opening was derived.
    if (opening.recoveryEnvelope != *header().recoveryEnvelope) throw TireloError::wrongRecoveryCode;
    VaultHeader next = header();
    // Only the password envelope changes: the same recovery code keeps working afterwards.
    next.envelope = opening.passwordEnvelope;
    saveHeader(std::move(next));
    // Reached only once the new envelope is saved.
    setDataKey(opening.key);
}

}  // namespace tirelo
