/*
 * Fills a combo box from a shared table of delays, selects the row equal to the stored delay and
 * writes a different pick to the preferences. A combo row number is also the table index, both
 * when filling and when a pick comes back, so the rows must keep the table's order. The
 * preferences are kept by reference and must outlive the pane.
 */
#include "Tirelo/views/settings/VerrouillagePane.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "Tirelo/services/AutoLock.h"
#include "Tirelo/session/Preferences.h"
#include "Tirelo/views/EntriesWindowTexts.h"
#include "Tirelo/views/ViewKit.h"

namespace tirelo {

VerrouillagePane::VerrouillagePane(Preferences& preferences, QWidget* parent)
    : QWidget(parent), preferences_(preferences), delai_(AutoLock::delaiEnregistre(preferences)) {
    setObjectName(QStringLiteral("verrouillagePane"));
    setMinimumSize(460, 200);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    auto* form = new QFormLayout();
    choix_ = new QComboBox(this);
    choix_->setObjectName(QStringLiteral("verrouillerApres"));
    // Qt's index for no current row, kept when no delay equals `delai_`.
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
    // This signal comes from the user's picks alone, so the selection made just above writes
    // nothing; it also comes when the current row is picked again.
    connect(choix_, &QComboBox::activated, this, &VerrouillagePane::enregistrerLeDelai);
    form->addRow(QStringLiteral("Verrouiller après"), choix_);
    column->addLayout(form);
    QLabel* note = views::secondary(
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
    // Tested before the cast to an unsigned index, where -1 would become a huge number.
    if (index < 0 || index >= static_cast<int>(delaisProposes.size())) return;
    const double secondes = delaisProposes[static_cast<std::size_t>(index)].secondes;
    // From 60, picking 300 twice writes once: the second pick finds `delai_` already at 300.
    if (secondes == delai_) return;
    delai_ = secondes;
    preferences_.setNumber(AutoLock::delaiKey, secondes);
}

}  // namespace tirelo
