/*
 * Builds a fixed-width column once, in the constructor: a moving bar above a French title, with
 * Qt's parent ownership freeing the widgets along with the view.
 */
#include "Tirelo/shell/WaitingForCloudView.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/shell/AccessWidgets.h"

namespace tirelo {

WaitingForCloudView::WaitingForCloudView(VaultSession& session, QWidget* parent)
    : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("waitingForCloudView"));
    setFixedWidth(440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(20);
    auto* busy = new QProgressBar(this);
    // Equal bounds of 0 put the bar in Qt's busy mode, which shows movement without any
    // percentage, so no setValue call is needed.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    column->addWidget(busy);
    column->addWidget(access::title(QStringLiteral("Recherche de votre tirelo dans le nuage"), 17, this), 0,
                      Qt::AlignHCenter);
}

WaitingForCloudView::~WaitingForCloudView() = default;

}  // namespace tirelo
