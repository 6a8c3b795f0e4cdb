/*
 * Shows the files attached to one entry and starts their adding, copying and removal through the
 * session. Changes of the vault or its attachments lead to `planifier`, which queues a single
 * `lister` to read the list and rebuild the rows. Added files come by two paths, the open panel
 * and the drop zone; both first obtain the entry to attach to, then hand over the whole batch.
 * While the session has work under way, the controls are disabled and a listing asked for
 * meanwhile is noted in `aRelire_`, to be made when the work ends.
 */
#include "Tirelo/views/FichiersJoints.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <string>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAttachments.h"
#include "Tirelo/session/VaultSessionDrafts.h"
#include "Tirelo/views/FileChooser.h"
#include "Tirelo/views/ViewKit.h"
#include "Tirelo/views/WorkProgressBar.h"

namespace tirelo {

using views::flatButton;
using views::plainLabel;
using views::qt;
using views::setSymbol;

namespace {

// The name proposed in the save panel: a bare name, never a path.
QString nomPropose(const std::string& filename) {
    std::string nom = keptFileName(filename);
    // These three designate folders, not a file that could be written, so a neutral name takes
    // their place.
    if (nom == "." || nom == ".." || nom == "/") nom = "fichier";
    return qt(nom);
}

}  // namespace

// --- Drop zone -----------------------------------------------------------------------------------

ZoneDeDepot::ZoneDeDepot(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("zoneDeDepot"));
    setAcceptDrops(true);
    setFixedHeight(62);
    auto* ligne = new QHBoxLayout(this);
    ligne->setAlignment(Qt::AlignCenter);
    icone_ = new QLabel(this);
    setSymbol(icone_, QStringLiteral("paperclip"), 12);
    libelle_ = plainLabel(FichiersJoints::texteDeLaZone(), this, "libelleDeLaZone");
    ligne->addWidget(icone_);
    ligne->addWidget(libelle_);
}

// `lister` asks for the low form as soon as there are rows, and for the full height again when
// there are none.
void ZoneDeDepot::setCompacte(bool compacte) { setFixedHeight(compacte ? 40 : 62); }

void ZoneDeDepot::setSurvole(bool value) {
    survole_ = value;
    libelle_->setText(value ? QStringLiteral("Déposer ici") : FichiersJoints::texteDeLaZone());
    // The text repaints by itself, but the fill and the border read `survole_` in `paintEvent`, so
    // the zone must be asked to repaint.
    update();
}

namespace {
// Files of this machine only.
bool porteDesFichiers(const QMimeData* data) {
    if (!data || !data->hasUrls()) return false;
    // One local file is enough: a drag mixing a web link and a file is taken, and `dropEvent`
    // leaves the link out.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) return true;
    return false;
}
}  // namespace

void ZoneDeDepot::dragEnterEvent(QDragEnterEvent* event) {
    // Disabled while files are being added: a drop would only be refused.
    if (!isEnabled() || !porteDesFichiers(event->mimeData())) return event->ignore();
    event->acceptProposedAction();
    // Lit only for a drag that was accepted; leaving or dropping puts it out.
    setSurvole(true);
}

void ZoneDeDepot::dragMoveEvent(QDragMoveEvent* event) {
    if (porteDesFichiers(event->mimeData())) event->acceptProposedAction();
}

void ZoneDeDepot::dragLeaveEvent(QDragLeaveEvent* event) {
    setSurvole(false);
    event->accept();
}

void ZoneDeDepot::dropEvent(QDropEvent* event) {
    // Done before the checks, so that a refused drop also clears the highlight: Qt sends no leave
    // event after a drop.
    setSurvole(false);
    // Asked again because work may have started, and disabled the zone, after the drag came in.
    if (!isEnabled() || !porteDesFichiers(event->mimeData())) return event->ignore();
    QList<QUrl> fichiers;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) fichiers.append(url);
    // Accepted before any file is read.
    event->acceptProposedAction();
    Q_EMIT deposes(fichiers);
}

