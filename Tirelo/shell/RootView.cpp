/*
 * Keeps a window's content in step with the vault session: a stage change replaces the single page
 * in the layout, and changes of the analysis flag or the recovery code open or close the matching
 * sheet. The session holds the state, and each sync method reads it afresh, so a repeated signal
 * does no harm. Sheets open only while the view is visible, so showEvent catches up on what was
 * asked for earlier.
 */
#include "Tirelo/shell/RootView.h"

#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>
#include <utility>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionAnalysis.h"
#include "Tirelo/session/VaultSessionRecovery.h"
#include "Tirelo/views/AnalysePane.h"
#include "Tirelo/views/ViewKit.h"
#include "Tirelo/views/access/CodeDeSecours.h"
#include "Tirelo/views/access/FirstRunView.h"
#include "Tirelo/views/access/UnlockView.h"
#include "Tirelo/views/access/WaitingForCloudView.h"

namespace tirelo {
namespace {

// The recovery-code sheet: neither Escape nor the window's close button dismisses it; only the
// card's confirmation (or a lock) does.
class RecoveryCodeSheet final : public QDialog {
public:
    using QDialog::QDialog;
    // QDialog turns Escape into reject(); the empty body leaves the sheet open.
    void reject() override {}

protected:
    // Ignoring the event makes close() itself fail on this sheet, not just the window's button.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

}  // namespace

RootView::RootView(VaultSession& session, SecretClipboard& secretClipboard, Services services,
                   QWidget* parent)
    : QWidget(parent),
      session_(session),
      secretClipboard_(secretClipboard),
      services_(std::move(services)),
      layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("rootView"));
    layout_->setContentsMargins(0, 0, 0, 0);
    connect(&session_, &VaultSession::stageChanged, this, &RootView::rebuild);
    connect(&session_, &VaultSession::isAnalyseOpenChanged, this, &RootView::syncAnalysisSheet);
    // The sheet depends on both the code and the flag, and either may change last.
    connect(&session_, &VaultSession::codeDeSecoursAfficheChanged, this, &RootView::syncRecoveryCodeSheet);
    connect(&session_, &VaultSession::codeDeSecoursIssuDeLaCreationChanged, this,
            &RootView::syncRecoveryCodeSheet);
    // The session signals only changes, so the stage it is already in needs this first build.
    rebuild();
}

RootView::~RootView() = default;

void RootView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as a restore from minimised, and are no
    // new appearance.
    if (event->spontaneous()) return;
    if (services_.launchTask) services_.launchTask();
    // Both syncs open nothing while the view is hidden; a sheet requested before now opens here.
    syncAnalysisSheet();
    syncRecoveryCodeSheet();
}

void RootView::rebuild() {
    if (page_) {
        QWidget* old = page_.data();
        // The old page lives on until the event loop deletes it, so it must leave the layout and
        // the screen first.
        layout_->removeWidget(old);
        old->hide();
        // The old page may be running the slot that changed the stage.
        old->deleteLater();
    }
    QWidget* page = nullptr;
    switch (session_.stage()) {
        case VaultSession::Stage::waitingForCloud: page = new WaitingForCloudView(session_, this); break;
        case VaultSession::Stage::firstRun: page = new FirstRunView(session_, this); break;
        case VaultSession::Stage::locked: page = new UnlockView(session_, secretClipboard_, this); break;
        // unlockedPage must be set: unlike launchTask, it is called without a check.
        case VaultSession::Stage::unlocked: page = services_.unlockedPage(this); break;
    }
    page_ = page;
    // The access screens have no title of their own: the vault window's would stay behind.
    if (session_.stage() != VaultSession::Stage::unlocked) window()->setWindowTitle(QStringLiteral("Tirelo"));
    // The access screens keep their own width; the window cannot get smaller than the page.
    layout_->addWidget(
        page, 1, page->maximumWidth() < QWIDGETSIZE_MAX ? Qt::AlignHCenter | Qt::AlignTop : Qt::Alignment());
    page->show();
    // In a shown window, focus may have gone with the old page.
    if (window()->isVisible()) page->setFocus();
}

void RootView::syncAnalysisSheet() {
    if (!session_.isAnalyseOpen()) {
        views::closeSilenced(analysisSheet_);
        return;
    }
    // One sheet at a time; the QPointer reads null again once the sheet is deleted.
    if (analysisSheet_ || !isVisible()) return;
    auto* sheet = new AnalyseSheet(session_, secretClipboard_, window());
    sheet->setWindowModality(Qt::WindowModal);
    // Escape and the platform's dismissals write false back.
    connect(sheet, &QDialog::rejected, &session_, [this] { analysis::closeSheet(session_); });
    // Recorded before open(), so a sync that runs meanwhile finds it and makes no second sheet.
    analysisSheet_ = sheet;
    sheet->open();
}

void RootView::syncRecoveryCodeSheet() {
    const auto& code = session_.codeDeSecoursAffiche();
    // Both are required: a code with the flag false opens nothing here and closes a sheet still
    // open.
    if (!code || !session_.codeDeSecoursIssuDeLaCreation()) {
        views::closeSilenced(recoverySheet_);
        return;
    }
    if (recoverySheet_ || !isVisible()) return;
    auto* sheet = new RecoveryCodeSheet(window());
    sheet->setObjectName(QStringLiteral("recoveryCodeSheet"));
    sheet->setWindowModality(Qt::WindowModal);
    // Removes the button; closeEvent still refuses close requests that arrive another way.
    sheet->setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* card = new CarteDuCodeDeSecours(
        session_, *code, [this] { closeRecoveryCodeCard(); }, sheet);
    layout->addWidget(card);
    sheet->setFixedWidth(520);
    recoverySheet_ = sheet;
    sheet->open();
}

// Changes only the session; its signals bring syncRecoveryCodeSheet back to close the sheet.
void RootView::closeRecoveryCodeCard() { recovery::hideShownCode(session_); }

}  // namespace tirelo
