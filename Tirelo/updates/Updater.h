#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Tirelo/updates/Appcast.h"
#include "Tirelo/updates/ReglageDeMiseAJour.h"
#include "Tirelo/updates/UpdateInstall.h"

class QNetworkAccessManager;
class QNetworkReply;
class QSettings;

namespace tirelo {

// Why a check or an update failed.
enum class UpdateError {
    reseau,              // no answer, or an answer other than success
    certificat,          // the server's certificate was not accepted
    redirectionNonSure,  // a redirect away from https
    delaiDepasse,        // no complete answer in time
    tropGrand,           // larger than allowed, or than its declared length
    fluxIllisible,       // not a feed this updater reads
    adresseNonSure,      // the file's address is not https
    tailleInattendue,    // the file's length differs from the declared one
    signatureInvalide,   // the file's signature does not verify against the build's key
    archiveInvalide,     // signed, but not an archive of the program with its manifest
    versionAncienne,     // signed, but the build it holds is not newer than the running one
    installationImpossible,
    enregistrementImpossible,
};

// Why a verified file was saved rather than installed.
enum class SaveReason {
    gestionnaireDePaquets,  // the program is not a self-contained installation
    sansEchangeAtomique,    // its file system cannot swap the folder in one step
};

// What the updater leans on; every field has the program's own default, tests replace them.
struct UpdaterEnvironment {
    // The network; the updater makes its own when none is given.
    QNetworkAccessManager* reseau = nullptr;
    // Certificate authorities trusted for the feed and its files; empty: the system's.
    QList<QSslCertificate> autorites;
    std::function<QDateTime()> maintenant;
    // Where the two settings and the last check date are kept; the user's own file when none.
    std::shared_ptr<QSettings> reglages;
    std::chrono::milliseconds delaiDeTransfert{30000};
    qint64 tailleMaxDuFlux = qint64{1} << 20;
    qint64 tailleMaxDuPaquet = qint64{256} << 20;
    // The running program's folder and file name: applicationDirPath and applicationFilePath.
    QString dossierDuProgramme;
    QString nomDuProgramme;
    // The user's downloads folder when empty.
    QString dossierDesTelechargements;
    // Folders an update never replaces nor holds; when empty, the home, data, rescue and settings
    // folders, with the folder of `reglages`.
    QStringList dossiersProteges;
    // The folder exchange; renameat2's when none.
    UpdateInstall::Swap echanger;
    // Starts the new executable once this program has quit.
    std::function<void(const QString&)> redemarrer;
    // The pause after the start (or after turning the automatic check on) before a check that is due.
    std::chrono::milliseconds pauseAvantLaRecherche{std::chrono::minutes(1)};
};

// The program's own updater: it reads the signed appcast at the build's feed address over https,
// compares versions with the build number, downloads over https, checks the length and the Ed25519
// signature before keeping anything, then the build number the signed archive carries, and only then
// replaces a self-contained folder or saves the file in the downloads folder. The work on the file
// runs on a worker thread that holds only its own copies; its result comes back as a queued signal.
// At start, that worker removes what an interrupted update left. It keeps its two settings and the
// last check date; it shows nothing itself.
class Updater : public QObject {
    Q_OBJECT
public:
    Updater(ReglageDeMiseAJour reglage, QString buildInstallee, UpdaterEnvironment environnement,
            QObject* parent = nullptr);
    ~Updater() override;

    QString userAgentString() const { return userAgent_; }
    void setUserAgentString(const QString& agent) { userAgent_ = agent; }

    // Starts the automatic checks and removes what an interrupted update left; only the first call
    // counts. No connection is made before.
    void startUpdater();
    bool estDemarre() const { return demarre_; }

    // A check asked for by the user: its result is meant to be shown, whatever it is. While
    // another operation runs, that one's result is shown instead.
    void checkForUpdates();

    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);
    bool automaticallyDownloadsUpdates() const;
    void setAutomaticallyDownloadsUpdates(bool on);
    std::optional<QDateTime> lastUpdateCheckDate() const;

    // Whether a verified update replaces the running program's folder (else it is saved), as the
    // worker last found it: at start, at each new version found and after each file.
    bool installeSurPlace() const { return surPlace_; }
    bool estOccupe() const { return occupe_; }
    // Busy downloading, verifying or installing a file (rather than checking).
    bool estEnInstallation() const { return occupe_ && installation_; }

    // Downloads `article`, checks it and installs or saves it; `demande` when the user chose to.
    void installer(const AppcastItem& article, bool demande = true);
    // Stops a transfer under way; the work on a received file goes on to its end.
    void annuler();
    // Quits the program and starts `executable`.
    void redemarrer(const QString& executable);

    const QString& buildInstallee() const { return buildInstallee_; }

Q_SIGNALS:
    // Results. `demande` is true when the user asked (manual check or install).
    void aJour(bool demande);
    void nouvelleVersion(const tirelo::AppcastItem& article, bool demande);
    void echec(tirelo::UpdateError erreur, bool demande);
    // The folder was replaced; `executable` is the new program.
    void installee(const tirelo::AppcastItem& article, const QString& executable, bool demande);
    // The verified file was saved at `chemin`.
    void enregistree(const tirelo::AppcastItem& article, const QString& chemin, bool demande,
                     tirelo::SaveReason raison);
    // `estOccupe` or `estEnInstallation` changed.
    void occupationChangee();

private:
    void planifier();
    void rechercher(bool demande);
    void recevoirLeFlux(const QByteArray& document);
    void recevoirLePaquet(const AppcastItem& article, const QByteArray& contenu);
    void setOccupation(bool occupe, bool installation);
    void terminer();
    void fail(UpdateError erreur);
    QNetworkReply* get(const QUrl& url, qint64 tailleMax, UpdateError siTropLong,
                       std::function<void(std::optional<UpdateError>, QByteArray)> done);
    QDateTime now() const;

    ReglageDeMiseAJour reglage_;
    QString buildInstallee_;
    UpdaterEnvironment env_;
    QNetworkAccessManager* reseau_ = nullptr;
    QString userAgent_;
    bool demarre_ = false;
    bool occupe_ = false;
    bool installation_ = false;
    bool demande_ = false;
    bool surPlace_ = false;
    QPointer<QNetworkReply> reponse_;
    QTimer minuterie_;
    // One task at a time, in order: the clean-up at start, then each file. Destroyed first, it
    // waits for the task under way, which never leaves a folder half swapped.
    QThreadPool travail_;
};

}  // namespace tirelo

Q_DECLARE_METATYPE(tirelo::AppcastItem)
Q_DECLARE_METATYPE(tirelo::UpdateError)
Q_DECLARE_METATYPE(tirelo::SaveReason)
