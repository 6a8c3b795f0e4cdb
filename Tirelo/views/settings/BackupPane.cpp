/*
 * Runs the export, restore and 1Password import of the vault from one settings pane. Each action
 * asks the chooser for a file, hands the path to the session's functions and reports through
 * setMessage() in a callback. Restoring takes more steps: the chosen file is verified,
 * setARestaurer() keeps its path and asks for confirmation, and confirmRestore() starts the work.
 * showState() redraws the buttons, notes and messages from the session and message_, after a
 * session signal or a new message. Callbacks hold a QPointer to the pane, since it may be gone
 * when they run.
 */
#include "Tirelo/views/settings/BackupPane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionRestore.h"
#include "Tirelo/session/VaultSessionWork.h"
#include "Tirelo/views/FileChooser.h"
#include "Tirelo/views/ViewKit.h"
#include "Tirelo/views/WorkProgressBar.h"

namespace tirelo {

namespace {
using views::callout;
using views::pushButton;
using views::qt;
using views::selectable;
}  // namespace

// Already ends in the suffix that avecSuffixe() looks for, so accepting the proposed name adds
// nothing to it.
const QString BackupPane::nomPropose = QStringLiteral("tirelo-sauvegarde.tirelo");

namespace {
const QString backupFilter = QStringLiteral("Sauvegardes Tirelo (*.tirelo)");
const QString onePasswordFilter = QStringLiteral("Fichiers 1Password (*.1pif)");
}  // namespace

// Adds the suffix unless the path has it in any letter case: "perso" becomes "perso.tirelo",
// "perso.TIRELO" stays as it is, and "perso.zip" becomes "perso.zip.tirelo". An empty path would
// become ".tirelo", so callers must turn away an empty choice first.
QString BackupPane::avecSuffixe(const QString& path) {
    return path.endsWith(QStringLiteral(".tirelo"), Qt::CaseInsensitive) ? path
                                                                         : path + QStringLiteral(".tirelo");
}

// The import function may be empty, which leaves the import button disabled. The chooser is used
// without a null check, so it must be given.
BackupPane::BackupPane(VaultSession& session, std::shared_ptr<FileChooser> chooser, Import1PIF import1PIF,
                       QWidget* parent)
    : QWidget(parent), session_(session), chooser_(std::move(chooser)), import1PIF_(std::move(import1PIF)) {
    setObjectName(QStringLiteral("sauvegardePane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addWidget(views::secondary(
        QStringLiteral(
            "Une sauvegarde contient tout le tirelo, déjà chiffré. Elle se rouvre avec votre mot de "
            "passe, sur n'importe quelle machine."),
        this));
    // The three builders create the widgets that showState() writes to, so they must all run
    // before its first call. Their order is also the order on the page.
    buildButtons(column);
    buildNotes(column);
    buildStatusLines(column);

    // The loop compiles only while the four signals have the same signature, since the list needs
    // a single pointer type. showState() reads everything afresh, so it need not know which signal
    // came.
    for (auto signal : {&VaultSession::stageChanged, &VaultSession::isUnlockedChanged,
                        &VaultSession::lastSafetyCopyPathChanged, &VaultSession::travailChanged})
        connect(&session_, signal, this, &BackupPane::showState);
    showState();
}

void BackupPane::buildButtons(QVBoxLayout* column) {
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    exporter_ = pushButton(QStringLiteral("exporter"), QStringLiteral("Exporter une sauvegarde..."), this);
    restaurer_ = pushButton(QStringLiteral("restaurer"), QStringLiteral("Restaurer une sauvegarde..."), this);
    importer_ = pushButton(QStringLiteral("importer1pif"),
                           QStringLiteral("Importer depuis 1Password (.1pif)..."), this);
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
}

void BackupPane::buildNotes(QVBoxLayout* column) {
    QLabel* note = views::secondary(
        QStringLiteral(
            "Chaque élément du fichier .1pif devient une nouvelle fiche, sans rangement ni "
            "vérification de doublon. Seuls les identifiants et les notes sécurisées sont importés ; "
            "les autres types (carte bancaire, identité...) sont ignorés et comptés dans le résultat."),
        this);
    note->setFont(callout(note->font()));
    column->addWidget(note);

    // Starts empty: its text depends on the session's stage and is set by showState().
    noteDeRestauration_ = views::secondary(QString(), this);
    noteDeRestauration_->setObjectName(QStringLiteral("noteDeRestauration"));
    noteDeRestauration_->setFont(callout(noteDeRestauration_->font()));
    column->addWidget(noteDeRestauration_);
}

void BackupPane::buildStatusLines(QVBoxLayout* column) {
    messageLabel_ = views::secondary(QString(), this);
    messageLabel_->setObjectName(QStringLiteral("message"));
    column->addWidget(messageLabel_);

    // Limited to the three kinds of work this pane offers. It is created before the error line,
    // which takes it as an argument.
    avancement_ = new WorkProgressBar(session_,
                                      {BackgroundWork::Kind::backupExport, BackgroundWork::Kind::restore,
                                       BackgroundWork::Kind::onePasswordImport},
                                      this);
    column->addWidget(avancement_);

    copieDeSecours_ = views::secondary(QString(), this);
    copieDeSecours_->setObjectName(QStringLiteral("copieDeSecours"));
    copieDeSecours_->setFont(callout(copieDeSecours_->font()));
    selectable(copieDeSecours_);
    column->addWidget(copieDeSecours_);

    QLabel* error = views::errorLine(session_, this, avancement_);
    selectable(error);
    column->addWidget(error);
    column->addStretch();
}

BackupPane::~BackupPane() = default;

// Sets the whole state of the pane on each call instead of tracking changes, so it can be called
// at any time after construction.
void BackupPane::showState() {
    const VaultSession::Stage stage = session_.stage();
    // A first-run device has no vault to unlock yet, so restoring is open there as well as when
    // unlocked. In a locked stage the button is disabled and the note says to unlock first.
    const bool canRestore = stage == VaultSession::Stage::unlocked || stage == VaultSession::Stage::firstRun;
    // One long work at a time: the session would refuse a second.
    const bool free = !session_.travail();
    exporter_->setEnabled(free);
    restaurer_->setEnabled(canRestore && free);
    // Import adds to the open vault, so unlike restoring it also needs the session unlocked,
    // besides an import function and no other work running.
    importer_->setEnabled(session_.isUnlocked() && import1PIF_ != nullptr && free);
    if (canRestore) {
        noteDeRestauration_->setText(QStringLiteral(
            "Restaurer remplace tout le contenu du tirelo de cet appareil par celui de la sauvegarde, "
            "puis referme le tirelo."));
        // Setting an invalid QVariant removes the dynamic property, so the lock symbol set by the
        // other branch does not stay after an unlock.
        noteDeRestauration_->setProperty("symbol", QVariant());
    } else {
        noteDeRestauration_->setText(QStringLiteral(
            "Restaurer efface tout le contenu de cet appareil : il faut d'abord déverrouiller le "
            "tirelo avec votre mot de passe."));
        noteDeRestauration_->setProperty("symbol", QStringLiteral("lock"));
    }
    // No message hides the label entirely, so it leaves no empty line in the column.
    messageLabel_->setText(message_.value_or(QString()));
    messageLabel_->setVisible(message_.has_value());
    const auto& path = session_.lastSafetyCopyPath();
    copieDeSecours_->setText(path ? QStringLiteral("Contenu précédent mis à l'abri ici : ") + qt(*path)
                                  : QString());
    copieDeSecours_->setVisible(path.has_value());
}

// An empty optional clears the message. The call also refreshes the rest of the pane, because it
// goes through showState().
void BackupPane::setMessage(std::optional<QString> text) {
    message_ = std::move(text);
    showState();
}

// Keeps the path to restore and opens the confirmation box if none is open. An empty path only
// clears the stored one. While a box is open the path would change under it without a new
// question, which is why chooseBackupToRestore() stops when confirmation_ is set.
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
        // The extra paragraph is added only when the check of the backup reported another code.
        if (ramenerUnAutreCode) text += QStringLiteral("\n\n") + qt(messages::restoreBringsBackOtherCode);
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
        // The box deletes itself once closed, so no code here has to, and a new one is built for
        // each question.
        box->setAttribute(Qt::WA_DeleteOnClose);
        confirmation_ = box;
        QPointer<QPushButton> replaceButton(replace);
        // confirmation_ is cleared before confirmRestore(), which would otherwise call close() on
        // the box that is just finishing.
        connect(box, &QMessageBox::finished, this, [this, box, replaceButton] {
            // Only a click on the replace button counts as a yes. Cancel, Escape or closing the
            // box forgets the path, so nothing is left to restore.
            const bool confirmed = replaceButton && box->clickedButton() == replaceButton.data();
            confirmation_ = nullptr;
            if (confirmed)
                confirmRestore();
            else
                aRestaurer_.reset();
        });
        // open() returns at once, without a nested event loop; the answer comes through the
        // handler above.
        box->open();
    }
}

