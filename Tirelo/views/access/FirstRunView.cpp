/*
 * Builds the page that sets up a new vault, and hands what was typed to the session. The
 * constructor lays out two secret fields, the recovery-code box and one button; a click on the
 * button and Return in either field all lead to creer(). That method marks the page busy, starts
 * access::createVault and ends the busy state from its callback. The two entries are not compared
 * here: both go to createVault as they stand.
 */
#include "Tirelo/views/access/FirstRunView.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAccess.h"
#include "Tirelo/views/TypedSecret.h"
#include "Tirelo/views/ViewKit.h"

namespace tirelo {

FirstRunView::FirstRunView(VaultSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("firstRunView"));
    // A fixed width also sets minimumWidth(), which minimumSizeHint() reads back.
    setFixedWidth(520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(20);

    column->addWidget(views::title(QStringLiteral("Créer le tirelo"), 26, this));
    column->addWidget(views::secondary(
        QStringLiteral(
            "Un mot de passe, et un seul. Personne ne peut le récupérer, ni le système ni le logiciel. "
            "Si vous l'oubliez, seul le code de secours imprimé ouvrira encore le tirelo."),
        this));

    auto* grid = new QFormLayout();
    grid->setLabelAlignment(Qt::AlignRight);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    grid->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    motDePasse_ = views::secureField(QStringLiteral("motDePasse"), QString(), this);
    confirmation_ = views::secureField(QStringLiteral("confirmation"), QString(), this);
    grid->addRow(QStringLiteral("Mot de passe"), motDePasse_);
    grid->addRow(QStringLiteral("Confirmer"), confirmation_);
    column->addLayout(grid);

    column->addWidget(views::divider(this));

    avecCodeDeSecours_ =
        new QCheckBox(QStringLiteral("Créer un code de secours à imprimer (recommandé)."), this);
    avecCodeDeSecours_->setObjectName(QStringLiteral("avecCodeDeSecours"));
    avecCodeDeSecours_->setChecked(true);
    column->addWidget(avecCodeDeSecours_);

    column->addWidget(views::errorLine(session_, this));

    auto* row = new QHBoxLayout();
    row->addStretch();
    creer_ = new QPushButton(QStringLiteral("Créer le tirelo"), this);
    creer_->setObjectName(QStringLiteral("creer"));
    creer_->setDefault(true);
    row->addWidget(creer_);
    column->addLayout(row);
    QProgressBar* bar = views::busyBar(this);
    column->addWidget(bar);
    // Built once its widgets exist. creer() and isBusy() use busy_ without a null check, so it has
    // to be set before the signals below are connected.
    busy_ = std::make_unique<views::BusyState>(
        creer_, QStringLiteral("Création..."), bar,
        std::vector<QWidget*>{motDePasse_, confirmation_, avecCodeDeSecours_, creer_});

    connect(creer_, &QPushButton::clicked, this, &FirstRunView::creer);
    // Return in either field is the default button's press (a plain widget has no default).
    connect(motDePasse_, &QLineEdit::returnPressed, this, &FirstRunView::creer);
    connect(confirmation_, &QLineEdit::returnPressed, this, &FirstRunView::creer);
    setFocusProxy(motDePasse_);
}

// Defined here because the header only forward-declares BusyState, and the unique_ptr needs the
// full type to delete it.
FirstRunView::~FirstRunView() = default;

bool FirstRunView::isBusy() const { return busy_->busy(); }

// With the width fixed at 520 and side margins of 32, the texts wrap at 520 - 64 = 456 pixels, and
// the height returned is the one that wrapping needs.
QSize FirstRunView::minimumSizeHint() const {
    // A layout's own minimum leaves out what word-wrapped labels need at a given width.
    return {minimumWidth(), layout()->totalHeightForWidth(minimumWidth())};
}

void FirstRunView::creer() {
    if (busy_->busy()) return;
    // The busy state starts before the call, so a callback that ran at once would still have
    // something to stop.
    busy_->start();
    // The callback may come after the page is destroyed; the QPointer is null by then and the
    // callback does nothing.
    QPointer<FirstRunView> self(this);
    // The values as typed at the press.
    access::createVault(session_, views::typedSecret(motDePasse_), views::typedSecret(confirmation_), true,
                        avecCodeDeSecours_->isChecked(), [self](bool) {
                            // On success the stage changed and this page is on its way out.
                            if (self) self->busy_->stop();
                        });
}

// Both fields appear as the mask, and the two printing functions below go through this text, so
// printing a view never shows what was typed.
std::string FirstRunView::description() const {
    return std::string("FirstRunView(motDePasse: ") + views::mask + ", confirmation: " + views::mask + ")";
}

std::ostream& operator<<(std::ostream& out, const FirstRunView& view) { return out << view.description(); }
void PrintTo(const FirstRunView& view, std::ostream* out) { *out << view; }

}  // namespace tirelo
