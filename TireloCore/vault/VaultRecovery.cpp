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

std::string Vault::enableRecoveryCode(std::string_view password) {
    const SymmetricKey key = Envelope::open(header().envelope, password);
    std::string code = RecoveryCode::generate(random());
    try {
        const std::optional<SecureBytes> secret = recoverySecret(code);
        if (!secret) throw TireloError::corruptedData;  // a drawn code always normalises
        VaultHeader next = header();
        next.recoveryEnvelope = Envelope::seal(key, secret->view(), kdfParams(), random());
        saveHeader(std::move(next));
    } catch (...) {
        wipe(code);
        throw;
    }
    return code;
}

void Vault::disableRecoveryCode(std::string_view password) {
    Envelope::open(header().envelope, password);  // only the check: the key is dropped
    if (!hasRecoveryCode()) return;
    VaultHeader next = header();
    next.recoveryEnvelope.reset();
    saveHeader(std::move(next));
}

void Vault::unlockWithRecoveryCode(std::string_view code, std::string_view newPassword) {
    if (!hasRecoveryCode()) throw TireloError::noRecoveryCode;
    const std::optional<SecureBytes> secret = recoverySecret(code);
    if (!secret) throw TireloError::wrongRecoveryCode;
    const SymmetricKey key = [&] {
        try {
            return Envelope::open(*header().recoveryEnvelope, secret->view());
        } catch (const TireloError& error) {
            if (error == TireloError::wrongPassword) throw TireloError::wrongRecoveryCode;
            throw;
        }
    }();
    VaultHeader next = header();
    next.envelope = Envelope::seal(key, newPassword, kdfParams(), random());
    saveHeader(std::move(next));
    setDataKey(key);
}

}  // namespace tirelo