// Gives null when no box is open, since qobject_cast passes a null pointer through.
QMessageBox* BackupPane::confirmation() const { return qobject_cast<QMessageBox*>(confirmation_); }

void BackupPane::exportBackup() {
    QPointer<BackupPane> self(this);
    chooser_->chooseFileToSave(
        window(),
        {.nameFilter = backupFilter, .proposedName = nomPropose, .defaultSuffix = QStringLiteral("tirelo")},
        [self](const QString& chosen) {
            // An empty path means no file was chosen, and nothing is started or reported.
            if (!self || chosen.isEmpty()) return;
            restore::exportBackup(self->session_, std::filesystem::path(avecSuffixe(chosen).toStdString()),
                                  [self](bool written) {
                                      // After a failed export the message is cleared, so an
                                      // earlier success text cannot remain and be taken for this
                                      // one.
                                      if (self)
                                          self->setMessage(written ? std::optional<QString>(
                                                                         QStringLiteral("Sauvegarde écrite."))
                                                                   : std::nullopt);
                                  });
        });
}

// First half of a restore: choose, verify, then ask. Nothing is replaced here; that waits for
// confirmRestore().
void BackupPane::chooseBackupToRestore() {
    setMessage(std::nullopt);
    QPointer<BackupPane> self(this);
    chooser_->chooseFileToOpen(window(), {.nameFilter = backupFilter}, [self](const QString& chosen) {
        if (!self || chosen.isEmpty()) return;
        // Checked before anything is asked: a file that is no backup is refused at once.
        self->setMessage(QStringLiteral("Vérification de la sauvegarde avant de remplacer le tirelo..."));
        restore::verifierUneSauvegarde(self->session_, std::filesystem::path(chosen.toStdString()),
                                       [self, chosen](std::optional<restore::VerifiedBackup> verdict) {
                                           // A confirmation shown meanwhile, for a file chosen
                                           // while this one was checked, stays the only one.
                                           if (!self || self->confirmation_) return;
                                           self->setMessage(std::nullopt);
                                           // Without a verdict no question is asked, and the
                                           // checking message has already been removed.
                                           if (verdict)
                                               self->setARestaurer(chosen, verdict->ramenerUnAutreCode);
                                       });
    });
}