void ZoneDeDepot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath forme;
    // The 1-pixel pen straddles the path, so half a pixel is taken off each side to keep the
    // stroke inside the widget. For a width of 200 the path runs from 0.5 to 199.5 and the stroke
    // covers 0 to 200.
    forme.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const QColor accent = palette().color(QPalette::Highlight);
    if (survole_) {
        QColor fond = accent;
        fond.setAlphaF(0.07);
        painter.fillPath(forme, fond);
    }
    QColor trait = survole_ ? accent : palette().color(QPalette::WindowText);
    if (!survole_) trait.setAlphaF(0.2);
    QPen pen(trait, 1);
    // Lengths count in pen widths: with a pen of 1, dashes of 5 pixels and gaps of 4.
    pen.setDashPattern({5, 4});
    painter.setPen(pen);
    painter.drawPath(forme);
}

// --- The view --------------------------------------------------------------------------------------

FichiersJoints::FichiersJoints(VaultSession& session, std::shared_ptr<FileChooser> choix, QWidget* parent)
    : QWidget(parent), session_(session), choix_(std::move(choix)) {
    setObjectName(QStringLiteral("fichiersJoints"));
    auto* colonne = new QVBoxLayout(this);
    colonne->setContentsMargins(0, 0, 0, 0);
    colonne->setSpacing(8);

    auto* enTete = new QHBoxLayout;
    QLabel* titre = plainLabel(QStringLiteral("Fichiers joints"), this, "titreDesFichiers");
    QFont font = titre->font();
    font.setWeight(QFont::Medium);
    font.setPointSizeF(font.pointSizeF() * 0.85);
    titre->setFont(font);
    ajouter_ = new QPushButton(QStringLiteral("Ajouter..."), this);
    ajouter_->setObjectName(QStringLiteral("ajouter"));
    ajouter_->setFlat(true);
    ajouter_->setCursor(Qt::PointingHandCursor);
    enTete->addWidget(titre);
    enTete->addStretch(1);
    enTete->addWidget(ajouter_);
    colonne->addLayout(enTete);

    lignes_ = new QWidget(this);
    lignes_->setObjectName(QStringLiteral("lignesDesFichiers"));
    listeDesLignes_ = new QVBoxLayout(lignes_);
    listeDesLignes_->setContentsMargins(0, 0, 0, 0);
    listeDesLignes_->setSpacing(8);
    colonne->addWidget(lignes_);

    zone_ = new ZoneDeDepot(this);
    colonne->addWidget(zone_);
    avancement_ = new WorkProgressBar(
        session_, {BackgroundWork::Kind::attachmentAdding, BackgroundWork::Kind::attachmentCopy}, this);
    colonne->addWidget(avancement_);

    connect(ajouter_, &QPushButton::clicked, this, &FichiersJoints::ajouter);
    connect(zone_, &ZoneDeDepot::deposes, this, &FichiersJoints::deposer);
    // Both signals go through `planifier`, so a change that raises the two of them still costs one
    // listing.
    connect(&session_, &VaultSession::attachmentsGenerationChanged, this, &FichiersJoints::planifier);
    connect(&session_, &VaultSession::vaultChanged, this, &FichiersJoints::planifier);
    connect(&session_, &VaultSession::travailChanged, this, &FichiersJoints::montrerLOccupation);
    // Called directly, not queued: no entry is set yet, so this hides the empty rows and gives the
    // zone its full height from the start.
    lister();
    // Work may already be running when the view is built, and its signal would then have come too
    // early to be heard.
    montrerLOccupation();
}

void FichiersJoints::montrerLOccupation() {
    // The rows stay listed; nothing that would reach the vault can be started meanwhile.
    const bool libre = !session_.travail();
    ajouter_->setEnabled(libre);
    zone_->setEnabled(libre);
    lignes_->setEnabled(libre);
    // A listing asked while the work held the vault is made at its end.
    if (libre && aRelire_) planifier();
}

QString FichiersJoints::texteDeLaZone() {
    return QStringLiteral("Glissez des fichiers ici, ") + qt(formatFileSize(attachments::limite)) +
           QStringLiteral(" au plus chacun");
}

