/*
 * Looks in a feed for a build newer than the running one, fetches it over https and has it
 * verified, then installed in place or saved. A check goes from rechercher through get to
 * recevoirLeFlux, and an installation from installer through get to recevoirLePaquet, which hands
 * the bytes to traiter on the worker thread. Slow work returns through a QFutureWatcher, so the
 * members change on the updater's own thread. occupe_ admits one operation at a time, reponse_
 * names the transfer still awaited and demande_ remembers whether the user asked. startUpdater
 * must come first for automatic checks, since planifier arms no timer before it.
 */
#include "Tirelo/updates/Updater.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSettings>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QtConcurrent>
#include <algorithm>

#include "Tirelo/updates/InstallManifest.h"
#include "Tirelo/updates/UpdateArchive.h"
#include "Tirelo/updates/UpdateInstall.h"
#include "Tirelo/updates/UpdateSignature.h"
#include "Tirelo/updates/UpdateVersion.h"

namespace tirelo {

namespace {

// These names are the stored form of the settings: under a new name, a value already saved would
// no longer be found and the option would read as off.
const QString keyAutoCheck = QStringLiteral("miseAJour/rechercheAutomatique");
const QString keyAutoDownload = QStringLiteral("miseAJour/installationAutomatique");
const QString keyLastCheck = QStringLiteral("miseAJour/derniereRecherche");

constexpr std::chrono::hours interval{24};

// An unpacked program is never larger than this.
constexpr qint64 tailleDepliee = qint64{1} << 30;

// QSettings in an INI file gives booleans back as text.
bool readBool(const QSettings& settings, const QString& key) {
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    // A missing key gives an empty text, so an option never set counts as off. The comparison is
    // exact: "True" or "1" also reads as false.
    return value.toString() == QLatin1String("true");
}

void restartAfterQuit(const QString& executable) {
    // The first argument is the program's own path, which startDetached receives separately; the
    // others are copied now because the lambda runs later.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // Tied to aboutToQuit, the new program starts only once the event loop is really ending, not
    // while this one is still at work.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [executable, arguments] { QProcess::startDetached(executable, arguments); });
    QCoreApplication::quit();
}

namespace Install = UpdateInstall;

// What the worker holds: copies of its own, nothing of the updater.
struct Package {
    QByteArray contenu;
    QString signature;
    QString clePublique;
    QString buildInstallee;
    QString dossierDuProgramme;
    QString nomDuProgramme;
    QStringList dossiersProteges;
    QString dossierDesTelechargements;
    QString nomPropose;
    Install::Swap echanger;
};

// Starts out as a failure, so a path that returns without setting genre reports an error rather
// than a success. chemin is the new executable for installee and the saved file for enregistree;
// erreur counts only for echec and raison only for enregistree.
struct WorkerResult {
    enum Kind { installee, enregistree, echec } genre = echec;
    UpdateError erreur = UpdateError::installationImpossible;
    QString chemin;
    SaveReason raison = SaveReason::gestionnaireDePaquets;
    QString version;
    QString versionCourte;
    // Whether an update would now install in place, when it was looked at.
    std::optional<bool> surPlace;
};

// Leaves surPlace empty, which tells recevoirLePaquet to keep what the updater last found out
// about the folder.
WorkerResult failed(UpdateError erreur) { return {WorkerResult::echec, erreur, {}, {}, {}, {}, {}}; }

bool inPlace(const QString& dossierDuProgramme, const QStringList& dossiersProteges) {
    return UpdateInstall::dossierAutonome(dossierDuProgramme, dossiersProteges).has_value();
}

// Runs on the worker: the signature, then the build the archive says it holds, then the
// installation in place or the saved file.
WorkerResult traiter(const Package& paquet) {
    // Comes before any parsing, so that the archive reader and the manifest reader only ever see
    // bytes covered by the signature.
    if (!signatureValide(paquet.contenu, paquet.signature, paquet.clePublique))
        return failed(UpdateError::signatureInvalide);
    const auto archive = UnpackedArchive::lire(paquet.contenu, tailleDepliee);
    if (!archive) return failed(UpdateError::archiveInvalide);
    // A folder under the marker's name would turn the next copy's self-update off.
    const QString marker = QString::fromLatin1(Install::marqueurAutonome);
    // Only the last component of the path is compared, so a folder of that name is refused at any
    // depth, not just at the root.
    for (const ArchiveMember& m : archive->membres)
        if (m.dossier && m.chemin.section(QLatin1Char('/'), -1) == marker)
            return failed(UpdateError::archiveInvalide);
    const ArchiveMember* listed = archive->membre(marker);
    // A missing manifest and an unreadable one both end as nullopt and are refused by the same
    // test below.
    const auto manifeste = listed ? InstallManifest::lire(archive->contenu(*listed)) : std::nullopt;
    if (!manifeste) return failed(UpdateError::archiveInvalide);
    // Whatever the feed announced: the signed bytes say which build this is.
    if (!versionPlusRecente(manifeste->build, paquet.buildInstallee))
        return failed(UpdateError::versionAncienne);
    // Built for another machine, or not a program at all: neither installed nor saved.
    const ArchiveMember* program = archive->membre(QStringLiteral("bin/") + paquet.nomDuProgramme);
    // The order matters: the pointer and folder tests guard the use of the member's range, and
    // sliced requires debut and taille to lie within the tar data.
    if (!program || program->dossier ||
        !runsOnThisMachine(QByteArrayView(archive->tar).sliced(program->debut, program->taille)))
        return failed(UpdateError::archiveInvalide);

    WorkerResult issue;
    issue.version = manifeste->build;
    issue.versionCourte = manifeste->version;
    // Three outcomes follow: impossible ends in an error and saves nothing, remplace returns the
    // new executable, and any other leaves this block so that the file is saved instead, with
    // sansEchangeAtomique as the reason.
    if (const auto installation =
            Install::dossierAutonome(paquet.dossierDuProgramme, paquet.dossiersProteges)) {
        const auto replaced = Install::remplacerLeDossier(*archive, *manifeste, *installation,
                                                          paquet.nomDuProgramme, paquet.echanger);
        // Looked at again after the attempt, whatever its outcome, because the folder may no
        // longer hold the same files.
        issue.surPlace = inPlace(paquet.dossierDuProgramme, paquet.dossiersProteges);
        if (replaced.issue == Install::Replacement::impossible) {
            issue.erreur = UpdateError::installationImpossible;
            return issue;
        }
        if (replaced.issue == Install::Replacement::remplace) {
            issue.genre = WorkerResult::installee;
            issue.chemin = replaced.executable;
            return issue;
        }
        issue.raison = SaveReason::sansEchangeAtomique;
    } else {
        // Not a self-contained folder: raison keeps its initial value, gestionnaireDePaquets.
        issue.surPlace = false;
    }
    // Saves the package exactly as received, not its unpacked content, so the published signature
    // still matches the file.
    const auto path =
        Install::enregistrer(paquet.contenu, paquet.dossierDesTelechargements, paquet.nomPropose);
    if (!path) {
        issue.erreur = UpdateError::enregistrementImpossible;
        return issue;
    }
    issue.genre = WorkerResult::enregistree;
    issue.chemin = *path;
    return issue;
}

}  // namespace

// Fills each empty field of the environment that has a default, so that the other methods can use
// env_ without testing it again.
Updater::Updater(ReglageDeMiseAJour reglage, QString buildInstallee, UpdaterEnvironment environnement,
                 QObject* parent)
    : QObject(parent),
      reglage_(std::move(reglage)),
      buildInstallee_(std::move(buildInstallee)),
      env_(std::move(environnement)) {
    // Registered so that these types can travel as signal arguments through queued connections.
    qRegisterMetaType<AppcastItem>();
    qRegisterMetaType<UpdateError>();
    qRegisterMetaType<SaveReason>();
    // With a single thread, tasks run in the order they were submitted: the clean-up queued at
    // start cannot overlap a later installation.
    travail_.setMaxThreadCount(1);
    // A manager made here is a child of the updater and dies with it; one that was passed in stays
    // its owner's.
    reseau_ = env_.reseau ? env_.reseau : new QNetworkAccessManager(this);
    if (!env_.maintenant) env_.maintenant = [] { return QDateTime::currentDateTimeUtc(); };
    if (!env_.reglages)
        env_.reglages =
            std::make_shared<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Tirelo", "Tirelo");
    if (env_.dossierDuProgramme.isEmpty()) env_.dossierDuProgramme = QCoreApplication::applicationDirPath();
    if (env_.nomDuProgramme.isEmpty())
        env_.nomDuProgramme = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (env_.dossierDesTelechargements.isEmpty())
        env_.dossierDesTelechargements = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!env_.redemarrer) env_.redemarrer = restartAfterQuit;
    // Must follow the default for reglages above, because the folder of the settings file is added
    // to the protected ones.
    if (env_.dossiersProteges.isEmpty())
        env_.dossiersProteges = UpdateInstall::dossiersProtegesParDefaut()
                                << QFileInfo(env_.reglages->fileName()).absolutePath();
    if (!env_.echanger) env_.echanger = UpdateInstall::echangeAtomique;
    minuterie_.setSingleShot(true);
    // Accuracy to the second is enough for waits of a minute to a day.
    minuterie_.setTimerType(Qt::VeryCoarseTimer);
    connect(&minuterie_, &QTimer::timeout, this, [this] {
        if (occupe_) return planifier();
        const auto last = lastUpdateCheckDate();
        // The date may have moved since the timer was armed. A check 20 hours old is not due, so
        // planifier waits the remaining 4; a date in the future does not count, and the check runs
        // and overwrites it.
        if (last && last->msecsTo(now()) < std::chrono::milliseconds(interval).count() && *last <= now())
            return planifier();
        rechercher(false);
    });
}

