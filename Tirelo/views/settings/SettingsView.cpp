#include "Tirelo/views/settings/SettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "Tirelo/services/AutoLock.h"
#include "Tirelo/session/Preferences.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/session/VaultSessionCloud.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionRestore.h"
#include "Tirelo/session/VaultSessionWork.h"
#include "Tirelo/views/BarreDAvancement.h"
#include "Tirelo/views/EntriesWindowTexts.h"
#include "Tirelo/views/FileChooser.h"
#include "Tirelo/views/ViewKit.h"
#include "Tirelo/views/access/AccessWidgets.h"
#include "Tirelo/views/access/CodeDeSecours.h"
#include "TireloCore/backup/Backup.h"

namespace tirelo {
namespace {

const QColor orange(0xd9, 0x7a, 0x00);
const QColor green(0x1f, 0x8b, 0x24);

QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* plain(const QString& objectName, QWidget* parent) {
    auto* label = new views::SymbolLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

void colour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QFont callout(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(std::max(1.0, base.pointSizeF() - 1));
    return font;
}

// A callout-sized label with the image of its symbol.
QLabel* calloutLabel(const QString& objectName, const QString& text, const QString& symbol, QWidget* parent) {
    QLabel* label = plain(objectName, parent);
    label->setText(text);
    label->setFont(callout(label->font()));
    if (!symbol.isEmpty()) label->setProperty("symbol", symbol);
    return label;
}

QPushButton* button(const QString& objectName, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setAutoDefault(false);
    return b;
}

void selectable(QLabel* label) { label->setTextInteractionFlags(Qt::TextSelectableByMouse); }

}  // namespace

// --- Password pane -----------------------------------------------------------------------------

ChangePasswordPane::ChangePasswordPane(VaultSession& session, QWidget* parent)
    : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("motDePassePane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    auto* form = new QFormLayout();
    actuel_ = access::secureField(QStringLiteral("actuel"), QString(), this);
    nouveau_ = access::secureField(QStringLiteral("nouveau"), QString(), this);
    confirmation_ = access::secureField(QStringLiteral("confirmation"), QString(), this);
    form->addRow(QStringLiteral("Mot de passe actuel"), actuel_);
    form->addRow(QStringLiteral("Nouveau mot de passe"), nouveau_);
    form->addRow(QStringLiteral("Confirmer"), confirmation_);
    column->addLayout(form);

    biometrie_ = new QCheckBox(QStringLiteral("Utiliser l'empreinte digitale pour ouvrir le tirelo"), this);
    biometrie_->setObjectName(QStringLiteral("biometrie"));
    // Written only when the user clicks: setting the box up writes nothing.
    connect(biometrie_, &QCheckBox::clicked, this, [this](bool on) { session_.setBiometryAllowed(on); });
    column->addWidget(biometrie_);

    statutDeLaCle_ = new QWidget(this);
    statutDeLaCle_->setObjectName(QStringLiteral("statutDeLaCle"));
    auto* row = new QHBoxLayout(statutDeLaCle_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    statut_ = calloutLabel(QStringLiteral("statut"), QString(), QString(), statutDeLaCle_);
    row->addWidget(statut_, 1);
    enregistrerLaCle_ =
        button(QStringLiteral("enregistrerLaCle"), QStringLiteral("Enregistrer la clé"), statutDeLaCle_);
    enregistrerLaCle_->setFont(callout(enregistrerLaCle_->font()));
    connect(enregistrerLaCle_, &QPushButton::clicked, this, &ChangePasswordPane::storeKey);
    row->addWidget(enregistrerLaCle_);
    column->addWidget(statutDeLaCle_);

    column->addWidget(access::errorLine(session_, this));
    succesLabel_ = plain(QStringLiteral("succes"), this);
    succesLabel_->setText(QStringLiteral("Mot de passe changé."));
    colour(succesLabel_, green);
    succesLabel_->setVisible(false);
    column->addWidget(succesLabel_);

    auto* change =
        button(QStringLiteral("changerLeMotDePasse"), QStringLiteral("Changer le mot de passe"), this);
    connect(change, &QPushButton::clicked, this, &ChangePasswordPane::changePassword);
    column->addWidget(change, 0, Qt::AlignLeft);
    QProgressBar* bar = access::busyBar(this);
    column->addWidget(bar);
    column->addStretch();
    busy_ = std::make_unique<access::BusyState>(
        change, QString(), bar, std::vector<QWidget*>{actuel_, nouveau_, confirmation_, change});

    connect(&session_, &VaultSession::isUnlockedChanged, this, [this] {
        // Typed passwords do not outlive the open vault.
        if (!session_.isUnlocked()) {
            for (QLineEdit* field : {actuel_, nouveau_, confirmation_}) access::wipeField(field);
        }
        rafraichirLeStatut();
    });
    // The key is kept after the vault opens, and may go with the preference or a stale key.
    connect(&session_, &VaultSession::keyCacheChanged, this, &ChangePasswordPane::rafraichirLeStatut);
    rafraichirLeStatut();
}

ChangePasswordPane::~ChangePasswordPane() = default;

void ChangePasswordPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) rafraichirLeStatut();
}

bool ChangePasswordPane::isBusy() const { return busy_->busy(); }

bool ChangePasswordPane::event(QEvent* event) {
    // The machine may have changed while another window was in front.
    if (event->type() == QEvent::WindowActivate) rafraichirLeStatut();
    return QWidget::event(event);
}

void ChangePasswordPane::changePassword() {
    if (busy_->busy()) return;
    busy_->start();
    QPointer<ChangePasswordPane> self(this);
    access::changePassword(
        session_, access::typedSecret(actuel_), access::typedSecret(nouveau_),
        access::typedSecret(confirmation_), [self](bool changed) {
            if (!self) return;
            self->busy_->stop();
            self->succes_ = changed;
            if (changed) {
                for (QLineEdit* field : {self->actuel_, self->nouveau_, self->confirmation_})
                    access::wipeField(field);
            }
            self->succesLabel_->setVisible(changed);
        });
}

void ChangePasswordPane::storeKey() {
    // A kept key is told by the session; a refusal may come from a cache that changed.
    if (!access::enableTouchID(session_)) rafraichirLeStatut();
}

void ChangePasswordPane::rafraichirLeStatut() {
    KeyCache& cache = *session_.keychain();
    if (!cache.biometricsAvailable())
        etat_ = EtatDeLaCle::indisponible;
    else
        etat_ = cache.hasKey() ? EtatDeLaCle::enregistree : EtatDeLaCle::absente;
    showState();
}

void ChangePasswordPane::showState() {
    const bool preference = VaultSession::biometryPreference(session_.preferences());
    biometrie_->setChecked(preference);
    // Unavailable, the switch cannot be used: shown off, the stored preference kept.
    biometrie_->setEnabled(etat_ != EtatDeLaCle::indisponible);
    statutDeLaCle_->setVisible(preference);
    switch (etat_) {
        case EtatDeLaCle::indisponible:
            statut_->setText(QStringLiteral("L'empreinte digitale n'est pas disponible sur cet appareil"));
            statut_->setProperty("symbol", QStringLiteral("exclamationmark.triangle"));
            colour(statut_, orange);
            break;
        case EtatDeLaCle::enregistree:
            statut_->setText(QStringLiteral("Clé enregistrée sur cet appareil"));
            statut_->setProperty("symbol", QStringLiteral("checkmark.seal.fill"));
            colour(statut_, green);
            break;
        case EtatDeLaCle::absente:
            statut_->setText(QStringLiteral("Aucune clé enregistrée : l'empreinte n'ouvrira rien"));
            statut_->setProperty("symbol", QStringLiteral("exclamationmark.triangle.fill"));
            colour(statut_, orange);
            break;
    }
    enregistrerLaCle_->setEnabled(session_.isUnlocked() && etat_ != EtatDeLaCle::indisponible);
}

// --- Backup pane -------------------------------------------------------------------------------

const QString BackupPane::nomPropose = QStringLiteral("tirelo-sauvegarde.tirelo");

namespace {
const QString backupFilter = QStringLiteral("Sauvegardes Tirelo (*.tirelo)");
const QString onePasswordFilter = QStringLiteral("Fichiers 1Password (*.1pif)");
const QString exportFailed = QStringLiteral("La sauvegarde n'a pas pu être écrite.");
}  // namespace

QString BackupPane::avecSuffixe(const QString& path) {
    return path.endsWith(QStringLiteral(".tirelo"), Qt::CaseInsensitive) ? path
                                                                         : path + QStringLiteral(".tirelo");
}

BackupPane::BackupPane(VaultSession& session, std::shared_ptr<FileChooser> chooser, Import1PIF import1PIF,
                       QWidget* parent)
    : QWidget(parent), session_(session), chooser_(std::move(chooser)), import1PIF_(std::move(import1PIF)) {
    setObjectName(QStringLiteral("sauvegardePane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addWidget(access::secondary(
        QStringLiteral(
            "Une sauvegarde contient tout le tirelo, déjà chiffré. Elle se rouvre avec votre mot de "
            "passe, sur n'importe quelle machine."),
        this));

    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    exporter_ = button(QStringLiteral("exporter"), QStringLiteral("Exporter une sauvegarde..."), this);
    restaurer_ = button(QStringLiteral("restaurer"), QStringLiteral("Restaurer une sauvegarde..."), this);
    importer_ =
        button(QStringLiteral("importer1pif"), QStringLiteral("Importer depuis 1Password (.1pif)..."), this);
    connect(exporter_, &QPushButton::clicked, this, &BackupPane::exportBackup);
    connect(restaurer_, &QPushButton::clicked, this, &BackupPane::chooseBackupToRestore);
    connect(importer_, &QPushButton::clicked, this, &BackupPane::import1pif);
    row->addWidget(exporter_);
    row->addWidget(restaurer_);
    row->addStretch();
    column->addLayout(row);
    // The three do not fit the window's width side by side: the import goes on the next line.
    auto* second = new QHBoxLayout();
    second->addWidget(importer_);
    second->addStretch();
    column->addLayout(second);

    QLabel* note = access::secondary(
        QStringLiteral(
            "Chaque élément du fichier .1pif devient une nouvelle fiche, sans rangement ni "
            "vérification de doublon. Seuls les identifiants et les notes sécurisées sont importés ; "
            "les autres types (carte bancaire, identité...) sont ignorés et comptés dans le résultat."),
        this);
    note->setFont(callout(note->font()));
    column->addWidget(note);

    noteDeRestauration_ = access::secondary(QString(), this);
    noteDeRestauration_->setObjectName(QStringLiteral("noteDeRestauration"));
    noteDeRestauration_->setFont(callout(noteDeRestauration_->font()));
    column->addWidget(noteDeRestauration_);

    messageLabel_ = access::secondary(QString(), this);
    messageLabel_->setObjectName(QStringLiteral("message"));
    column->addWidget(messageLabel_);

    avancement_ = new BarreDAvancement(session_,
                                       {TravailDeFond::Genre::exportation, TravailDeFond::Genre::restauration,
                                        TravailDeFond::Genre::importationDUnFichier1PIF},
                                       this);
    column->addWidget(avancement_);

    copieDeSecours_ = access::secondary(QString(), this);
    copieDeSecours_->setObjectName(QStringLiteral("copieDeSecours"));
    copieDeSecours_->setFont(callout(copieDeSecours_->font()));
    selectable(copieDeSecours_);
    column->addWidget(copieDeSecours_);

    QLabel* error = access::errorLine(session_, this);
    selectable(error);
    column->addWidget(error);
    column->addStretch();

    for (auto signal : {&VaultSession::stageChanged, &VaultSession::isUnlockedChanged,
                        &VaultSession::lastSafetyCopyPathChanged, &VaultSession::travailChanged})
        connect(&session_, signal, this, &BackupPane::showState);
    showState();
}

BackupPane::~BackupPane() = default;

void BackupPane::showState() {
    const VaultSession::Stage stage = session_.stage();
    const bool canRestore = stage == VaultSession::Stage::unlocked || stage == VaultSession::Stage::firstRun;
    // One long work at a time: the session would refuse a second.
    const bool free = !session_.travail();
    exporter_->setEnabled(free);
    restaurer_->setEnabled(canRestore && free);
    importer_->setEnabled(session_.isUnlocked() && import1PIF_ != nullptr && free);
    if (canRestore) {
        noteDeRestauration_->setText(QStringLiteral(
            "Restaurer remplace tout le contenu du tirelo de cet appareil par celui de la sauvegarde, "
            "puis referme le tirelo."));
        noteDeRestauration_->setProperty("symbol", QVariant());
    } else {
        noteDeRestauration_->setText(QStringLiteral(
            "Restaurer efface tout le contenu de cet appareil : il faut d'abord déverrouiller le "
            "tirelo avec votre mot de passe."));
        noteDeRestauration_->setProperty("symbol", QStringLiteral("lock"));
    }
    messageLabel_->setText(message_.value_or(QString()));
    messageLabel_->setVisible(message_.has_value());
    const auto& path = session_.lastSafetyCopyPath();
    copieDeSecours_->setText(path ? QStringLiteral("Contenu précédent mis à l'abri ici : ") + q(*path)
                                  : QString());
    copieDeSecours_->setVisible(path.has_value());
}

void BackupPane::setMessage(std::optional<QString> text) {
    message_ = std::move(text);
    showState();
}

void BackupPane::setARestaurer(std::optional<QString> path, bool ramenerUnAutreCode) {
    aRestaurer_ = std::move(path);
    if (aRestaurer_ && !confirmation_) {
        const QString title = QStringLiteral("Remplacer le tirelo de cet appareil ?");
        auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
        box->setObjectName(QStringLiteral("confirmationDeRestauration"));
        box->setTextFormat(Qt::PlainText);
        QString text = QStringLiteral(
            "Tout le contenu du tirelo de cet appareil sera remplacé par celui de la sauvegarde, sans "
            "retour en arrière possible. Le tirelo sera ensuite refermé : il se rouvrira avec le mot "
            "de passe de la sauvegarde, pas avec celui d'aujourd'hui.");
        if (ramenerUnAutreCode) text += QStringLiteral("\n\n") + q(messages::restoreBringsBackOtherCode);
        box->setInformativeText(text);
        QPushButton* cancel = box->addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
        cancel->setObjectName(QStringLiteral("annuler"));
        QPushButton* replace =
            box->addButton(QStringLiteral("Remplacer le tirelo"), QMessageBox::DestructiveRole);
        replace->setObjectName(QStringLiteral("remplacerLeTirelo"));
        // The safe answer is the one Return and Escape give.
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        confirmation_ = box;
        QPointer<QPushButton> replaceButton(replace);
        connect(box, &QMessageBox::finished, this, [this, box, replaceButton] {
            const bool confirmed = replaceButton && box->clickedButton() == replaceButton.data();
            confirmation_ = nullptr;
            if (confirmed)
                confirmRestore();
            else
                aRestaurer_.reset();
        });
        box->open();
    }
}

QMessageBox* BackupPane::confirmation() const { return qobject_cast<QMessageBox*>(confirmation_); }

void BackupPane::exportBackup() {
    QPointer<BackupPane> self(this);
    chooser_->chooseFileToSave(
        window(), nomPropose, backupFilter, QStringLiteral("tirelo"), [self](const QString& chosen) {
            if (!self || chosen.isEmpty()) return;
            const std::filesystem::path file(avecSuffixe(chosen).toStdString());
            VaultSession& session = self->session_;
            session.setErrorMessage(std::nullopt);
            // On a worker, through a temporary file of mode 0600 moved into place: stopped, it
            // leaves no file.
            const bool started = travaux::lancer(
                session, TravailDeFond::Genre::exportation, true,
                [store = session.store(), file](Avancement& avancement) {
                    Backup::exportTo(*store, file, [&](std::uint64_t done, std::uint64_t total) {
                        avancement.annoncer(done, total);
                    });
                },
                [self, &session](std::exception_ptr failure) {
                    if (failure && !travaux::estAnnule(failure))
                        session.setErrorMessage(exportFailed.toStdString());
                    if (!self) return;
                    self->setMessage(failure ? std::nullopt
                                             : std::optional<QString>(QStringLiteral("Sauvegarde écrite.")));
                });
            if (!started) self->setMessage(std::nullopt);
        });
}

void BackupPane::chooseBackupToRestore() {
    setMessage(std::nullopt);
    QPointer<BackupPane> self(this);
    chooser_->chooseFileToOpen(window(), backupFilter, [self](const QString& chosen) {
        if (!self || chosen.isEmpty()) return;
        // Checked before anything is asked: a file that is no backup is refused at once.
        self->setMessage(QStringLiteral("Vérification de la sauvegarde avant de remplacer le tirelo..."));
        restore::verifierUneSauvegarde(self->session_, std::filesystem::path(chosen.toStdString()),
                                       [self, chosen](std::optional<restore::SauvegardeVerifiee> verdict) {
                                           // A confirmation shown meanwhile, for a file chosen
                                           // while this one was checked, stays the only one.
                                           if (!self || self->confirmation_) return;
                                           self->setMessage(std::nullopt);
                                           if (verdict)
                                               self->setARestaurer(chosen, verdict->ramenerUnAutreCode);
                                       });
    });
}

void BackupPane::confirmRestore() {
    if (!aRestaurer_) return;
    const QString path = *aRestaurer_;
    aRestaurer_.reset();
    if (confirmation_) confirmation_->close();
    setMessage(QStringLiteral("Vérification de la sauvegarde avant de remplacer le tirelo..."));
    std::erase_if(restaurations_, [](const auto& task) { return !task || task->estTerminee(); });
    QPointer<BackupPane> self(this);
    auto task = restore::restaurerUneSauvegarde(
        session_, std::filesystem::path(path.toStdString()), [self](bool restored) {
            if (!self) return;
            self->setMessage(restored
                                 ? std::optional<QString>(QStringLiteral("Tirelo restauré. Ouvrez-le avec "
                                                                         "le mot de passe de la "
                                                                         "sauvegarde."))
                                 : std::nullopt);
        });
    if (task && !task->estTerminee()) restaurations_.push_back(std::move(task));
}

void BackupPane::import1pif() {
    setMessage(std::nullopt);
    if (!import1PIF_) return;
    QPointer<BackupPane> self(this);
    chooser_->chooseFileToOpen(window(), onePasswordFilter, [self](const QString& chosen) {
        if (!self || chosen.isEmpty() || !self->import1PIF_) return;
        self->import1PIF_(
            self->session_, std::filesystem::path(chosen.toStdString()), self->session_.clock().now(),
            [self](std::optional<std::string> summary) {
                if (self) self->setMessage(summary ? std::optional<QString>(q(*summary)) : std::nullopt);
            });
    });
}

// --- Lock-delay pane ---------------------------------------------------------------------------

VerrouillagePane::VerrouillagePane(Preferences& preferences, QWidget* parent)
    : QWidget(parent), preferences_(preferences), delai_(AutoLock::delaiEnregistre(preferences)) {
    setObjectName(QStringLiteral("verrouillagePane"));
    setMinimumSize(460, 200);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    auto* form = new QFormLayout();
    choix_ = new QComboBox(this);
    choix_->setObjectName(QStringLiteral("verrouillerApres"));
    int selected = -1;
    // The same delays as the main window's lock menu.
    const auto& delaisProposes = views::delaisProposes;
    for (std::size_t i = 0; i < delaisProposes.size(); ++i) {
        choix_->addItem(QString::fromUtf8(delaisProposes[i].label.data(),
                                          static_cast<qsizetype>(delaisProposes[i].label.size())),
                        delaisProposes[i].secondes);
        if (delaisProposes[i].secondes == delai_) selected = static_cast<int>(i);
    }
    // A stored value that matches no row selects nothing and stays as it is.
    choix_->setCurrentIndex(selected);
    connect(choix_, &QComboBox::activated, this, &VerrouillagePane::enregistrerLeDelai);
    form->addRow(QStringLiteral("Verrouiller après"), choix_);
    column->addLayout(form);
    QLabel* note = access::secondary(
        QStringLiteral(
            "Le compte repart à chaque geste : un tirelo dont on se sert reste ouvert, un tirelo oublié se "
            "referme. Le verrouillage de la session et la mise en veille le referment de toute façon, quel "
            "que soit ce réglage."),
        this);
    QFont caption = note->font();
    caption.setPointSizeF(std::max(1.0, caption.pointSizeF() - 2));
    note->setFont(caption);
    column->addWidget(note);
    column->addStretch();
}

VerrouillagePane::~VerrouillagePane() = default;

void VerrouillagePane::enregistrerLeDelai(int index) {
    const auto& delaisProposes = views::delaisProposes;
    if (index < 0 || index >= static_cast<int>(delaisProposes.size())) return;
    const double secondes = delaisProposes[static_cast<std::size_t>(index)].secondes;
    if (secondes == delai_) return;
    delai_ = secondes;
    preferences_.setNumber(AutoLock::delaiKey, secondes);
}

// --- Reset pane --------------------------------------------------------------------------------

ResetPane::ResetPane(VaultSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("remiseAZeroPane"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("defilement"));
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    scroll->setWidget(content);

    column->addWidget(access::title(QStringLiteral("Remettre le tirelo à zéro"), 15, content));
    QLabel* intro = plain(QStringLiteral("introduction"), content);
    intro->setText(QStringLiteral(
        "Cette opération supprime tous vos secrets, vos familles et l'en-tête du tirelo. Le tirelo "
        "n'existe que sur cet ordinateur : une fois remis à zéro, seule une sauvegarde permet de le "
        "retrouver."));
    column->addWidget(intro);

    formulaire_ = new QWidget(content);
    formulaire_->setObjectName(QStringLiteral("formulaire"));
    auto* form = new QVBoxLayout(formulaire_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(14);
    avertissement_ = access::secondary(QString(), formulaire_);
    avertissement_->setObjectName(QStringLiteral("avertissement"));
    avertissement_->setFont(callout(avertissement_->font()));
    form->addWidget(avertissement_);
    formatInconnu_ = calloutLabel(
        QStringLiteral("formatInconnu"),
        QStringLiteral(
            "Ce tirelo est d'un format que cette version ne sait pas lire. Vous pouvez encore le détruire "
            "avec son mot de passe, mais son contenu ne sera pas affiché avant."),
        QStringLiteral("questionmark.folder"), formulaire_);
    colour(formatInconnu_, orange);
    form->addWidget(formatInconnu_);
    QLabel* rescue = access::secondary(
        QStringLiteral(
            "Une copie de secours est écrite avant toute suppression, et son emplacement vous est donné. "
            "Les copies déjà présentes sur cet ordinateur ne sont pas supprimées."),
        formulaire_);
    rescue->setFont(callout(rescue->font()));
    rescue->setProperty("symbol", QStringLiteral("lifepreserver"));
    form->addWidget(rescue);
    motDePasse_ = access::secureField(QStringLiteral("motDePasse"), QStringLiteral("Mot de passe du tirelo"),
                                      formulaire_);
    form->addWidget(motDePasse_);
    QLabel* instruction = access::secondary(
        QStringLiteral("Recopiez la phrase suivante pour confirmer : ") + q(messages::resetPhrase),
        formulaire_);
    instruction->setObjectName(QStringLiteral("instruction"));
    instruction->setFont(callout(instruction->font()));
    // Not selectable: the phrase has to be typed.
    instruction->setTextInteractionFlags(Qt::NoTextInteraction);
    form->addWidget(instruction);
    phrase_ = new QLineEdit(formulaire_);
    phrase_->setObjectName(QStringLiteral("phrase"));
    phrase_->setPlaceholderText(QStringLiteral("Phrase de confirmation"));
    phrase_->setAccessibleName(phrase_->placeholderText());
    form->addWidget(phrase_);
    indication_ = calloutLabel(QStringLiteral("indication"), QString(), QString(), formulaire_);
    form->addWidget(indication_);
    remettreAZero_ =
        button(QStringLiteral("remettreAZero"), QStringLiteral("Remettre le tirelo à zéro"), formulaire_);
    remettreAZero_->setProperty("destructive", true);
    connect(remettreAZero_, &QPushButton::clicked, this, &ResetPane::reset);
    form->addWidget(remettreAZero_, 0, Qt::AlignLeft);
    enCours_ = access::busyBar(formulaire_);
    form->addWidget(enCours_);
    column->addWidget(formulaire_);

    verrou_ = calloutLabel(QStringLiteral("verrou"), QString(), QStringLiteral("lock"), content);
    verrou_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(verrou_);
    apresRemise_ = access::secondary(QString(), content);
    apresRemise_->setObjectName(QStringLiteral("apresRemise"));
    column->addWidget(apresRemise_);
    copieDeSecours_ = access::secondary(QString(), content);
    copieDeSecours_->setObjectName(QStringLiteral("copieDeSecours"));
    copieDeSecours_->setFont(callout(copieDeSecours_->font()));
    selectable(copieDeSecours_);
    column->addWidget(copieDeSecours_);
    QLabel* error = access::errorLine(session_, content);
    selectable(error);
    column->addWidget(error);
    column->addStretch();

    connect(motDePasse_, &QLineEdit::textEdited, this, &ResetPane::showHint);
    connect(phrase_, &QLineEdit::textEdited, this, &ResetPane::showHint);
    // What the store holds may have changed: read again, now if shown, else when shown next.
    for (auto signal :
         {&VaultSession::stageChanged, &VaultSession::isUnlockedChanged,
          &VaultSession::storeGenerationChanged, &VaultSession::fichesChanged, &VaultSession::familiesChanged,
          &VaultSession::attachmentsGenerationChanged, &VaultSession::travailChanged})
        connect(&session_, signal, this, &ResetPane::refreshWhenShown);
    for (auto signal : {&VaultSession::hasResetVaultChanged, &VaultSession::stageChanged,
                        &VaultSession::resetSafetyCopyPathChanged})
        connect(&session_, signal, this, &ResetPane::showSessionLines);
    connect(&session_, &VaultSession::isUnlockedChanged, this, [this] {
        if (!session_.isUnlocked()) {
            access::wipeField(motDePasse_);
            showHint();
        }
    });
    showHint();
    showSessionLines();
    // Nothing read until the pane appears.
    formulaire_->setVisible(false);
    verrou_->setVisible(false);
}

ResetPane::~ResetPane() = default;

void ResetPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) rafraichir();
}

