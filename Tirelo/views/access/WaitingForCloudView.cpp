/*
 * Shows an endless progress bar while the session waits for a vault from the cloud, and ties that
 * wait to the page's visibility. showEvent() starts the task and hideEvent() cancels it, with
 * attente_ telling whether one is running. The button offers to go on without waiting, with the
 * same session and clock.
 */
#include "Tirelo/views/access/WaitingForCloudView.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionCloud.h"
#include "Tirelo/views/ViewKit.h"

namespace tirelo {

WaitingForCloudView::WaitingForCloudView(VaultSession& session, QWidget* parent)
    : WaitingForCloudView(session, WaitClock::systeme(), parent) {}

// The clock is kept by reference, so it must outlive the page.
WaitingForCloudView::WaitingForCloudView(VaultSession& session, const WaitClock& horloge, QWidget* parent)
    : QWidget(parent), session_(session), horloge_(horloge) {
    setObjectName(QStringLiteral("waitingForCloudView"));
    setFixedWidth(440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(20);
    auto* busy = new QProgressBar(this);
    busy->setObjectName(QStringLiteral("attente"));
    // An empty range makes Qt draw a bar that moves without showing a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    column->addWidget(busy);
    column->addWidget(views::title(QStringLiteral("Recherche de votre tirelo dans le nuage"), 17, this), 0,
                      Qt::AlignHCenter);
    QLabel* explanation = views::secondary(
        QStringLiteral(
            "Si vous avez déjà un tirelo sur un autre appareil, il arrive ici. Sur un appareil neuf, cela "
            "peut prendre quelques minutes. Sans réponse, cet appareil proposera de créer un tirelo neuf, "
            "et basculera de lui-même sur le déverrouillage si le tirelo finit par arriver."),
        this);
    explanation->setAlignment(Qt::AlignHCenter);
    column->addWidget(explanation);
    auto* now = new QPushButton(QStringLiteral("Je n'attends aucun tirelo, créer maintenant"), this);
    now->setObjectName(QStringLiteral("continuerSansAttendre"));
    column->addWidget(now, 0, Qt::AlignHCenter);
    connect(now, &QPushButton::clicked, this, [this] { cloud::continuerSansAttendre(session_, horloge_); });
}

// Dropping the task ends it: its pending steps are bound to it.
WaitingForCloudView::~WaitingForCloudView() = default;

void WaitingForCloudView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when a minimized window is restored, and
    // must not touch the wait. The test on attente_ keeps a second show from starting a second
    // task.
    if (event->spontaneous() || attente_) return;
    attente_ = cloud::reprendreApresLeNuage(session_, {}, horloge_);
}

void WaitingForCloudView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous() || !attente_) return;
    // The pointer is shared, so another holder could keep the task alive after the reset; cancel()
    // stops it in that case too. The empty pointer then lets the next show start a new wait.
    attente_->cancel();
    attente_.reset();
}

}  // namespace tirelo