Updater::~Updater() {
    // Forgotten first, so that its end reports to nobody.
    if (QNetworkReply* reply = reponse_.data()) {
        // abort() emits finished at once, and the handler in get returns early when its reply is
        // no longer the one in reponse_.
        reponse_ = nullptr;
        reply->abort();
    }
}

QDateTime Updater::now() const { return env_.maintenant(); }

void Updater::startUpdater() {
    if (demarre_) return;
    // Set before planifier below, which does nothing while this is false.
    demarre_ = true;
    auto* watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
        watcher->deleteLater();
        surPlace_ = watcher->result();
    });
    // The future is set after the connection, so a task that ends quickly cannot finish unnoticed.
    // The lambda captures copies of both paths and never touches the updater from the worker
    // thread.
    watcher->setFuture(
        QtConcurrent::run(&travail_, [folder = env_.dossierDuProgramme, kept = env_.dossiersProteges] {
            const auto installation = UpdateInstall::dossierAutonome(folder, kept);
            // Leftovers are removed only where the program owns its folder; elsewhere nothing is
            // touched.
            if (!installation) return false;
            UpdateInstall::nettoyerLesRestes(installation->dossier);
            return true;
        }));
    planifier();
}

bool Updater::automaticallyChecksForUpdates() const { return readBool(*env_.reglages, keyAutoCheck); }