void ResetPane::refreshWhenShown() {
    if (isVisible())
        rafraichir();
    else
        aRelire_ = true;
}

void ResetPane::rafraichir() {
    // A worker holds the store: read once it is done.
    if (session_.travail()) {
        aRelire_ = true;
        return;
    }
    aRelire_ = false;
    ++inventairesLus_;
    inventaire_ = reset::inventaireDeLaRemise(session_);
    const std::optional<std::string> warning = reset::avertissement(inventaire_);
    formulaire_->setVisible(warning.has_value());
    avertissement_->setText(warning ? q(*warning) : QString());
    formatInconnu_->setVisible(inventaire_.cas == InventaireDeLaRemise::Cas::formatIllisible);
    const std::optional<std::string> reason = reset::raisonDIndisponibilite(inventaire_);
    verrou_->setText(reason ? q(*reason) : QString());
    verrou_->setVisible(reason.has_value());
    showSessionLines();
}

void ResetPane::showHint() {
    const QString password = motDePasse_->text();
    const QString phrase = phrase_->text();
    const bool phraseMatches = reset::phraseConvient(phrase.toStdString());
    if (password.isEmpty()) {
        indication_->setText(QStringLiteral("Saisissez le mot de passe du tirelo pour continuer."));
        indication_->setProperty("symbol", QStringLiteral("info.circle"));
        indication_->setForegroundRole(QPalette::PlaceholderText);
        indication_->setPalette(QPalette());
        indication_->setVisible(true);
    } else if (!phrase.isEmpty() && !phraseMatches) {
        indication_->setText(QStringLiteral(
            "La phrase ne correspond pas encore : recopiez-la mot pour mot, majuscules comprises."));
        indication_->setProperty("symbol", QStringLiteral("exclamationmark.triangle"));
        indication_->setForegroundRole(QPalette::WindowText);
        colour(indication_, orange);
        indication_->setVisible(true);
    } else {
        indication_->setText(QString());
        indication_->setProperty("symbol", QVariant());
        indication_->setVisible(false);
    }
    remettreAZero_->setEnabled(!busy_ && phraseMatches && !password.isEmpty());
}

