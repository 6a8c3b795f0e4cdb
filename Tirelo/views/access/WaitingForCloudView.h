#pragma once

#include <QWidget>
#include <memory>

namespace tirelo {

class WaitClock;
class CooperativeTask;
class VaultSession;

// The screen of the stage that waits for a copy of the vault from the cloud. Each time it
// appears it starts the wait; the wait ends when the screen goes away.
class WaitingForCloudView final : public QWidget {
    Q_OBJECT

public:
    explicit WaitingForCloudView(VaultSession& session, QWidget* parent = nullptr);
    WaitingForCloudView(VaultSession& session, const WaitClock& horloge, QWidget* parent = nullptr);
    ~WaitingForCloudView() override;

    // The running wait, if any.
    CooperativeTask* attente() const { return attente_.get(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    VaultSession& session_;
    const WaitClock& horloge_;
    std::shared_ptr<CooperativeTask> attente_;
};

}  // namespace tirelo
