/*
 * Turns the Updater's signals into message boxes and a progress window, and the user's choices
 * back into calls on the Updater. A new version leads to proposer, its accept button to
 * telecharger, which opens the progress window and starts the installation. The signal that ends
 * it, whether installed, saved or failed, first closes that window and then may show a result.
 * dialogue_ and progression_ track the current message box and the current progress window, so
 * that a new one replaces the old. Nothing here blocks: answers arrive through button signals.
 */
#include "Tirelo/updates/UpdateWindows.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

namespace tirelo {

namespace {

const QString titre = QStringLiteral("Mise à jour de Tirelo");

// Falls back to the full version when the feed gives no short one.
QString shown(const AppcastItem& article) {
    return article.versionCourte.isEmpty() ? article.version : article.versionCourte;
}

}  // namespace

// The Updater is kept by reference and must outlive this object's use of it. Passing `this` as
// context makes Qt drop the connections when this object is destroyed.
UpdateWindows::UpdateWindows(Updater& updater, QString versionCourteInstallee, QObject* parent)
    : QObject(parent), updater_(updater), versionCourteInstallee_(std::move(versionCourteInstallee)) {
    // `demande` tells whether the user asked for the check. The progress window closes in both
    // cases, but an unasked check that finds nothing stays silent.
    connect(&updater_, &Updater::aJour, this, [this](bool demande) {
        fermerLaProgression();
        if (!demande) return;
        montrer(QStringLiteral("miseAJourAJour"), QStringLiteral("Tirelo est à jour."),
                QStringLiteral("La version %1 est la plus récente.").arg(versionCourteInstallee_));
    });
    // The flag is ignored: a new version is offered even when nobody asked.
    connect(&updater_, &Updater::nouvelleVersion, this,
            [this](const AppcastItem& article, bool) { proposer(article); });
    // As with aJour, a failure the user did not ask for closes the progress window and shows no
    // message.
    connect(&updater_, &Updater::echec, this, [this](UpdateError erreur, bool demande) {
        fermerLaProgression();
        if (!demande) return;
        montrer(QStringLiteral("miseAJourEchec"), QStringLiteral("La mise à jour a échoué."),
                messageDErreur(erreur));
    });
    connect(
        &updater_, &Updater::installee, this,
        [this](const AppcastItem& article, const QString& executable, bool demande) {
            fermerLaProgression();
            // The user chose "Installer et redémarrer".
            if (demande) return updater_.redemarrer(executable);
            // Reached when the update was installed without a request: the running program goes
            // on, and restarting is left to the user.
            QMessageBox* box = montrer(
                QStringLiteral("miseAJourInstallee"),
                QStringLiteral("La version %1 de Tirelo est installée.").arg(shown(article)),
                QStringLiteral("Elle servira au prochain démarrage de Tirelo. En redémarrant, le tirelo se "
                               "referme ; il se rouvre avec le même mot de passe."),
                false);
            QPushButton* restart =
                box->addButton(QStringLiteral("Redémarrer maintenant"), QMessageBox::AcceptRole);
            restart->setObjectName(QStringLiteral("redemarrer"));
            box->addButton(QStringLiteral("Plus tard"), QMessageBox::RejectRole)
                ->setObjectName(QStringLiteral("plusTard"));
            // `executable` is captured by copy, because the signal's reference may be gone by the
            // time the button is clicked.
            connect(restart, &QPushButton::clicked, this,
                    [this, executable] { updater_.redemarrer(executable); });
        });
    // Shown whether or not the user asked, since the file still has to be installed by hand or by
    // the package manager.
    connect(&updater_, &Updater::enregistree, this,
            [this](const AppcastItem& article, const QString& chemin, bool, SaveReason raison) {
                fermerLaProgression();
                // Any reason other than sansEchangeAtomique gets the package manager text, so a
                // new SaveReason would need its own branch here.
                const QString why =
                    raison == SaveReason::sansEchangeAtomique
                        ? QStringLiteral(
                              "Le système de fichiers du dossier de Tirelo ne permet pas de le remplacer "
                              "d'un seul coup : pour ne jamais rester sans programme installé, Tirelo "
                              "ne s'est pas mis à jour lui-même. Installez cette version à partir de ce "
                              "fichier.")
                        : QStringLiteral(
                              "Tirelo a été installé par le gestionnaire de paquets du système : c'est "
                              "lui qui installe cette version. Tirelo ne s'est pas mis à jour lui-même.");
                // The two-argument form of arg fills both places in one pass, so a path that
                // contains "%2" is not altered by the second value.
                montrer(QStringLiteral("miseAJourEnregistree"),
                        QStringLiteral("La version %1 de Tirelo est téléchargée et sa signature vérifiée.")
                            .arg(shown(article)),
                        QStringLiteral("Le fichier est enregistré ici :\n%1\n\n%2").arg(chemin, why));
            });
}

// Both windows are created without a parent, so no other object deletes them if they are still
// open. Deleting a null pointer does nothing.
UpdateWindows::~UpdateWindows() {
    delete dialogue_.data();
    delete progression_.data();
}

QString UpdateWindows::messageDErreur(UpdateError erreur) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // an error added without a message.
    switch (erreur) {
        case UpdateError::reseau: return QStringLiteral("Le serveur des mises à jour n'a pas pu être joint.");
        case UpdateError::certificat:
            return QStringLiteral(
                "Le certificat du serveur des mises à jour n'a pas été accepté : la connexion n'est pas "
                "sûre.");
        case UpdateError::redirectionNonSure:
            return QStringLiteral("Le serveur des mises à jour renvoie vers une adresse non sécurisée.");
        case UpdateError::delaiDepasse:
            return QStringLiteral("Le serveur des mises à jour n'a pas répondu à temps.");
        case UpdateError::tropGrand:
            return QStringLiteral("La réponse du serveur des mises à jour est trop grande.");
        case UpdateError::fluxIllisible: return QStringLiteral("La liste des versions est illisible.");
        // Concerns the address announced for the update's file, whereas redirectionNonSure is
        // about where the server sends the request.
        case UpdateError::adresseNonSure:
            return QStringLiteral(
                "Le fichier de la mise à jour n'est pas proposé à une adresse sécurisée : il n'a "
                "pas été téléchargé.");
        case UpdateError::tailleInattendue:
            return QStringLiteral("Le fichier téléchargé n'a pas la taille annoncée : il a été écarté.");
        case UpdateError::signatureInvalide:
            return QStringLiteral(
                "La signature du fichier téléchargé n'est pas celle de l'éditeur de Tirelo : il a été "
                "écarté.");
        case UpdateError::archiveInvalide:
            return QStringLiteral(
                "Le fichier téléchargé n'est pas une archive de Tirelo que cette version sait installer : il "
                "a "
                "été écarté.");
        case UpdateError::versionAncienne:
            return QStringLiteral(
                "Le fichier signé contient une version qui n'est pas plus récente que celle installée : il a "
                "été "
                "écarté et rien n'a changé.");
        case UpdateError::installationImpossible:
            return QStringLiteral("Le dossier de Tirelo n'a pas pu être remplacé : rien n'a changé.");
        case UpdateError::enregistrementImpossible:
            return QStringLiteral(
                "Le fichier vérifié n'a pas pu être enregistré dans le dossier des téléchargements.");
    }
    // Reached only by a value outside the enumerators listed above; the caller then shows an empty
    // detail text.
    return {};
}

