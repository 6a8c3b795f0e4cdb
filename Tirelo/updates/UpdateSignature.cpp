/*
 * Checks a detached Ed25519 signature with libsodium, once signature and key have been decoded
 * from strict Base64.
 */
#include "Tirelo/updates/UpdateSignature.h"

#include <sodium.h>

#include "Tirelo/updates/ReglageDeMiseAJour.h"

namespace tirelo {

bool signatureValide(const QByteArray& contenu, const QString& signature, const QString& clePublique) {
    // sodium_init returns 1 when it was already called, so only a negative result is a failure.
    if (sodium_init() < 0) return false;
    const auto sig = decoderBase64Strict(signature);
    const auto key = decoderBase64Strict(clePublique);
    // libsodium is not told the length of either buffer, so both must be exact before it reads
    // them.
    if (!sig || sig->size() != crypto_sign_BYTES || !key || key->size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig->constData()),
                                       reinterpret_cast<const unsigned char*>(contenu.constData()),
                                       static_cast<unsigned long long>(contenu.size()),
                                       reinterpret_cast<const unsigned char*>(key->constData())) == 0;
}

}  // namespace tirelo
