#include "Tirelo/session/VaultSessionImport.h"

#include <QFile>
#include <QString>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionMessages.h"

namespace tirelo::imports {

void terminerLImportDeTableau(VaultSession& session) {
    if (!session.importDeTableau()) return;
    session.setImportDeTableau(nullptr);
}

void mettreLeFichierALaCorbeille(VaultSession& session) {
    const std::optional<FinDImportDeTableau> fin = session.finDImportDeTableau();
    if (!fin) return;
    session.setFinDImportDeTableau(std::nullopt);
    const QString path = QString::fromStdString(fin->adresse.string());
    if (!QFile::moveToTrash(path)) {
        session.setErrorMessage(messages::trashFailure(fin->adresse.filename().string()));
    }
}

}  // namespace tirelo::imports
