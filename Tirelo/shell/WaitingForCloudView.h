#pragma once

#include <QWidget>

namespace tirelo {

class VaultSession;

// The screen of the stage that waits for a copy of the vault from the cloud.
class WaitingForCloudView final : public QWidget {
    Q_OBJECT

public:
    explicit WaitingForCloudView(VaultSession& session, QWidget* parent = nullptr);
    ~WaitingForCloudView() override;

private:
    VaultSession& session_;
};

}  // namespace tirelo
