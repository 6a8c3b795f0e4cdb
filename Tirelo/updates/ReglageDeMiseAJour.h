#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <optional>

namespace tirelo {

// The build's update setting: the feed's https address and the Base64 Ed25519 public key that
// signs the updates, as the information list gives it.
struct ReglageDeMiseAJour {
    QUrl flux;
    QString clePublique;

    // The setting of an information list, or nothing when its feed or key is missing or invalid.
    static std::optional<ReglageDeMiseAJour> depuis(const QVariantMap& informations);

    bool operator==(const ReglageDeMiseAJour&) const = default;
};

// Strict standard Base64 (padding required, no white space, no other character), or nothing.
std::optional<QByteArray> decoderBase64Strict(const QString& texte);

}  // namespace tirelo
