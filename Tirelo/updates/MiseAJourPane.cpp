/*
 * Builds the update settings tab and keeps its widgets, its three copied fields and the updater in
 * step. The constructor copies the updater's values, then builds the version, state and
 * explanation boxes from them. A click on a check box goes through a setter, which stores the
 * value, aligns the boxes and passes it to the updater; each showing runs the same setters with
 * values read from the updater. When updates are off, the updater and the widgets that depend on
 * it are null, so the methods that use them test for that first.
 */
#include "Tirelo/updates/MiseAJourPane.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <memory>
#include <string>

#include "Tirelo/updates/MiseAJour.h"
#include "Tirelo/views/ViewKit.h"
#include "TireloCore/text/Text.h"

namespace tirelo {

namespace {

QLabel* wrapping(const QString& text, const QString& name) {
    QLabel* label = views::wrappedLabel(name, nullptr);
    label->setText(text);
    return label;
}

// The muted colour is the placeholder colour of the widget's palette at the time of the call; a
// later palette change does not reach labels already coloured.
QColor secondary(const QWidget& widget) { return widget.palette().color(QPalette::PlaceholderText); }

// An image and a wrapping text side by side.
QWidget* stateLabel(const QString& name, const QString& symbol, const QString& text,
                    const QColor& textColour) {
    // The children's names derive from `name`: "sansFlux" gives "sansFluxImage" and
    // "sansFluxTexte".
    auto* row = new QWidget;
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* image = new QLabel;
    image->setObjectName(name + QStringLiteral("Image"));
    image->setProperty("symbol", symbol);
    views::setSymbol(image, symbol, 16);
    layout->addWidget(image, 0, Qt::AlignTop);
    QLabel* label = wrapping(text, name + QStringLiteral("Texte"));
    views::setTextColour(label, textColour);
    // The stretch of 1 against the image's 0 gives the text all the spare width, so it wraps as
    // late as possible.
    layout->addWidget(label, 1);
    return row;
}

}  // namespace

MiseAJourPane::MiseAJourPane(MiseAJour& miseAJour, QWidget* parent) : QWidget(parent), miseAJour_(miseAJour) {
    setObjectName(QStringLiteral("miseAJourPane"));
    Updater* updater = miseAJour_.controleur();
    // These copies come before the boxes are built, because the check boxes and the last-check
    // label take their first values from the fields.
    if (updater) {
        rechercheAutomatique_ = updater->automaticallyChecksForUpdates();
        installationAutomatique_ = updater->automaticallyDownloadsUpdates();
        derniereRecherche_ = updater->lastUpdateCheckDate();
    }

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Mise à jour"));
    title->setObjectName(QStringLiteral("titre"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);
    layout->addWidget(construireLaVersion(updater));
    layout->addWidget(construireLEtat(updater));
    layout->addWidget(construireLExplication());
    layout->addStretch(1);
}

QGroupBox* MiseAJourPane::construireLaVersion(Updater* updater) {
    auto* version = new QGroupBox;
    version->setObjectName(QStringLiteral("version"));
    auto* versionForm = new QFormLayout(version);
    auto* installed = new QLabel(MiseAJour::versionInstallee(miseAJour_.informations()));
    installed->setObjectName(QStringLiteral("versionInstallee"));
    // Plain text keeps a value of the information list that looks like markup from being rendered
    // as such.
    installed->setTextFormat(Qt::PlainText);
    installed->setTextInteractionFlags(Qt::TextSelectableByMouse);
    versionForm->addRow(QStringLiteral("Installée sur cet ordinateur"), installed);
    // Without an updater the row is left out and its label stays null, which
    // `setDerniereRecherche` allows for.
    if (updater) {
        derniereRechercheLabel_ = new QLabel(texteDeLaDerniereRecherche(derniereRecherche_));
        derniereRechercheLabel_->setObjectName(QStringLiteral("derniereRecherche"));
        versionForm->addRow(QStringLiteral("Dernière recherche"), derniereRechercheLabel_);
    }
    return version;
}

// The state follows the controller's decision alone.
QGroupBox* MiseAJourPane::construireLEtat(Updater* updater) {
    auto* state = new QGroupBox;
    state->setObjectName(QStringLiteral("etat"));
    auto* stateLayout = new QVBoxLayout(state);
    const auto& sommeil = miseAJour_.sommeil();
    // No reason for sleeping means the controller was made, so `updater` is passed on without a
    // test and `construireLesReglages` may connect to it at once.
    if (!sommeil) {
        construireLesReglages(updater, stateLayout);
    } else if (*sommeil == MiseAJour::Sommeil::sansFlux) {
        stateLayout->addWidget(stateLabel(
            QStringLiteral("sansFlux"), QStringLiteral("exclamationmark.triangle.fill"),
            QStringLiteral(
                "Aucune adresse de mise à jour n'est réglée dans cette version : elle ne se met pas à jour."),
            QColor(0xE0, 0x7B, 0x00)));
    } else {
        stateLayout->addWidget(stateLabel(QStringLiteral("versionDEssai"), QStringLiteral("hammer"),
                                          QStringLiteral("Cette version de travail ne se met pas à jour."),
                                          secondary(*this)));
    }
    return state;
}

// The two automatic settings, the check at once, and the work under way.
void MiseAJourPane::construireLesReglages(Updater* updater, QVBoxLayout* stateLayout) {
    rechercheCase_ = new QCheckBox(QStringLiteral("Rechercher les mises à jour chaque jour"));
    rechercheCase_->setObjectName(QStringLiteral("rechercheAutomatique"));
    // Both boxes get their first state before their signals are connected; the other way round,
    // building the pane would already write settings to the updater.
    rechercheCase_->setChecked(rechercheAutomatique_);
    installationCase_ = new QCheckBox(QStringLiteral("Les installer sans demander"));
    installationCase_->setObjectName(QStringLiteral("installationAutomatique"));
    installationCase_->setChecked(installationAutomatique_);
    // Installing without asking needs the daily check, so the box is greyed without it but keeps
    // its own tick.
    installationCase_->setEnabled(rechercheAutomatique_);
    auto* now = new QPushButton(QStringLiteral("Rechercher maintenant"));
    now->setObjectName(QStringLiteral("rechercherMaintenant"));
    // Creates `occupation_` and its text label, so it must come before they are added to the
    // layout and filled.
    construireLOccupation();
    stateLayout->addWidget(rechercheCase_);
    stateLayout->addWidget(installationCase_);
    stateLayout->addWidget(now, 0, Qt::AlignLeft);
    stateLayout->addWidget(occupation_);
    // Comes after `occupation_` has joined the layout and so has a parent: a widget without one
    // would open as a window of its own when made visible.
    montrerLOccupation();
    connect(updater, &Updater::occupationChangee, this, &MiseAJourPane::montrerLOccupation);
    connect(rechercheCase_, &QCheckBox::toggled, this, &MiseAJourPane::setRechercheAutomatique);
    connect(installationCase_, &QCheckBox::toggled, this, &MiseAJourPane::setInstallationAutomatique);
    connect(now, &QPushButton::clicked, this, &MiseAJourPane::rechercherMaintenant);
}

// The work under way, which runs off the window's thread: the pane says it is busy.
void MiseAJourPane::construireLOccupation() {
    occupation_ = new QWidget;
    occupation_->setObjectName(QStringLiteral("occupation"));
    auto* busyLayout = new QHBoxLayout(occupation_);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    auto* busy = new QProgressBar;
    busy->setObjectName(QStringLiteral("occupationProgression"));
    // An empty range makes the bar show endless movement, as the share of work done is not known.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setMaximumWidth(120);
    busyLayout->addWidget(busy);
    occupationTexte_ = wrapping(QString(), QStringLiteral("occupationTexte"));
    busyLayout->addWidget(occupationTexte_, 1);
}

QGroupBox* MiseAJourPane::construireLExplication() {
    auto* explanation = new QGroupBox;
    explanation->setObjectName(QStringLiteral("explication"));
    auto* explanationLayout = new QVBoxLayout(explanation);
    const QStringList paragraphs = explication(miseAJour_.reglage());
    // Object names count from 1: the paragraphs are "explication1" and "explication2".
    for (int i = 0; i < paragraphs.size(); ++i) {
        QLabel* paragraph = wrapping(paragraphs[i], QStringLiteral("explication%1").arg(i + 1));
        QFont callout = paragraph->font();
        // Nine tenths of the label's own size: 10 points become 9.
        callout.setPointSizeF(callout.pointSizeF() * 0.9);
        paragraph->setFont(callout);
        views::setTextColour(paragraph, secondary(*this));
        explanationLayout->addWidget(paragraph);
    }
    return explanation;
}

// Reads the updater again each time the pane is shown, so a setting or date changed elsewhere
// since then appears.
void MiseAJourPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    rafraichir();
}

// Goes through the same setters as a click, so each value read from the updater is also written
// back to it unchanged. Without an updater the two settings become false and the date empty, and
// the write-back does nothing.
void MiseAJourPane::rafraichir() {
    Updater* updater = miseAJour_.controleur();
    setRechercheAutomatique(updater && updater->automaticallyChecksForUpdates());
    setInstallationAutomatique(updater && updater->automaticallyDownloadsUpdates());
    setDerniereRecherche(updater ? updater->lastUpdateCheckDate() : std::nullopt);
    montrerLOccupation();
}

// Called at construction, on each refresh and whenever the updater signals a change of its work.
// `occupation_` is null when updates are off. The text is set even when the row is hidden: an idle
// updater gets the search wording, which nobody sees.
void MiseAJourPane::montrerLOccupation() {
    Updater* updater = miseAJour_.controleur();
    if (!occupation_ || !updater) return;
    occupation_->setVisible(updater->estOccupe());
    occupationTexte_->setText(updater->estEnInstallation()
                                  ? QStringLiteral("Installation de la mise à jour en cours : Tirelo reste "
                                                   "utilisable pendant ce temps.")
                                  : QStringLiteral("Recherche des mises à jour en cours..."));
}

// Reached from a refresh or from the box's own signal. Changing the box here emits `toggled`,
// which calls this method again with the same value; the box then matches, so the recursion ends
// after one level and the updater just receives the value twice. After a click the box already
// matches and is left alone.
void MiseAJourPane::setRechercheAutomatique(bool on) {
    rechercheAutomatique_ = on;
    if (rechercheCase_ && rechercheCase_->isChecked() != on) rechercheCase_->setChecked(on);
    if (installationCase_) installationCase_->setEnabled(on);
    appliquerRechercheAutomatique();
}

// Ends its recursion in the same way as `setRechercheAutomatique`. The box may be greyed at this
// point; its tick still follows the updater.
void MiseAJourPane::setInstallationAutomatique(bool on) {
    installationAutomatique_ = on;
    if (installationCase_ && installationCase_->isChecked() != on) installationCase_->setChecked(on);
    appliquerInstallationAutomatique();
}

// The field is set even when there is no label, so `derniereRecherche` stays correct.
void MiseAJourPane::setDerniereRecherche(std::optional<QDateTime> date) {
    derniereRecherche_ = std::move(date);
    if (derniereRechercheLabel_)
        derniereRechercheLabel_->setText(texteDeLaDerniereRecherche(derniereRecherche_));
}

// Hands the field's present value to the updater, so the field must be set before the call.
void MiseAJourPane::appliquerRechercheAutomatique() {
    if (Updater* updater = miseAJour_.controleur())
        updater->setAutomaticallyChecksForUpdates(rechercheAutomatique_);
}

void MiseAJourPane::appliquerInstallationAutomatique() {
    if (Updater* updater = miseAJour_.controleur())
        updater->setAutomaticallyDownloadsUpdates(installationAutomatique_);
}

void MiseAJourPane::rechercherMaintenant() {
    Updater* updater = miseAJour_.controleur();
    if (!updater) return;
    miseAJour_.checkForUpdates();
    // Shows the date the updater holds as soon as the call returns; a date it records later
    // appears at the next refresh.
    setDerniereRecherche(updater->lastUpdateCheckDate());
}

// Gives the host alone, without path or query, in its encoded ASCII form. The leading space
// belongs to the result so that the sentence in `explication` closes up properly when it is empty:
// "la liste des versions et ne transmet".
QString MiseAJourPane::adresseDuFlux(const std::optional<ReglageDeMiseAJour>& reglage) {
    if (!reglage) return {};
    const QString host = reglage->flux.host(QUrl::FullyEncoded);
    if (host.isEmpty()) return {};
    return QStringLiteral(" à l'adresse ") + host;
}

QStringList MiseAJourPane::explication(const std::optional<ReglageDeMiseAJour>& reglage) {
    return {
        QStringLiteral("La recherche de mise à jour est la seule connexion de Tirelo à ") +
            QStringLiteral("Internet. Elle lit la liste des versions") + adresseDuFlux(reglage) +
            QStringLiteral(" et ne transmet ") +
            QStringLiteral("rien du tirelo : ni fiche, ni fichier joint, ni mot de passe. Le ") +
            QStringLiteral("serveur voit l'adresse Internet de cet ordinateur, comme n'importe quel ") +
            QStringLiteral("site visité."),
        QStringLiteral(
            "Une mise à jour ne s'installe que si sa signature est celle de l'éditeur de Tirelo. Le "
            "tirelo se referme pendant l'installation et se rouvre avec le même mot de passe."),
    };
}

QString MiseAJourPane::texteDeLaDerniereRecherche(const std::optional<QDateTime>& date) {
    if (!date) return QStringLiteral("Jamais");
    // Dividing by 1000.0 rather than 1000 keeps the fraction: 1500 ms become 1.5 s.
    const Date moment = Date::fromUnix(static_cast<double>(date->toMSecsSinceEpoch()) / 1000.0);
    return QString::fromStdString(text::frenchDateTime(moment, text::DateLength::full));
}

}  // namespace tirelo