void Updater::setAutomaticallyChecksForUpdates(bool on) {
    // An unset key already reads as false, so the contains test lets a first explicit "off" be
    // written all the same.
    if (on == automaticallyChecksForUpdates() && env_.reglages->contains(keyAutoCheck)) return;
    env_.reglages->setValue(keyAutoCheck, on);
    env_.reglages->sync();
    // Applies the choice at once: the timer stops when turned off, or is armed when turned on.
    planifier();
}

bool Updater::automaticallyDownloadsUpdates() const { return readBool(*env_.reglages, keyAutoDownload); }

void Updater::setAutomaticallyDownloadsUpdates(bool on) {
    // No new planning here: this option is only read when a check has found a version.
    if (on == automaticallyDownloadsUpdates() && env_.reglages->contains(keyAutoDownload)) return;
    env_.reglages->setValue(keyAutoDownload, on);
    env_.reglages->sync();
}

std::optional<QDateTime> Updater::lastUpdateCheckDate() const {
    const QDateTime date =
        QDateTime::fromString(env_.reglages->value(keyLastCheck).toString(), Qt::ISODateWithMs);
    // A missing or unreadable date counts as no check yet, so planifier waits only for the short
    // pause.
    if (!date.isValid()) return std::nullopt;
    return date;
}

