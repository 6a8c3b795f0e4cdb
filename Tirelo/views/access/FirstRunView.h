#pragma once

#include <QWidget>
#include <memory>
#include <ostream>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tirelo {

namespace views {
class BusyState;
}
class VaultSession;

// The screen of the first-run stage: the master password twice and the recovery-code choice,
// handed as typed to the session's creation.
class FirstRunView final : public QWidget {
    Q_OBJECT

public:
    explicit FirstRunView(VaultSession& session, QWidget* parent = nullptr);
    ~FirstRunView() override;

    // The height its wrapped texts need at its fixed width, so the window never squeezes the
    // fields when the error line appears.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override { return minimumSizeHint(); }

    // Shows the page as busy while the session creates the vault, its keys derived off the event
    // loop. Presses while it is busy are ignored.
    void creer();
    bool isBusy() const;

    std::string description() const;

private:
    VaultSession& session_;
    QLineEdit* motDePasse_;
    QLineEdit* confirmation_;
    QCheckBox* avecCodeDeSecours_;
    QPushButton* creer_;
    std::unique_ptr<views::BusyState> busy_;
};

std::ostream& operator<<(std::ostream& out, const FirstRunView& view);
void PrintTo(const FirstRunView& view, std::ostream* out);

}  // namespace tirelo
