/*
 * Draws a spreadsheet import sheet and keeps it in step with a shared model. A click or a pick
 * goes to the model, whose signals lead through `planifier` to `actualiser`, which copies the
 * model's state back into the widgets; no handler changes the display by itself. The widgets must
 * all be built before the first refresh, since `actualiser` uses them unchecked. Two other paths
 * run beside this one: the progress bar locks and unlocks the controls around an import, and a
 * change of the session's import model makes the sheet empty its column texts, hide and delete
 * itself.
 */
#include "Tirelo/views/AssistantDImport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "Tirelo/session/ImportDeTableau.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionImport.h"
#include "Tirelo/session/VaultSessionWork.h"
#include "Tirelo/views/FileChooser.h"
#include "Tirelo/views/TypedSecret.h"
#include "Tirelo/views/ViewKit.h"
#include "Tirelo/views/WorkProgressBar.h"

namespace tirelo {

namespace {

using views::qt;

QLabel* texte(const QString& text, QWidget* parent, bool wrap = false) {
    QLabel* label = views::plainLabel(text, parent);
    label->setWordWrap(wrap);
    return label;
}

// A palette role rather than a fixed colour, so the text follows the theme. A label that changes
// style must leave this role again, as the notice does in `actualiser`.
void secondaire(QWidget* widget) { widget->setForegroundRole(QPalette::PlaceholderText); }

// The label's text holds cells of the file: overwritten where it lies (the label's own buffer,
// which it shares) before it is replaced.
void remplacer(QLabel* label, const QString& text) {
    QString ancien = label->text();
    views::wipe(ancien);
    label->setText(text);
}

// A symbol by its name, kept in the `symbol` property, at the height of a line of text.
void dessiner(QLabel* label, const QString& symbole) {
    // The pixmap cannot tell which symbol it came from; the property can.
    label->setProperty("symbol", symbole);
    // The height is read at the time of the call: after a change of the label's font the symbol
    // must be drawn again.
    const int side = label->fontMetrics().height();
    label->setPixmap(views::symbolIcon(symbole).pixmap(side, side));
}

// UTF-8 bytes, turned into a QString by `fromUtf8` where the notice is shown.
constexpr const char* avisDeFeuilleImportee =
    "Cette feuille vient d'être importée. L'importer de nouveau n'ajoutera pas ses secrets une seconde fois.";

}  // namespace

// The shared pointer keeps the model alive after the session has let go of it, so the comparison
// in `suivreLaSession` and the accessors stay valid until the sheet is destroyed.
AssistantDImport::AssistantDImport(VaultSession& session, std::shared_ptr<ImportDeTableau> assistant,
                                   QWidget* parent)
    : QDialog(parent), session_(session), assistant_(std::move(assistant)) {
    setObjectName(QStringLiteral("assistantDImport"));
    setWindowTitle(QStringLiteral("Importer un tableau"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(700, 520);
    resize(760, 600);
    // Before the connections and the first `actualiser`, which dereference the widgets made here.
    construire();
    // Generic because each signal is its own member pointer; they all end in the same deferred
    // refresh.
    const auto suivre = [this](auto signal) {
        connect(assistant_.get(), signal, this, &AssistantDImport::planifier);
    };
    suivre(&ImportDeTableau::planChanged);
    suivre(&ImportDeTableau::rangDeLaFeuilleChanged);
    suivre(&ImportDeTableau::feuillesImporteesChanged);
    suivre(&ImportDeTableau::bilansChanged);
    suivre(&ImportDeTableau::rangerDansLaFamilleDeLaFeuilleChanged);
    // Not deferred like the others: the sheet must let go of the file's texts as soon as the
    // session changes its model.
    connect(&session_, &VaultSession::importDeTableauChanged, this, &AssistantDImport::suivreLaSession);
    // Called directly, so the sheet is already filled when it is first shown.
    actualiser();
}

// Covers a sheet destroyed by its parent without passing through `suivreLaSession`. A second pass
// over labels already emptied does no harm.
AssistantDImport::~AssistantDImport() { effacerLesExtraits(); }

void AssistantDImport::effacerLesExtraits() {
    // The rows themselves stay, with their pickers; their texts alone are emptied, through
    // `remplacer`, so the old cells are overwritten first.
    for (const ColumnRow& ligne : lignes_) {
        remplacer(ligne.titre, QString());
        remplacer(ligne.extraits, QString());
    }
}

void AssistantDImport::choisirUnTableau(FileChooser& chooser, QWidget* parent, Answer reponse) {
    FileChooser::Panel panel;
    panel.objectName = QStringLiteral("choixDUnTableau");
    panel.title = QStringLiteral(
        "Choisissez le tableau qui contient vos mots de passe (classeur Excel .xlsx, ou fichier .csv).");
    panel.nameFilter = QStringLiteral("*.xlsx *.xlsm *.xls *.csv *.tsv *.txt");
    panel.acceptLabel = QStringLiteral("Ouvrir");
    // The callback owns the answer, since this function returns before the user has chosen. An
    // empty path stands for a cancel and becomes an empty optional.
    chooser.chooseFileToOpen(parent, panel, [reponse = std::move(reponse)](const QString& path) {
        std::optional<std::filesystem::path> chosen;
        if (!path.isEmpty()) chosen = std::filesystem::path(path.toStdString());
        reponse(std::move(chosen));
    });
}

void AssistantDImport::importerUnTableau(VaultSession& session, FileChooser& chooser, QWidget* parent) {
    // The session is held by reference until the panel answers, so it must outlive the panel.
    choisirUnTableau(chooser, parent, [&session](std::optional<std::filesystem::path> chosen) {
        if (chosen) imports::ouvrirUnTableau(session, *chosen);
    });
}

QString AssistantDImport::libelleDuRole(ColumnRole role) {
    // Without a default case, the compiler can warn when a role is added and has no label here.
    switch (role) {
        case ColumnRole::subject: return QStringLiteral("Libellé");
        case ColumnRole::url: return QStringLiteral("URL");
        case ColumnRole::login: return QStringLiteral("Login");
        case ColumnRole::password: return QStringLiteral("Mot de passe");
        case ColumnRole::comment: return QStringLiteral("Commentaire");
        case ColumnRole::family: return QStringLiteral("Famille");
        case ColumnRole::other: return QStringLiteral("Autre, gardée en commentaire");
        case ColumnRole::ignored: return QStringLiteral("Ne pas importer");
    }
    // Reached by a value outside the listed roles: its label is empty.
    return {};
}

void AssistantDImport::construire() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addLayout(construireLEnTete());
    layout->addLayout(construireLesReglages());
    layout->addWidget(views::divider(this));
    // The one part with a stretch factor: extra height goes to the columns, and the header and
    // footer keep their own.
    layout->addWidget(construireLaTable(), 1);
    layout->addWidget(views::divider(this));
    layout->addLayout(construireLePied());
}

// The title and the sentence that names the file.
QVBoxLayout* AssistantDImport::construireLEnTete() {
    auto* entete = new QVBoxLayout;
    entete->setSpacing(6);
    QLabel* titre = texte(QStringLiteral("Importer un tableau"), this);
    titre->setObjectName(QStringLiteral("titreDeLAssistant"));
    QFont grand = titre->font();
    // Relative to the user's font, so it follows the system's text size: 10 points give 13.5.
    grand.setPointSizeF(grand.pointSizeF() * 1.35);
    grand.setBold(true);
    titre->setFont(grand);
    entete->addWidget(titre);
    // The file's name without its folders. The sentence is written once, as no refresh touches it.
    const QString fichier = qt(assistant_->adresse().filename().string());
    phrase_ =
        texte(QStringLiteral("« ") + fichier +
                  QStringLiteral(" ». Chaque rangée du tableau deviendra un secret. Vérifiez ce que contient "
                                 "chaque colonne, puis importez."),
              this, true);
    phrase_->setObjectName(QStringLiteral("phraseDeLAssistant"));
    secondaire(phrase_);
    entete->addWidget(phrase_);
    return entete;
}

// The sheet of the workbook, the title row, the family of the sheet.
QVBoxLayout* AssistantDImport::construireLesReglages() {
    auto* reglages = new QVBoxLayout;
    reglages->setSpacing(8);
    ligneDeFeuille_ = new QWidget(this);
    auto* ligne = new QHBoxLayout(ligneDeFeuille_);
    ligne->setContentsMargins(0, 0, 0, 0);
    QLabel* libelle = texte(QStringLiteral("Feuille du classeur"), ligneDeFeuille_);
    feuille_ = new QComboBox(ligneDeFeuille_);
    feuille_->setObjectName(QStringLiteral("feuilleDuClasseur"));
    feuille_->setAccessibleName(QStringLiteral("Feuille du classeur"));
    feuille_->setMaximumWidth(420);
    libelle->setBuddy(feuille_);
    ligne->addWidget(libelle);
    ligne->addWidget(feuille_, 1);
    ligne->addStretch(0);
    // The widest the row can usefully be: with a label of 130 and a spacing of 6, 420 + 130 + 6 =
    // 556. Beyond that the row stops growing, and the picker stays next to its label.
    ligneDeFeuille_->setMaximumWidth(420 + libelle->sizeHint().width() + ligne->spacing());
    // Decided once, at construction: a single sheet leaves nothing to choose. Refreshes fill the
    // picker but leave this visibility alone.
    ligneDeFeuille_->setVisible(assistant_->feuilles().size() >= 2);
    reglages->addWidget(ligneDeFeuille_);
    // `activated` comes from the user's choice alone, so the `setCurrentIndex` of a refresh does
    // not come back here as a new choice.
    connect(feuille_, &QComboBox::activated, this, [this](int rang) { assistant_->choisirLaFeuille(rang); });

    rangeeDeTitres_ = new QCheckBox(QStringLiteral("Ce tableau a une rangée de titres"), this);
    rangeeDeTitres_->setObjectName(QStringLiteral("rangeeDeTitres"));
    // `clicked`, not `toggled`: the `setChecked` of a refresh would emit `toggled` and write the
    // model's own value back to it.
    connect(rangeeDeTitres_, &QCheckBox::clicked, this,
            [this](bool active) { assistant_->setPremiereLigneEnTete(active); });
    reglages->addWidget(rangeeDeTitres_);
    // Created without text, because its label names the current sheet; `actualiser` sets it.
    rangerDansLaFamille_ = new QCheckBox(this);
    rangerDansLaFamille_->setObjectName(QStringLiteral("rangerDansLaFamille"));
    connect(rangerDansLaFamille_, &QCheckBox::clicked, this,
            [this](bool active) { assistant_->setRangerDansLaFamilleDeLaFeuille(active); });
    reglages->addWidget(rangerDansLaFamille_);
    return reglages;
}

// One row per column of the sheet under three headings; the rows come with each refresh.
QWidget* AssistantDImport::construireLaTable() {
    auto* defilement = new QScrollArea(this);
    defilement->setObjectName(QStringLiteral("tableDesColonnes"));
    defilement->setWidgetResizable(true);
    defilement->setFrameShape(QFrame::NoFrame);
    defilement->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    contenuDeLaGrille_ = new QWidget(defilement);
    auto* colonneDeGrille = new QVBoxLayout(contenuDeLaGrille_);
    colonneDeGrille->setContentsMargins(0, 4, 0, 4);
    grille_ = new QGridLayout;
    grille_->setHorizontalSpacing(18);
    grille_->setVerticalSpacing(10);
    // The samples take the spare width; the titles and pickers keep theirs.
    grille_->setColumnStretch(2, 1);
    const QString entetes[] = {QStringLiteral("Colonne du tableau"), QStringLiteral("Ce qu'elle contient"),
                               QStringLiteral("Exemples")};
    // The headings fill row 0 of the grid, so column n of the sheet goes to row n + 1.
    for (int c = 0; c < 3; ++c) {
        QLabel* label = texte(entetes[c], contenuDeLaGrille_);
        QFont petite = label->font();
        petite.setPointSizeF(petite.pointSizeF() * 0.85);
        label->setFont(petite);
        secondaire(label);
        grille_->addWidget(label, 0, c, Qt::AlignLeft);
    }
    colonneDeGrille->addLayout(grille_);
    // Keeps the rows together at the top when the sheet has few columns.
    colonneDeGrille->addStretch(1);
    defilement->setWidget(contenuDeLaGrille_);
    return defilement;
}

// The reports, the notice, the error, then the summary, the progress and the buttons.
QVBoxLayout* AssistantDImport::construireLePied() {
    auto* pied = new QVBoxLayout;
    pied->setSpacing(8);
    // Starts empty and holds its place above the notice; `actualiser` adds a line for each report.
    bilans_ = new QVBoxLayout;
    bilans_->setSpacing(8);
    pied->addLayout(bilans_);
    pied->addWidget(construireLAvis());
    // The error line needs the progress bar, which `construireLesActions` creates, yet must stand
    // above it. The place is therefore noted first: the reports and the notice make 2 items, so
    // the error is later inserted at index 2 and pushes the bar and the buttons down to 3 and 4.
    const int placeDeLErreur = pied->count();
    construireLesActions(pied);
    // Above the actions; silent while this sheet's own import runs.
    erreur_ = views::errorLine(session_, this, avancement_);
    erreur_->setObjectName(QStringLiteral("erreur"));
    pied->insertWidget(placeDeLErreur, erreur_);
    return pied;
}

QWidget* AssistantDImport::construireLAvis() {
    avis_ = new QWidget(this);
    avis_->setObjectName(QStringLiteral("avis"));
    auto* ligneDAvis = new QHBoxLayout(avis_);
    ligneDAvis->setContentsMargins(0, 0, 0, 0);
    symboleDeLAvis_ = new QLabel(avis_);
    symboleDeLAvis_->setObjectName(QStringLiteral("symboleDeLAvis"));
    texteDeLAvis_ = texte(QString(), avis_, true);
    texteDeLAvis_->setObjectName(QStringLiteral("texteDeLAvis"));
    ligneDAvis->addWidget(symboleDeLAvis_, 0, Qt::AlignTop);
    ligneDAvis->addWidget(texteDeLAvis_, 1);
    return avis_;
}

void AssistantDImport::construireLesActions(QVBoxLayout* pied) {
    auto* actions = new QHBoxLayout;
    resume_ = texte(QString(), this);
    resume_->setObjectName(QStringLiteral("resume"));
    secondaire(resume_);
    actions->addWidget(resume_, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    avancement_ = new WorkProgressBar(session_, {BackgroundWork::Kind::sheetImport}, this);
    connect(avancement_, &WorkProgressBar::enCoursChanged, this, &AssistantDImport::actualiserLOccupation);
    // Added to the footer before the row of buttons, which is begun earlier but added last: the
    // bar stands above them.
    pied->addWidget(avancement_);

    terminer_ = new QPushButton(this);
    terminer_->setObjectName(QStringLiteral("terminer"));
    // In a dialog, a focused auto-default button takes over the Enter key. Turned off here, so
    // Enter stays with the import button, the declared default.
    terminer_->setAutoDefault(false);
    connect(terminer_, &QPushButton::clicked, this, &AssistantDImport::terminer);
    actions->addWidget(terminer_);
    importer_ = new QPushButton(this);
    importer_->setObjectName(QStringLiteral("importer"));
    importer_->setDefault(true);
    connect(importer_, &QPushButton::clicked, this, &AssistantDImport::importerLaFeuille);
    actions->addWidget(importer_);
    pied->addLayout(actions);
}

void AssistantDImport::planifier() {
    // One choice can make the model emit several signals in a row: the first queues the refresh
    // and the others return here.
    if (planifie_) return;
    planifie_ = true;
    // Queued on `this`: if the sheet is destroyed first, Qt drops the call.
    QMetaObject::invokeMethod(this, &AssistantDImport::actualiser, Qt::QueuedConnection);
}

void AssistantDImport::actualiser() {
    // Cleared before anything is read, so a change signalled during the refresh queues another one
    // instead of being lost.
    planifie_ = false;
    const ImportDeTableau& a = *assistant_;
    const bool plusieurs = a.feuilles().size() >= 2;

    if (plusieurs) {
        const std::vector<std::string> noms = a.nomsDesFeuilles();
        // Filling the picker moves its current index several times; the blocker keeps those steps
        // silent until the end of this block.
        const QSignalBlocker silence(feuille_);
        // With an unchanged count the items are renamed in place rather than rebuilt, so the list
        // is not emptied under the user.
        if (feuille_->count() != static_cast<int>(noms.size())) {
            feuille_->clear();
            for (const std::string& nom : noms) feuille_->addItem(qt(nom));
        } else {
            for (int i = 0; i < feuille_->count(); ++i)
                feuille_->setItemText(i, qt(noms[static_cast<std::size_t>(i)]));
        }
        feuille_->setCurrentIndex(a.rangDeLaFeuille());
    }
    rangeeDeTitres_->setChecked(a.premiereLigneEnTete());
    rangerDansLaFamille_->setText(views::actionText(QStringLiteral("Ranger ces secrets dans une famille « ") +
                                                    qt(a.nomDeLaFeuille()) + QStringLiteral(" »")));
    rangerDansLaFamille_->setChecked(a.rangerDansLaFamilleDeLaFeuille());

    actualiserLesColonnes();

    const std::vector<std::string>& bilans = a.bilans();
    // Starts after the lines already shown: with 1 line and 3 reports, it adds `bilan1` and
    // `bilan2`. This relies on the model appending its reports, as lines already shown are neither
    // rewritten nor removed.
    for (std::size_t i = lignesDeBilan_.size(); i < bilans.size(); ++i) {
        auto* ligne = new QWidget(this);
        ligne->setObjectName(QStringLiteral("bilan%1").arg(i));
        auto* rang = new QHBoxLayout(ligne);
        rang->setContentsMargins(0, 0, 0, 0);
        auto* symbole = new QLabel(ligne);
        dessiner(symbole, QStringLiteral("checkmark.circle"));
        QLabel* label = texte(qt(bilans[i]), ligne, true);
        label->setObjectName(QStringLiteral("texteDuBilan"));
        secondaire(label);
        rang->addWidget(symbole, 0, Qt::AlignTop);
        rang->addWidget(label, 1);
        bilans_->addWidget(ligne);
        lignesDeBilan_.push_back(ligne);
    }

    // An imported sheet takes precedence over a warning: there is one notice line, and it shows
    // one or the other.
    const bool importee = a.feuillesImportees().contains(a.rangDeLaFeuille());
    if (importee) {
        texteDeLAvis_->setText(QString::fromUtf8(avisDeFeuilleImportee));
        dessiner(symboleDeLAvis_, QStringLiteral("info.circle"));
        // Drops the colour a former warning may have left on the label; the secondary role would
        // otherwise not give its usual colour.
        texteDeLAvis_->setPalette(QPalette());
        secondaire(texteDeLAvis_);
        avis_->setVisible(true);
    } else if (const auto& avertissement = a.avertissement()) {
        texteDeLAvis_->setText(qt(*avertissement));
        dessiner(symboleDeLAvis_, QStringLiteral("exclamationmark.triangle"));
        // Leaves the secondary role that the other notice sets, before the warning's colour is
        // applied.
        texteDeLAvis_->setForegroundRole(QPalette::WindowText);
        views::setTextColour(texteDeLAvis_, QColor(0xC4, 0x62, 0x00));
        avis_->setVisible(true);
    } else {
        texteDeLAvis_->clear();
        avis_->setVisible(false);
    }

    resume_->setText(qt(a.resume()));
    // As soon as one report exists something has been imported, and leaving no longer cancels it.
    terminer_->setText(a.bilans().empty() ? QStringLiteral("Annuler") : QStringLiteral("Terminer"));
    importer_->setText(plusieurs ? QStringLiteral("Importer cette feuille") : QStringLiteral("Importer"));
    // The same condition as in `actualiserLOccupation`: a change of the plan or the start or end
    // of an import can each alter it, so both places must agree.
    importer_->setEnabled(a.nombreDeLignesAImporter() > 0 && !avancement_->enCours());
}

// Works in two steps: the rows are rebuilt if the number of columns has changed, then every row,
// new or kept, is filled from the model. Keeping them preserves the pickers and their connections
// while the user assigns roles.
void AssistantDImport::actualiserLesColonnes() {
    const std::vector<ImportDeTableau::Colonne>& colonnes = assistant_->colonnes();
    if (lignes_.size() != colonnes.size()) {
        for (const ColumnRow& ligne : lignes_) {
            for (QWidget* widget : {static_cast<QWidget*>(ligne.titre), static_cast<QWidget*>(ligne.role),
                                    static_cast<QWidget*>(ligne.extraits)}) {
                // Deletion waits for the event loop, since one of these widgets may still be
                // handling an event. Taken out of the grid but still visible, it would be drawn
                // over the new rows until then, hence the `hide`.
                grille_->removeWidget(widget);
                widget->hide();
                widget->deleteLater();
            }
        }
        lignes_.clear();
        for (std::size_t i = 0; i < colonnes.size(); ++i) {
            // Captured by value in the picker's handler. It stays right because all rows are
            // replaced together, never one alone.
            const int rang = static_cast<int>(i);
            ColumnRow ligne;
            ligne.titre = new views::ElidedLine(QString(), contenuDeLaGrille_);
            ligne.titre->setObjectName(QStringLiteral("titreDeLaColonne%1").arg(rang));
            // Up to 190 points, each title asks for its whole width.
            ligne.titre->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            ligne.titre->setMaximumWidth(190);
            QFont medium = ligne.titre->font();
            medium.setWeight(QFont::Medium);
            ligne.titre->setFont(medium);
            ligne.role = new QComboBox(contenuDeLaGrille_);
            ligne.role->setObjectName(QStringLiteral("roleDeLaColonne%1").arg(rang));
            ligne.role->setFixedWidth(230);
            // The position in `allCases()` is the item's index, which the handler below uses to
            // find the role again.
            for (const ColumnRole role : ColumnRole::allCases())
                ligne.role->addItem(libelleDuRole(role),
                                    static_cast<int>(static_cast<ColumnRole::Value>(role)));
            connect(ligne.role, &QComboBox::activated, this, [this, rang](int index) {
                assistant_->attribuer(ColumnRole::allCases()[static_cast<std::size_t>(index)], rang);
            });
            ligne.extraits = new views::ElidedLine(QString(), contenuDeLaGrille_);
            ligne.extraits->setObjectName(QStringLiteral("extraitsDeLaColonne%1").arg(rang));
            grille_->addWidget(ligne.titre, rang + 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
            grille_->addWidget(ligne.role, rang + 1, 1, Qt::AlignLeft | Qt::AlignVCenter);
            grille_->addWidget(ligne.extraits, rang + 1, 2);
            lignes_.push_back(ligne);
        }
    }
    for (std::size_t i = 0; i < colonnes.size(); ++i) {
        const ImportDeTableau::Colonne& colonne = colonnes[i];
        const ColumnRow& ligne = lignes_[i];
        const QString titre = qt(colonne.titre);
        remplacer(ligne.titre, titre);
        ligne.role->setAccessibleName(QStringLiteral("Contenu de la colonne ") + titre);
        {
            // Setting the index must not pass for a choice by the user.
            const QSignalBlocker silence(ligne.role);
            // Uses the role's numeric value as the item's index, so `allCases()` must list the
            // roles in the order of their values, from 0: the role of value 3 has to be the fourth
            // item. A different order would display one role and assign another.
            ligne.role->setCurrentIndex(static_cast<int>(static_cast<ColumnRole::Value>(colonne.role)));
        }
        QStringList extraits;
        for (const std::string& extrait : colonne.extraits) extraits << qt(extrait);
        // The joined text is a copy of its own, which the next `remplacer` overwrites in the
        // label.
        remplacer(ligne.extraits, extraits.join(QStringLiteral("   ·   ")));
        // After the join, which still reads these pieces.
        for (QString& extrait : extraits) views::wipe(extrait);
        secondaire(ligne.extraits);
        // Greys the samples of a column that will not be imported. Its picker stays enabled, so
        // the user can change their mind.
        ligne.extraits->setEnabled(colonne.role != ColumnRole::ignored);
    }
}

void AssistantDImport::suivreLaSession() {
    // Compares the pointers, not the contents: the signal also comes while the model is still this
    // one, and then there is nothing to do.
    if (session_.importDeTableau() == assistant_) return;
    // Closed or replaced by the session: leave without writing anything back, and with nothing of
    // the file shown.
    disconnect(&session_, nullptr, this, nullptr);
    disconnect(assistant_.get(), nullptr, this, nullptr);
    effacerLesExtraits();
    hide();
    // Deferred because this runs inside the session's signal, and possibly inside `terminer`,
    // which still uses the object on its return.
    deleteLater();
}

void AssistantDImport::terminer() {
    // A model that is no longer the session's is not closed here: that would end another import.
    if (session_.importDeTableau() == assistant_) imports::terminerLImportDeTableau(session_);
    // The call above may already have hidden the sheet through `suivreLaSession`.
    if (isVisible()) hide();
}

// Escape stops a running import rather than closing over it.
void AssistantDImport::reject() {
    // Neither branch calls `QDialog::reject`. The window's close button also comes here, and
    // QDialog ignores the close if the sheet is still visible afterwards, so it stays open while
    // the import stops.
    if (avancement_->enCours())
        work::cancel(session_);
    else
        terminer();
}

// While the sheet is imported the model is only read: nothing here may change it.
void AssistantDImport::actualiserLOccupation() {
    const bool libre = !avancement_->enCours();
    // The role pickers are absent from this list because their container, `contenuDeLaGrille_`,
    // disables them with itself.
    for (QWidget* control :
         {static_cast<QWidget*>(feuille_), static_cast<QWidget*>(rangeeDeTitres_),
          static_cast<QWidget*>(rangerDansLaFamille_), contenuDeLaGrille_, static_cast<QWidget*>(terminer_)})
        if (control) control->setEnabled(libre);
    // The bar's "Annuler" is then the one way out.
    terminer_->setVisible(libre);
    importer_->setEnabled(libre && assistant_->nombreDeLignesAImporter() > 0);
    // At the start of an import, the window is released at once.
    if (!libre) return laisserLaFenetre(true);
    // After the import's own end, which may close the sheet.
    QMetaObject::invokeMethod(
        this, [this] { laisserLaFenetre(avancement_->enCours()); }, Qt::QueuedConnection);
}

// While the rows are written, nothing in the sheet can be changed, but the window underneath
// must still answer: its menu, its close button and the quit stop the import as they stop an
// export. The sheet holds the window again once the import has ended. A shown window's modality
// takes effect only when it is shown again.
void AssistantDImport::laisserLaFenetre(bool laisser) {
    const Qt::WindowModality voulue = laisser ? Qt::NonModal : Qt::WindowModal;
    // Avoids hiding and showing the sheet, with its flicker and loss of focus, when the modality
    // is already right.
    if (windowModality() == voulue) return;
    const bool visible = isVisible();
    if (visible) hide();
    setWindowModality(voulue);
    // A sheet that was hidden stays hidden. This matters after an import that closed it: the
    // queued call can still arrive before the deletion, and must not bring it back.
    if (visible) show();
}

void AssistantDImport::importerLaFeuille() {
    // The button's state carries the other conditions, rows to import and no import running, so a
    // direct call obeys the same rules as a click.
    if (session_.importDeTableau() != assistant_ || !importer_->isEnabled()) return;
    // The time comes from the session's clock, not the system's, so whoever sets that clock
    // decides the date passed to the import.
    imports::importerLaFeuille(session_, session_.clock().now());
}

QComboBox* AssistantDImport::selecteurDeRole(int colonne) const {
    // The sign is tested first: converted to `size_t`, -1 would become a huge number. With 5
    // columns, 0 to 4 give a picker and anything else null. The pointer is good until the number
    // of columns changes, when the rows are replaced.
    return colonne >= 0 && static_cast<std::size_t>(colonne) < lignes_.size()
               ? lignes_[static_cast<std::size_t>(colonne)].role
               : nullptr;
}

QLabel* AssistantDImport::extraitsDeLaColonne(int colonne) const {
    // Same bounds and same lifetime as `selecteurDeRole`; the label is disabled while its column
    // is ignored.
    return colonne >= 0 && static_cast<std::size_t>(colonne) < lignes_.size()
               ? lignes_[static_cast<std::size_t>(colonne)].extraits
               : nullptr;
}

QLabel* AssistantDImport::titreDeLaColonne(int colonne) const {
    return colonne >= 0 && static_cast<std::size_t>(colonne) < lignes_.size()
               ? lignes_[static_cast<std::size_t>(colonne)].titre
               : nullptr;
}

}  // namespace tirelo