void ResetPane::showSessionLines() {
    const std::optional<std::string> after = reset::messageApresRemiseAZero(session_);
    apresRemise_->setText(after ? q(*after) : QString());
    apresRemise_->setVisible(after.has_value());
    const auto& path = session_.resetSafetyCopyPath();
    copieDeSecours_->setText(path ? QStringLiteral("Tirelo d'avant la remise à zéro : ") + q(*path)
                                  : QString());
    copieDeSecours_->setVisible(path.has_value());
}

void ResetPane::reset() {
    if (busy_) return;
    SecureBytes password = access::typedSecret(motDePasse_);
    const std::string phrase = phrase_->text().toStdString();
    // Emptied whatever the outcome.
    access::wipeField(motDePasse_);
    phrase_->clear();
    showHint();
    // The password's check runs off the event loop meanwhile.
    busy_ = true;
    enCours_->setVisible(true);
    for (QWidget* widget : {static_cast<QWidget*>(motDePasse_), static_cast<QWidget*>(phrase_)})
        widget->setEnabled(false);
    remettreAZero_->setEnabled(false);
    QPointer<ResetPane> self(this);
    reset::remettreAZero(session_, std::move(password), phrase, [self](bool) {
        if (!self) return;
        self->busy_ = false;
        self->enCours_->setVisible(false);
        self->motDePasse_->setEnabled(true);
        self->phrase_->setEnabled(true);
        self->showHint();
        self->rafraichir();
    });
}