void Updater::setOccupation(bool occupe, bool installation) {
    if (occupe == occupe_ && installation == installation_) return;
    occupe_ = occupe;
    installation_ = installation;
    Q_EMIT occupationChangee();
}

// Rearms the single-shot timer from the stored date; calling it again merely replaces the wait.
// With a one-minute pause, a check 20 hours old gives max(1 min, 4 h) = 4 h, and one 30 hours old
// gives max(1 min, -6 h) = 1 min. The result is capped at a day, even if the pause is set longer.
void Updater::planifier() {
    minuterie_.stop();
    if (!demarre_ || !automaticallyChecksForUpdates()) return;
    const qint64 pause = env_.pauseAvantLaRecherche.count();
    const qint64 day = std::chrono::milliseconds(interval).count();
    qint64 wait = pause;
    if (const auto last = lastUpdateCheckDate()) {
        const qint64 elapsed = last->msecsTo(now());
        // A last check in the future (the clock went back) waits one interval at most.
        wait = elapsed < 0 ? day : std::max(pause, day - elapsed);
    }
    minuterie_.start(std::chrono::milliseconds(std::min(wait, day)));
}

void Updater::checkForUpdates() {
    if (occupe_) {
        // A check under way shows its result; an installation under way is never turned into a
        // restart the user did not choose.
        if (!installation_) demande_ = true;
        return;
    }
    rechercher(true);
}

// Callers make sure that no operation is running: the timer and checkForUpdates both test occupe_
// first.
void Updater::rechercher(bool demande) {
    setOccupation(true, false);
    demande_ = demande;
    // Recorded when the check starts, so that the pane shows it at once.
    env_.reglages->setValue(keyLastCheck, now().toUTC().toString(Qt::ISODateWithMs));
    env_.reglages->sync();
    // The reply must be kept in reponse_: the handler in get drops the result of any other.
    reponse_ = get(reglage_.flux, env_.tailleMaxDuFlux, UpdateError::tropGrand,
                   [this](std::optional<UpdateError> erreur, QByteArray data) {
                       if (erreur) return fail(*erreur);
                       recevoirLeFlux(data);
                   });
}

void Updater::recevoirLeFlux(const QByteArray& document) {
    const auto articles = lireAppcast(document, env_.tailleMaxDuFlux);
    // No list means an unreadable feed and is an error; a readable feed without a newer build is
    // the normal aJour result below.
    if (!articles) return fail(UpdateError::fluxIllisible);
    const auto best = meilleureVersion(*articles, buildInstallee_);
    const bool demande = demande_;
    if (!best) {
        // Runs before the signal, so that a listener finds the updater idle and may start an
        // operation from its slot. demande was copied above because terminer resets demande_.
        terminer();
        Q_EMIT aJour(demande);
        return;
    }
    // Whether it would install in place is looked at on the worker: the folder may hold many files.
    auto* watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, article = *best] {
        watcher->deleteLater();
        surPlace_ = watcher->result();
        // Read again rather than captured: the user may have asked for a check while the worker
        // was looking at the folder, and then the version is offered instead of installed unasked.
        const bool demande = demande_;
        // Asked for by nobody, an update is installed without asking only where it can be installed.
        if (!demande && automaticallyDownloadsUpdates() && surPlace_) {
            // installer returns at once while occupe_ is set, so the check has to release it
            // first. The timer is rearmed later, when the installation ends.
            setOccupation(false, false);
            installer(article, false);
            return;
        }
        terminer();
        Q_EMIT nouvelleVersion(article, demande);
    });
    watcher->setFuture(QtConcurrent::run(&travail_, inPlace, env_.dossierDuProgramme, env_.dossiersProteges));
}

