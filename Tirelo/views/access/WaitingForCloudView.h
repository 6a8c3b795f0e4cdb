#pragma once

#include <QWidget>
#include <memory>

namespace tirelo {

class HorlogeContinue;
class TacheCooperative;
class VaultSession;

// The screen of the stage that waits for a copy of the vault from the cloud. Each time it
// appears it starts the wait; the wait ends when the screen goes away.
class WaitingForCloudView final : public QWidget {
    Q_OBJECT

public:
    explicit WaitingForCloudView(VaultSession& session, QWidget* parent = nullptr);
    WaitingForCloudView(VaultSession& session, const HorlogeContinue& horloge, QWidget* parent = nullptr);
    ~WaitingForCloudView() override;

    // The running wait, if any.
    TacheCooperative* attente() const { return attente_.get(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    VaultSession& session_;
    const HorlogeContinue& horloge_;
    std::shared_ptr<TacheCooperative> attente_;
};

}  // namespace tirelo