void FichiersJoints::setFicheID(std::optional<Uuid> ficheID) {
    // Setting the same entry again would otherwise reread the vault and rebuild the rows for
    // nothing.
    if (ficheID == ficheID_) return;
    ficheID_ = ficheID;
    planifier();
}

void FichiersJoints::planifier() {
    // One listing is pending at most: three changes before the event loop runs again lead to a
    // single call of `lister`, which clears the flag.
    if (planifie_) return;
    planifie_ = true;
    // Queued: a row's own button may be the cause, still in its slot.
    QMetaObject::invokeMethod(this, &FichiersJoints::lister, Qt::QueuedConnection);
}

void FichiersJoints::lister() {
    // Cleared first, before the early return, or no later change could queue a listing.
    planifie_ = false;
    // A worker holding the vault is never waited on: the rows of the same entry stand, and the
    // work's end lists them again, since a relisting job that follows a write tells nothing more.
    aRelire_ = session_.travail() != nullptr;
    // The outer optional tells "never listed" from "listed for no entry". With A's rows shown
    // during work, a listing for A leaves them; after a switch to B it goes on, because A's files
    // must not stay under B. In both cases `aRelire_` remains set and the end of the work brings a
    // new listing.
    if (aRelire_ && listeDe_ && *listeDe_ == ficheID_) return;
    listeDe_ = ficheID_;
    piecesJointes_.clear();
    // Holding the shared pointer keeps the vault alive during the read. With no vault or no entry,
    // the list stays empty.
    const std::shared_ptr<Vault> open = session_.readableVault();
    if (ficheID_ && open) {
        try {
            piecesJointes_ = open->attachments(*ficheID_);
        } catch (...) {
            piecesJointes_.clear();  // an unreadable list shows empty, without a message
        }
    }
    // Taking an item out of the layout does not delete its widget, which still belongs to
    // `lignes_`. The old row is hidden at once, since `deleteLater` acts only when control returns
    // to the event loop and it would otherwise show beside the new ones.
    while (QLayoutItem* item = listeDesLignes_->takeAt(0)) {
        if (QWidget* ligne = item->widget()) {
            ligne->hide();
            ligne->deleteLater();
        }
        delete item;
    }
    for (const Attachment& piece : piecesJointes_) listeDesLignes_->addWidget(ligneDeFichier(piece));
    lignes_->setVisible(!piecesJointes_.empty());
    zone_->setCompacte(!piecesJointes_.empty());
}

QWidget* FichiersJoints::ligneDeFichier(const Attachment& piece) {
    auto* ligne = new QFrame(lignes_);
    ligne->setObjectName(QStringLiteral("ligneDeFichier"));
    ligne->setProperty("attachmentID", qt(piece.id.uuidString()));
    // The selector is the row's object name, so the labels and buttons inside do not take the
    // background too.
    ligne->setStyleSheet(
        QStringLiteral("#ligneDeFichier { background: rgba(128,128,128,0.08); border-radius: 6px; }"));
    auto* rangee = new QHBoxLayout(ligne);
    rangee->setContentsMargins(10, 7, 10, 7);
    rangee->setSpacing(10);
    auto* icone = new QLabel(ligne);
    icone->setObjectName(QStringLiteral("icone"));
    setSymbol(icone,
              piece.isDamaged ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("doc.fill"),
              16);
    rangee->addWidget(icone);
    auto* textes = new QVBoxLayout;
    textes->setSpacing(1);
    QLabel* nom =
        plainLabel(piece.isDamaged ? QStringLiteral("Fichier illisible") : qt(piece.filename), ligne, "nom");
    // The name's own width is ignored: a long one is cut short instead of widening the row and
    // pushing the buttons out of view.
    nom->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    textes->addWidget(nom);
    if (!piece.isDamaged) textes->addWidget(plainLabel(qt(piece.formattedSize()), ligne, "taille"));
    rangee->addLayout(textes, 1);
    rangee->addSpacing(8);
    // A damaged file offers no copy and shows no size, but it can still be removed.
    if (!piece.isDamaged) {
        QToolButton* copie = flatButton(ligne, "enregistrerUneCopie", QStringLiteral("square.and.arrow.down"),
                                        QStringLiteral("Enregistrer une copie"));
        // The lambda holds its own copy of the attachment, because the next listing empties
        // `piecesJointes_` and a reference into it would dangle.
        connect(copie, &QToolButton::clicked, this, [this, piece] { enregistrerUneCopie(piece); });
        rangee->addWidget(copie);
    }
    QToolButton* retrait =
        flatButton(ligne, "retirer", QStringLiteral("trash"),
                   QStringLiteral("Retirer ce fichier. Il n'y a pas de corbeille : c'est définitif"));
    connect(retrait, &QToolButton::clicked, this, [this, id = piece.id] { retirer(id); });
    rangee->addWidget(retrait);
    return ligne;
}