// Ignored while another operation runs. Refusals below come after the busy state is set, so they
// end through fail like any other error.
void Updater::installer(const AppcastItem& article, bool demande) {
    if (occupe_) return;
    setOccupation(true, true);
    demande_ = demande;
    if (article.adresse.scheme() != QLatin1String("https") || article.adresse.host().isEmpty())
        return fail(UpdateError::adresseNonSure);
    // Judged on the declared length, before any connection: with the default limit of 256 MiB, a
    // file announced at 300 MiB is never requested.
    if (article.longueur > env_.tailleMaxDuPaquet) return fail(UpdateError::tropGrand);
    // The declared length is itself the limit of the transfer, so one byte too many stops it; a
    // file that is too short is caught in recevoirLePaquet.
    reponse_ = get(article.adresse, article.longueur, UpdateError::tailleInattendue,
                   [this, article](std::optional<UpdateError> erreur, QByteArray data) {
                       if (erreur) return fail(*erreur);
                       recevoirLePaquet(article, data);
                   });
}

void Updater::recevoirLePaquet(const AppcastItem& article, const QByteArray& contenu) {
    if (contenu.size() != article.longueur) return fail(UpdateError::tailleInattendue);
    // Filled by position: the values must stay in the order of Package's fields, several of which
    // share a type and would swap without a compile error.
    Package paquet{contenu,
                   article.signature,
                   reglage_.clePublique,
                   buildInstallee_,
                   env_.dossierDuProgramme,
                   env_.nomDuProgramme,
                   env_.dossiersProteges,
                   env_.dossierDesTelechargements,
                   article.adresse.fileName().isEmpty() ? QStringLiteral("Tirelo-%1").arg(article.version)
                                                        : article.adresse.fileName(),
                   env_.echanger};
    auto* watcher = new QFutureWatcher<WorkerResult>(this);
    connect(watcher, &QFutureWatcher<WorkerResult>::finished, this, [this, watcher, article] {
        watcher->deleteLater();
        const WorkerResult issue = watcher->result();
        // Empty when traiter stopped before looking at the folder; the earlier finding then
        // stands.
        if (issue.surPlace) surPlace_ = *issue.surPlace;
        if (issue.genre == WorkerResult::echec) return fail(issue.erreur);
        // Shown as the archive names itself, not as the feed announced it.
        AppcastItem installed = article;
        installed.version = issue.version;
        installed.versionCourte = issue.versionCourte;
        // Copied before terminer resets it, for the two signals below.
        const bool demande = demande_;
        terminer();
        if (issue.genre == WorkerResult::installee)
            Q_EMIT installee(installed, issue.chemin, demande);
        else
            Q_EMIT enregistree(installed, issue.chemin, demande, issue.raison);
    });
    // The task stores the package itself, so nothing in it refers back to this function or to the
    // updater.
    watcher->setFuture(QtConcurrent::run(&travail_, traiter, std::move(paquet)));
}

// Works only during a transfer: get clears reponse_ once the reply has finished, so from then on
// this does nothing. A cancelled operation emits neither a result nor an error, only
// occupationChangee.
void Updater::annuler() {
    QNetworkReply* reply = reponse_.data();
    if (!reply) return;
    reponse_ = nullptr;
    reply->abort();
    terminer();
}

void Updater::redemarrer(const QString& executable) { env_.redemarrer(executable); }

// Common end of checks, installations and cancellations. It clears demande_, so callers that still
// need it copy it first, and it plans the next automatic check.
void Updater::terminer() {
    setOccupation(false, false);
    demande_ = false;
    reponse_ = nullptr;
    planifier();
}

// Same order as for a success: copy demande_, become idle, then report, so that a slot may retry
// straight away.
void Updater::fail(UpdateError erreur) {
    const bool demande = demande_;
    terminer();
    Q_EMIT echec(erreur, demande);
}

