#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace tirelo {

// One release of the feed: its build number ("version"), the version shown to people, and the
// enclosure to download with its declared length and its Base64 Ed25519 signature.
struct AppcastItem {
    QString titre;
    QString version;
    QString versionCourte;
    QUrl adresse;
    qint64 longueur = 0;
    QString signature;

    bool operator==(const AppcastItem&) const = default;
};

// The releases of an RSS 2.0 appcast with Sparkle's namespace. Nothing when the document is not
// well-formed XML, is larger than `tailleMax`, carries a DTD, or is not an RSS feed. Items without
// an enclosure address, a version, a length or a signature are left out.
std::optional<QList<AppcastItem>> lireAppcast(const QByteArray& document, qint64 tailleMax);

// The release with the highest version that is newer than `installee`, if any.
std::optional<AppcastItem> meilleureVersion(const QList<AppcastItem>& articles, const QString& installee);

}  // namespace tirelo