// Shows one message at a time and returns its box so that the caller can add buttons and connect
// them. The box deletes itself when closed, so the pointer must not be kept past that.
QMessageBox* UpdateWindows::montrer(const QString& nom, const QString& texte, const QString& details,
                                    bool avecOk) {
    // With WA_DeleteOnClose, close defers the deletion to the event loop, so a box whose own
    // button led here is not destroyed in the middle of its signal.
    if (dialogue_) dialogue_->close();
    auto* box = new QMessageBox(QMessageBox::Information, titre, texte, QMessageBox::NoButton);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(nom);
    box->setInformativeText(details);
    // Versions and paths come from outside: never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (avecOk)
        box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole)->setObjectName(QStringLiteral("ok"));
    dialogue_ = box;
    // open makes the dialog modal but returns at once, unlike exec.
    box->open();
    return box;
}

void UpdateWindows::proposer(const AppcastItem& article) {
    // An offer replaces any progress window still showing, so the two are not on screen together.
    fermerLaProgression();
    // Read once, so that the explanation and the button's label describe the same outcome:
    // replacing the folder, or saving the file.
    const bool surPlace = updater_.installeSurPlace();
    const QString details =
        surPlace ? QStringLiteral(
                       "Vous avez la version %1. Tirelo vérifie la signature du fichier, remplace son "
                       "dossier puis redémarre ; le tirelo se rouvre avec le même mot de passe.")
                       .arg(versionCourteInstallee_)
                 : QStringLiteral(
                       "Vous avez la version %1. Tirelo a été installé par le gestionnaire de paquets du "
                       "système : le fichier, une fois sa signature vérifiée, est enregistré dans le "
                       "dossier des téléchargements, et c'est le gestionnaire de paquets qui l'installe.")
                       .arg(versionCourteInstallee_);
    QMessageBox* box = montrer(QStringLiteral("miseAJourDisponible"),
                               QStringLiteral("La version %1 de Tirelo est disponible.").arg(shown(article)),
                               details, false);
    QPushButton* install =
        box->addButton(surPlace ? QStringLiteral("Installer et redémarrer") : QStringLiteral("Télécharger"),
                       QMessageBox::AcceptRole);
    install->setObjectName(QStringLiteral("installer"));
    // Has no connection of its own: it closes the box and the Updater is not told.
    box->addButton(QStringLiteral("Plus tard"), QMessageBox::RejectRole)
        ->setObjectName(QStringLiteral("plusTard"));
    // The article is copied into the lambda, as the click comes after the signal that carried it
    // has returned.
    connect(install, &QPushButton::clicked, this, [this, article] { telecharger(article); });
}

