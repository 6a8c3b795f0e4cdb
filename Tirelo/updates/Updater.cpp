#include "Tirelo/updates/Updater.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSettings>
#include <QSslConfiguration>
#include <QStandardPaths>

#include <algorithm>

#include "Tirelo/updates/InstallationDeMiseAJour.h"
#include "Tirelo/updates/SignatureDeMiseAJour.h"

namespace tirelo {

namespace {

const QString keyAutoCheck = QStringLiteral("miseAJour/rechercheAutomatique");
const QString keyAutoDownload = QStringLiteral("miseAJour/installationAutomatique");
const QString keyLastCheck = QStringLiteral("miseAJour/derniereRecherche");

constexpr std::chrono::hours interval{24};

// QSettings in an INI file gives booleans back as text.
bool readBool(const QSettings& settings, const QString& key) {
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    return value.toString() == QLatin1String("true");
}

void restartAfterQuit(const QString& executable) {
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [executable, arguments] { QProcess::startDetached(executable, arguments); });
    QCoreApplication::quit();
}

}  // namespace

Updater::Updater(ReglageDeMiseAJour reglage, QString buildInstallee, EnvironnementDeMiseAJour environnement,
                 QObject* parent)
    : QObject(parent),
      reglage_(std::move(reglage)),
      buildInstallee_(std::move(buildInstallee)),
      env_(std::move(environnement)) {
    qRegisterMetaType<ArticleDeMiseAJour>();
    qRegisterMetaType<ErreurDeMiseAJour>();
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
    minuterie_.setSingleShot(true);
    minuterie_.setTimerType(Qt::VeryCoarseTimer);
    connect(&minuterie_, &QTimer::timeout, this, [this] {
        if (occupe_) return planifier();
        const auto last = lastUpdateCheckDate();
        if (last && last->msecsTo(now()) < std::chrono::milliseconds(interval).count() && *last <= now())
            return planifier();
        rechercher(false);
    });
}

Updater::~Updater() {
    // Forgotten first, so that its end reports to nobody.
    if (QNetworkReply* reply = reponse_.data()) {
        reponse_ = nullptr;
        reply->abort();
    }
}

QDateTime Updater::now() const { return env_.maintenant(); }

void Updater::startUpdater() {
    if (demarre_) return;
    demarre_ = true;
    planifier();
}

bool Updater::automaticallyChecksForUpdates() const { return readBool(*env_.reglages, keyAutoCheck); }

void Updater::setAutomaticallyChecksForUpdates(bool on) {
    if (on == automaticallyChecksForUpdates() && env_.reglages->contains(keyAutoCheck)) return;
    env_.reglages->setValue(keyAutoCheck, on);
    env_.reglages->sync();
    planifier();
}

bool Updater::automaticallyDownloadsUpdates() const { return readBool(*env_.reglages, keyAutoDownload); }

void Updater::setAutomaticallyDownloadsUpdates(bool on) {
    if (on == automaticallyDownloadsUpdates() && env_.reglages->contains(keyAutoDownload)) return;
    env_.reglages->setValue(keyAutoDownload, on);
    env_.reglages->sync();
}

std::optional<QDateTime> Updater::lastUpdateCheckDate() const {
    const QDateTime date =
        QDateTime::fromString(env_.reglages->value(keyLastCheck).toString(), Qt::ISODateWithMs);
    if (!date.isValid()) return std::nullopt;
    return date;
}

bool Updater::installeSurPlace() const {
    return InstallationDeMiseAJour::dossierAutonome(env_.dossierDuProgramme).has_value();
}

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

void Updater::rechercher(bool demande) {
    occupe_ = true;
    installation_ = false;
    demande_ = demande;
    // Recorded when the check starts, so that the pane shows it at once.
    env_.reglages->setValue(keyLastCheck, now().toUTC().toString(Qt::ISODateWithMs));
    env_.reglages->sync();
    reponse_ = get(reglage_.flux, env_.tailleMaxDuFlux, ErreurDeMiseAJour::tropGrand,
                   [this](std::optional<ErreurDeMiseAJour> erreur, QByteArray data) {
                       if (erreur) return fail(*erreur);
                       recevoirLeFlux(data);
                   });
}

void Updater::recevoirLeFlux(const QByteArray& document) {
    const auto articles = lireAppcast(document, env_.tailleMaxDuFlux);
    if (!articles) return fail(ErreurDeMiseAJour::fluxIllisible);
    const auto best = meilleureVersion(*articles, buildInstallee_);
    const bool demande = demande_;
    if (!best) {
        terminer();
        emit aJour(demande);
        return;
    }
    // Asked for by nobody, an update is installed without asking only where it can be installed.
    if (!demande && automaticallyDownloadsUpdates() && installeSurPlace()) {
        occupe_ = false;
        installer(*best, false);
        return;
    }
    terminer();
    emit nouvelleVersion(*best, demande);
}

