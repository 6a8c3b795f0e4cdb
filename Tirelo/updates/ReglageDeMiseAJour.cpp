/*
 * Turns the build's information list into an update setting, or into nothing as soon as one part
 * fails. The feed must be text that parses strictly as an https address with a host; the key must
 * be text that decodes to an Ed25519 public key's length. The decoded bytes serve only as a test,
 * and the setting keeps the key as text.
 */
#include "Tirelo/updates/ReglageDeMiseAJour.h"

#include <sodium.h>

namespace tirelo {

std::optional<QByteArray> decoderBase64Strict(const QString& texte) {
    const QByteArray ascii = texte.toUtf8();
    // A repeated call returns 1, not an error, so only a negative result counts as failure.
    if (sodium_init() < 0) return std::nullopt;
    // Four characters give at most three bytes: the 44 characters of a 32-byte key get 44 / 4 * 3
    // + 3 = 36. The extra 3 cover a partial last group.
    QByteArray decoded(ascii.size() / 4 * 3 + 3, '\0');
    size_t length = 0;
    // No ignored characters and no end pointer: anything outside the alphabet, a line break
    // included, fails. The length is written even on failure, so the status decides.
    const int status = sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()),
                                         static_cast<size_t>(decoded.size()), ascii.constData(),
                                         static_cast<size_t>(ascii.size()), nullptr, &length, nullptr,
                                         sodium_base64_VARIANT_ORIGINAL);
    if (status != 0) return std::nullopt;
    decoded.truncate(static_cast<qsizetype>(length));
    return decoded;
}

std::optional<ReglageDeMiseAJour> ReglageDeMiseAJour::depuis(const QVariantMap& informations) {
    const QVariant feedValue = informations.value(QStringLiteral("SUFeedURL"));
    if (feedValue.typeId() != QMetaType::QString) return std::nullopt;
    const QString trimmed = feedValue.toString().trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (trimmed.isEmpty() || !url.isValid()) return std::nullopt;
    if (url.scheme().isEmpty() || url.scheme().toLower() != QLatin1String("https")) return std::nullopt;
    if (url.host(QUrl::FullyEncoded).isEmpty()) return std::nullopt;

    const QVariant keyValue = informations.value(QStringLiteral("SUPublicEDKey"));
    if (keyValue.typeId() != QMetaType::QString) return std::nullopt;
    const QString key = keyValue.toString();
    const auto bytes = decoderBase64Strict(key);
    if (!bytes || bytes->size() != 32) return std::nullopt;
    return ReglageDeMiseAJour{url, key};
}

}  // namespace tirelo
