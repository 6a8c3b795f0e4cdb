#pragma once

#include <QByteArray>
#include <QString>

namespace tirelo {

// Unpacks a gzip-compressed ustar archive into the empty folder `destination`. Only regular files
// and folders are accepted, under relative paths without ".." parts; links, devices,
// extended headers, duplicates and an archive that unpacks to more than `tailleMax` bytes are
// refused. Returns false on any refusal or write failure (the folder may then hold a part).
bool extraireArchive(const QByteArray& archive, const QString& destination, qint64 tailleMax);

}  // namespace tirelo
