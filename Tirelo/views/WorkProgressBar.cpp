/*
 * Shows how far the session's current background work has got and offers to cancel it. The
 * session's travailChanged leads to suivre(), which picks the work to follow; that work's own
 * signals then lead to montrer(), which copies its counts and cancel state into the child widgets.
 * A click on the button goes to the session, and the display changes once the work reports back.
 */
#include "Tirelo/views/WorkProgressBar.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <limits>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionWork.h"

namespace tirelo {

WorkProgressBar::WorkProgressBar(VaultSession& session, std::initializer_list<BackgroundWork::Kind> genres,
                                 QWidget* parent)
    : QWidget(parent), session_(session), genres_(genres) {
    setObjectName(QStringLiteral("barreDAvancement"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    barre_ = new QProgressBar(this);
    barre_->setObjectName(QStringLiteral("avancement"));
    barre_->setTextVisible(false);
    annuler_ = new QPushButton(QStringLiteral("Annuler"), this);
    annuler_->setObjectName(QStringLiteral("annulerLeTravail"));
    annuler_->setAutoDefault(false);
    row->addWidget(barre_, 1);
    row->addWidget(annuler_);
    connect(annuler_, &QPushButton::clicked, this, [this] { work::cancel(session_); });
    connect(&session_, &VaultSession::travailChanged, this, &WorkProgressBar::suivre);
    // Nothing shows before a work runs, not even an empty bar with its button.
    hide();
    // A work may already run when the widget is made, and no travailChanged would announce it.
    suivre();
}

WorkProgressBar::~WorkProgressBar() = default;

void WorkProgressBar::suivre() {
    BackgroundWork* work = session_.travail().get();
    if (work && std::find(genres_.begin(), genres_.end(), work->kind()) == genres_.end()) work = nullptr;
    // The comparison comes after the filter: a change between two works of other kinds is null
    // against null and emits nothing.
    if (work == suivi_.data()) return;
    if (suivi_) disconnect(suivi_, nullptr, this, nullptr);
    suivi_ = work;
    if (work) {
        connect(work, &BackgroundWork::progressChanged, this, &WorkProgressBar::montrer);
        connect(work, &BackgroundWork::cancelRequestedChanged, this, &WorkProgressBar::montrer);
    }
    // Filled before it is shown, so that the bar does not appear with the previous work's values.
    montrer();
    setVisible(work != nullptr);
    Q_EMIT enCoursChanged();
}

void WorkProgressBar::montrer() {
    if (!suivi_) return;
    // A bar counts in int: large counts are scaled to thousandths.
    const std::uint64_t total = suivi_->total();
    const std::uint64_t fait = std::min(suivi_->done(), total);
    constexpr std::uint64_t limite = std::numeric_limits<int>::max();
    if (total <= limite) {
        barre_->setRange(0, static_cast<int>(total));
        barre_->setValue(static_cast<int>(fait));
    } else {
        barre_->setRange(0, 1000);
        // Multiplied before dividing, as integer division would otherwise give 0 until the end:
        // 1,000,000,000 done of 4,000,000,000 gives 250.
        barre_->setValue(static_cast<int>(fait * 1000 / total));
    }
    annuler_->setVisible(suivi_->cancellable());
    annuler_->setEnabled(!suivi_->cancelRequested() && !suivi_->cancelRefused());
}

}  // namespace tirelo