void FichiersJoints::ajouter() {
    // The panel belongs to the window and answers later, so this view may be gone by then; the
    // guarded pointer turns null in that case and the answer is dropped.
    QPointer<FichiersJoints> moi(this);
    FileChooser::Panel panneau;
    panneau.objectName = QStringLiteral("panneauDOuverture");
    choix_->chooseFilesToOpen(window(), panneau, [moi](const QStringList& choisis) {
        std::vector<std::filesystem::path> fichiers;
        for (const QString& fichier : choisis) fichiers.emplace_back(fichier.toStdString());
        if (moi) moi->ajouterDepuisLImporteur(fichiers);
    });
}

void FichiersJoints::ajouterDepuisLImporteur(const std::vector<std::filesystem::path>& fichiers) {
    // A cancelled panel answers with an empty list; stopping here keeps the draft step from
    // running for nothing.
    if (fichiers.empty()) return;
    const std::optional<Uuid> fiche =
        drafts::enregistrerAvantLesFichiersJoints(session_, session_.clock().now());
    // Without an entry there is nothing to attach to, so the batch is given up.
    if (!fiche) return;
    attachments::joindreDesFichiers(session_, fichiers, *fiche, session_.clock().now(), Uuid::random());
}

void FichiersJoints::deposer(const QList<QUrl>& fichiers) {
    std::vector<std::filesystem::path> chemins;
    // Filtered here as well, since this method is public and may be given URLs that did not come
    // through the zone.
    for (const QUrl& url : fichiers)
        if (url.isLocalFile()) chemins.emplace_back(url.toLocalFile().toStdString());
    if (chemins.empty()) return;
    // After the drop has been answered.
    QMetaObject::invokeMethod(
        this, [this, chemins, lot = Uuid::random()] { joindreLesFichiersDeposes(chemins, lot); },
        Qt::QueuedConnection);
}

// Same steps as `ajouterDepuisLImporteur`, except that the batch identifier comes from the caller.
void FichiersJoints::joindreLesFichiersDeposes(const std::vector<std::filesystem::path>& fichiers,
                                               const Uuid& lot) {
    const std::optional<Uuid> fiche =
        drafts::enregistrerAvantLesFichiersJoints(session_, session_.clock().now());
    if (!fiche) return;
    attachments::joindreDesFichiers(session_, fichiers, *fiche, session_.clock().now(), lot);
}

void FichiersJoints::enregistrerUneCopie(const Attachment& piece) {
    QPointer<FichiersJoints> moi(this);
    FileChooser::Panel panneau;
    panneau.objectName = QStringLiteral("panneauDEnregistrement");
    panneau.title = QStringLiteral("Cette copie sera enregistrée EN CLAIR, hors du tirelo.");
    panneau.proposedName = nomPropose(piece.filename);
    // The attachment is copied into the answer because its row may be rebuilt while the panel is
    // open. An empty destination means the panel was cancelled, and nothing is written.
    choix_->chooseFileToSave(window(), panneau, [moi, piece](const QString& destination) {
        if (moi && !destination.isEmpty())
            attachments::enregistrerLaPieceJointe(moi->session_, piece,
                                                  std::filesystem::path(destination.toStdString()));
    });
}

// No listing is asked for here: the rows follow the session's signals.
void FichiersJoints::retirer(const Uuid& id) { attachments::supprimerLaPieceJointe(session_, id); }

}  // namespace tirelo
