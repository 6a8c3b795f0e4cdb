/*
 * Decides once, at construction, whether the program updates itself, and builds the updater and
 * its windows only then. The information list is parsed into a setting, the setting and the
 * test-run flag give the reason for sleeping, and a reason ends construction with both pointers
 * still null. A later check tests the pointer, not the reason.
 */
#include "Tirelo/updates/MiseAJour.h"

#include "Tirelo/updates/BuildInformation.h"
#include "Tirelo/updates/UpdateWindows.h"

namespace tirelo {

namespace {

// A number is not converted: a build number stored as the integer 42 reads as "?".
QString textOrQuestionMark(const QVariantMap& informations, const QString& key) {
    const QVariant value = informations.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QStringLiteral("?");
}

}  // namespace

std::optional<MiseAJour::Sommeil> MiseAJour::Sommeil::pour(bool testRun,
                                                           const std::optional<ReglageDeMiseAJour>& reglage) {
    if (testRun) return Sommeil(versionDEssai);
    if (!reglage) return Sommeil(sansFlux);
    return std::nullopt;
}

MiseAJour::MiseAJour(bool testRun, QObject* parent)
    : MiseAJour(testRun, informationsDeConstruction(), UpdaterEnvironment{}, parent) {}

MiseAJour::MiseAJour(bool testRun, QVariantMap informations, UpdaterEnvironment environnement,
                     QObject* parent)
    : QObject(parent), informations_(std::move(informations)) {
    reglage_ = ReglageDeMiseAJour::depuis(informations_);
    sommeil_ = Sommeil::pour(testRun, reglage_);
    if (sommeil_) return;  // asleep: nothing of the updater exists
    // `reglage_` needs no test here, since `pour` returns nothing only when a setting exists.
    controleur_ = new Updater(*reglage_, textOrQuestionMark(informations_, QStringLiteral("CFBundleVersion")),
                              std::move(environnement), this);
    controleur_->setUserAgentString(QStringLiteral("Mozilla/5.0 (compatible)"));
    controleur_->startUpdater();
    fenetres_ = new UpdateWindows(
        *controleur_, textOrQuestionMark(informations_, QStringLiteral("CFBundleShortVersionString")), this);
}

MiseAJour::~MiseAJour() = default;

void MiseAJour::checkForUpdates() {
    if (controleur_) controleur_->checkForUpdates();
}

// "1.4" and "210" give "1.4 (210)"; an empty list gives "? (?)".
QString MiseAJour::versionInstallee(const QVariantMap& informations) {
    return textOrQuestionMark(informations, QStringLiteral("CFBundleShortVersionString")) +
           QStringLiteral(" (") + textOrQuestionMark(informations, QStringLiteral("CFBundleVersion")) +
           QStringLiteral(")");
}

}  // namespace tirelo
