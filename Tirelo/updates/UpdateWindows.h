#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include "Tirelo/updates/Updater.h"

namespace tirelo {

// The updater's own windows: the result of a check the user asked for, the offer of a new
// version (also after an automatic check), the download under way, and what was done with the
// verified file. One window at a time, each opened without a nested event loop.
class UpdateWindows : public QObject {
    Q_OBJECT
public:
    UpdateWindows(Updater& updater, QString versionCourteInstallee, QObject* parent = nullptr);
    ~UpdateWindows() override;

    // The window on screen, if any.
    QMessageBox* dialogue() const { return dialogue_; }
    QProgressDialog* progression() const { return progression_; }

    // The sentence that says why a check or an update failed.
    static QString messageDErreur(UpdateError erreur);

private:
    QMessageBox* montrer(const QString& nom, const QString& texte, const QString& details,
                         bool avecOk = true);
    void proposer(const AppcastItem& article);
    void telecharger(const AppcastItem& article);
    void fermerLaProgression();

    Updater& updater_;
    QString versionCourteInstallee_;
    QPointer<QMessageBox> dialogue_;
    QPointer<QProgressDialog> progression_;
};

}  // namespace tirelo