// Second half of a restore, reached from the confirmation box. Without a stored path it does
// nothing.
void BackupPane::confirmRestore() {
    if (!aRestaurer_) return;
    // The path is copied out and the stored one cleared before the work starts, so a second call
    // finds nothing to restore.
    const QString path = *aRestaurer_;
    aRestaurer_.reset();
    if (confirmation_) confirmation_->close();
    setMessage(QStringLiteral("Vérification de la sauvegarde avant de remplacer le tirelo..."));
    // Finished tasks are dropped at the next restore rather than in the callback, which keeps the
    // list from growing with each one.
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
    // The pane holds on to a restore only while it still runs; a null task, or one that ended
    // before the call returned, is not stored.
    if (task && !task->estTerminee()) restaurations_.push_back(std::move(task));
}

// The old message is cleared even when there is no import function, before the early return.
void BackupPane::import1pif() {
    setMessage(std::nullopt);
    if (!import1PIF_) return;
    QPointer<BackupPane> self(this);
    chooser_->chooseFileToOpen(window(), {.nameFilter = onePasswordFilter}, [self](const QString& chosen) {
        // The import function is tested again because this runs later, when the chooser answers.
        if (!self || chosen.isEmpty() || !self->import1PIF_) return;
        // The clock is read here, once the file is chosen, so the time passed is that of the
        // import and not of the button press.
        self->import1PIF_(
            self->session_, std::filesystem::path(chosen.toStdString()), self->session_.clock().now(),
            [self](std::optional<std::string> summary) {
                // The summary is shown as the import function wrote it; without one the message
                // line is emptied.
                if (self) self->setMessage(summary ? std::optional<QString>(qt(*summary)) : std::nullopt);
            });
    });
}

}  // namespace tirelo