// Prepares the window completely before starting the Updater, so that even an outcome signalled
// from within installer finds progression_ set and can close it.
void UpdateWindows::telecharger(const AppcastItem& article) {
    fermerLaProgression();
    auto* progress = new QProgressDialog;
    auto* label =
        new QLabel(QStringLiteral("Téléchargement et vérification de la version %1...").arg(shown(article)));
    // The version comes from the feed and must not be read as markup. The dialog takes ownership
    // of the label.
    label->setTextFormat(Qt::PlainText);
    progress->setLabel(label);
    progress->setCancelButtonText(QStringLiteral("Annuler"));
    // An empty range shows a busy indicator instead of a percentage.
    progress->setRange(0, 0);
    progress->setObjectName(QStringLiteral("miseAJourTelechargement"));
    progress->setWindowTitle(titre);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    // By default QProgressDialog waits four seconds before showing itself.
    progress->setMinimumDuration(0);
    // canceled is emitted by the button and also when the window is closed, so either one stops
    // the update.
    connect(progress, &QProgressDialog::canceled, &updater_, &Updater::annuler);
    progression_ = progress;
    progress->open();
    updater_.installer(article);
}

// Does nothing without a progress window, so every handler may call it first.
void UpdateWindows::fermerLaProgression() {
    if (!progression_) return;
    QProgressDialog* progress = progression_;
    // Cleared before closing, so that a nested call returns at once.
    progression_ = nullptr;
    // Closing a QProgressDialog emits canceled. Without this disconnect, taking the window away
    // after a finished update would call annuler as if the user had cancelled.
    progress->disconnect(&updater_);
    progress->close();
}

}  // namespace tirelo