// Starts a transfer and returns its reply, which the caller must store in reponse_. done then runs
// at most once, with either an error and no bytes or the whole body; it does not run for a
// cancelled reply. tailleMax is inclusive.
QNetworkReply* Updater::get(const QUrl& url, qint64 tailleMax, UpdateError siTropLong,
                            std::function<void(std::optional<UpdateError>, QByteArray)> done) {
    QNetworkRequest request(url);
    // Qt takes the header as bytes; an empty one it refuses with a warning, and sends its own.
    if (!userAgent_.isEmpty()) request.setHeader(QNetworkRequest::UserAgentHeader, userAgent_.toUtf8());
    // The bytes as published: a transfer encoding would change what the length and signature cover.
    request.setRawHeader("Accept-Encoding", "identity");
    // Redirects stay on https: Qt refuses one to http, and the final address is checked again.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // Measures time without progress, not the whole transfer, so a slow but steady download is not
    // cut off.
    request.setTransferTimeout(static_cast<int>(env_.delaiDeTransfert.count()));
    // No cookie is sent or kept, and the cache is bypassed both ways, so a check sees the feed as
    // it is now.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    // Replaces the system's authorities rather than adding to them.
    if (!env_.autorites.isEmpty()) tls.setCaCertificates(env_.autorites);
    request.setSslConfiguration(tls);

    QNetworkReply* reply = reseau_->get(request);
    // Shared by the handlers below, which outlive this function.
    struct State {
        QByteArray data;
        std::optional<UpdateError> reason;
    };
    auto state = std::make_shared<State>();
    const auto stop = [reply, state](UpdateError reason) {
        // Recorded before abort, which runs the finished handler at once, and only the first
        // reason is kept.
        if (!state->reason) state->reason = reason;
        reply->abort();
    };
    connect(reply, &QNetworkReply::redirected, reply, [stop](const QUrl& next) {
        if (next.scheme() != QLatin1String("https")) stop(UpdateError::redirectionNonSure);
    });
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, stop, tailleMax, siTropLong] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Refuses an oversized body on its announced length, before it arrives. Without that
        // header, the count in readyRead does the work.
        if (length.isValid() && length.toLongLong() > tailleMax) stop(siTropLong);
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, state, stop, tailleMax, siTropLong] {
        if (state->reason) return;
        state->data.append(reply->readAll());
        // With a limit of 1048576 bytes, a body of exactly that size passes and one more byte
        // stops it.
        if (state->data.size() > tailleMax) stop(siTropLong);
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, state, tailleMax, siTropLong, done = std::move(done)] {
                reply->deleteLater();
                if (reply != reponse_) return;  // cancelled and replaced: nobody waits for it
                // What follows (the worker's part) cannot be cancelled.
                reponse_ = nullptr;
                // Takes what arrived after the last readyRead. An aborted reply is closed and can
                // no longer be read.
                if (!state->reason && reply->isOpen()) state->data.append(reply->readAll());
                // Our own reason comes before the reply's error: after stop, Qt reports a
                // cancellation, which would otherwise pass for a timeout.
                std::optional<UpdateError> erreur = state->reason;
                if (!erreur) {
                    switch (reply->error()) {
                        case QNetworkReply::NoError: break;
                        case QNetworkReply::InsecureRedirectError:
                            erreur = UpdateError::redirectionNonSure;
                            break;
                        case QNetworkReply::SslHandshakeFailedError: erreur = UpdateError::certificat; break;
                        // annuler clears reponse_ first and so never gets here; a cancellation
                        // seen at this point is treated as the transfer timeout.
                        case QNetworkReply::OperationCanceledError:
                        case QNetworkReply::TimeoutError: erreur = UpdateError::delaiDepasse; break;
                        default: erreur = UpdateError::reseau; break;
                    }
                }
                if (!erreur && reply->url().scheme() != QLatin1String("https"))
                    erreur = UpdateError::redirectionNonSure;
                // Without an HTTP status this is 0, which the next test turns into reseau.
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (!erreur && (status < 200 || status > 299)) erreur = UpdateError::reseau;
                // Checked once more because the bytes read just above have not been through the
                // readyRead test.
                if (!erreur && state->data.size() > tailleMax) erreur = siTropLong;
                // A partial body never reaches done together with an error.
                if (erreur) state->data.clear();
                done(erreur, std::move(state->data));
            });
    return reply;
}

}  // namespace tirelo
