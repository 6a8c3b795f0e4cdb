#pragma once

#include <QByteArray>
#include <QString>

namespace tirelo {

// Whether `signature` (Base64, 64 bytes) is the Ed25519 signature of `contenu` under `clePublique`
// (Base64, 32 bytes). Any malformed value is a failed check.
bool signatureValide(const QByteArray& contenu, const QString& signature, const QString& clePublique);

}  // namespace tirelo