std::string ResetPane::description() const {
    return std::string("ResetPane(motDePasse: ") + access::mask + ")";
}

std::ostream& operator<<(std::ostream& out, const ResetPane& view) { return out << view.description(); }
void PrintTo(const ResetPane& view, std::ostream* out) { *out << view; }

// --- Settings window ---------------------------------------------------------------------------

SettingsView::SettingsView(VaultSession& session, QWidget* updatePane, std::shared_ptr<FileChooser> chooser,
                           BackupPane::Import1PIF import1PIF, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("reglagesFenetre"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    onglets_ = new QTabWidget(this);
    onglets_->setObjectName(QStringLiteral("onglets"));
    onglets_->setFixedSize(620, 460);
    layout->addWidget(onglets_);

    struct Tab {
        QWidget* pane;
        const char* title;
        const char* symbol;
    };
    const Tab tabs[] = {
        {new ChangePasswordPane(session, onglets_), "Mot de passe", "lock"},
        {new CodeDeSecoursPane(session, onglets_), "Code de secours", "key.horizontal"},
        {new BackupPane(session, std::move(chooser), std::move(import1PIF), onglets_), "Sauvegarde",
         "externaldrive"},
        {new VerrouillagePane(session.preferences(), onglets_), "Verrouillage", "lock.rotation"},
        {updatePane, "Mise à jour", "arrow.down.circle"},
        {new ResetPane(session, onglets_), "Remise à zéro", "trash"},
    };
    for (const Tab& tab : tabs) {
        const int index = onglets_->addTab(tab.pane, views::symbolIcon(QString::fromLatin1(tab.symbol)),
                                           QString::fromUtf8(tab.title));
        onglets_->tabBar()->setTabData(index, QString::fromLatin1(tab.symbol));
    }
    // Wider when the six titles with their images need it, rather than hiding some of them
    // behind scroll arrows.
    onglets_->setFixedWidth(std::max(620, onglets_->tabBar()->sizeHint().width()));
    onglets_->setCurrentIndex(0);
}

SettingsView::~SettingsView() = default;

}  // namespace tirelo