void Updater::installer(const ArticleDeMiseAJour& article, bool demande) {
    if (occupe_) return;
    occupe_ = true;
    installation_ = true;
    demande_ = demande;
    if (article.adresse.scheme() != QLatin1String("https") || article.adresse.host().isEmpty())
        return fail(ErreurDeMiseAJour::adresseNonSure);
    if (article.longueur > env_.tailleMaxDuPaquet) return fail(ErreurDeMiseAJour::tropGrand);
    reponse_ = get(article.adresse, article.longueur, ErreurDeMiseAJour::tailleInattendue,
                   [this, article](std::optional<ErreurDeMiseAJour> erreur, QByteArray data) {
                       if (erreur) return fail(*erreur);
                       recevoirLePaquet(article, data);
                   });
}

void Updater::recevoirLePaquet(const ArticleDeMiseAJour& article, const QByteArray& contenu) {
    if (contenu.size() != article.longueur) return fail(ErreurDeMiseAJour::tailleInattendue);
    if (!signatureValide(contenu, article.signature, reglage_.clePublique))
        return fail(ErreurDeMiseAJour::signatureInvalide);
    const bool demande = demande_;
    if (const auto folder = InstallationDeMiseAJour::dossierAutonome(env_.dossierDuProgramme)) {
        const auto executable =
            InstallationDeMiseAJour::remplacerLeDossier(contenu, *folder, env_.nomDuProgramme);
        if (!executable) return fail(ErreurDeMiseAJour::installationImpossible);
        terminer();
        emit installee(article, *executable, demande);
        return;
    }
    const QString name = article.adresse.fileName().isEmpty()
                             ? QStringLiteral("Tirelo-%1").arg(article.version)
                             : article.adresse.fileName();
    const auto path = InstallationDeMiseAJour::enregistrer(contenu, env_.dossierDesTelechargements, name);
    if (!path) return fail(ErreurDeMiseAJour::enregistrementImpossible);
    terminer();
    emit enregistree(article, *path, demande);
}

void Updater::annuler() {
    QNetworkReply* reply = reponse_.data();
    if (!reply) return;
    reponse_ = nullptr;
    reply->abort();
    terminer();
}

void Updater::redemarrer(const QString& executable) { env_.redemarrer(executable); }

void Updater::terminer() {
    occupe_ = false;
    installation_ = false;
    demande_ = false;
    reponse_ = nullptr;
    planifier();
}

void Updater::fail(ErreurDeMiseAJour erreur) {
    const bool demande = demande_;
    terminer();
    emit echec(erreur, demande);
}

QNetworkReply* Updater::get(const QUrl& url, qint64 tailleMax, ErreurDeMiseAJour siTropLong,
                            std::function<void(std::optional<ErreurDeMiseAJour>, QByteArray)> done) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent_);
    // The bytes as published: a transfer encoding would change what the length and signature cover.
    request.setRawHeader("Accept-Encoding", "identity");
    // Redirects stay on https: Qt refuses one to http, and the final address is checked again.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(static_cast<int>(env_.delaiDeTransfert.count()));
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    if (!env_.autorites.isEmpty()) tls.setCaCertificates(env_.autorites);
    request.setSslConfiguration(tls);

    QNetworkReply* reply = reseau_->get(request);
    struct State {
        QByteArray data;
        std::optional<ErreurDeMiseAJour> reason;
    };
    auto state = std::make_shared<State>();
    const auto stop = [reply, state](ErreurDeMiseAJour reason) {
        if (!state->reason) state->reason = reason;
        reply->abort();
    };
    connect(reply, &QNetworkReply::redirected, reply, [stop](const QUrl& next) {
        if (next.scheme() != QLatin1String("https")) stop(ErreurDeMiseAJour::redirectionNonSure);
    });
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, stop, tailleMax, siTropLong] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > tailleMax) stop(siTropLong);
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, state, stop, tailleMax, siTropLong] {
        if (state->reason) return;
        state->data.append(reply->readAll());
        if (state->data.size() > tailleMax) stop(siTropLong);
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, state, tailleMax, siTropLong, done = std::move(done)] {
                reply->deleteLater();
                if (reply != reponse_) return;  // cancelled and replaced: nobody waits for it
                if (!state->reason && reply->isOpen()) state->data.append(reply->readAll());
                std::optional<ErreurDeMiseAJour> erreur = state->reason;
                if (!erreur) {
                    switch (reply->error()) {
                        case QNetworkReply::NoError: break;
                        case QNetworkReply::InsecureRedirectError:
                            erreur = ErreurDeMiseAJour::redirectionNonSure;
                            break;
                        case QNetworkReply::SslHandshakeFailedError:
                            erreur = ErreurDeMiseAJour::certificat;
                            break;
                        case QNetworkReply::OperationCanceledError:
                        case QNetworkReply::TimeoutError: erreur = ErreurDeMiseAJour::delaiDepasse; break;
                        default: erreur = ErreurDeMiseAJour::reseau; break;
                    }
                }
                if (!erreur && reply->url().scheme() != QLatin1String("https"))
                    erreur = ErreurDeMiseAJour::redirectionNonSure;
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (!erreur && (status < 200 || status > 299)) erreur = ErreurDeMiseAJour::reseau;
                if (!erreur && state->data.size() > tailleMax) erreur = siTropLong;
                if (erreur) state->data.clear();
                done(erreur, std::move(state->data));
            });
    return reply;
}

}  // namespace tirelo
