#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <ostream>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace tirelo {

namespace views {
class BusyState;
}
class OuvertureParCodeDeSecours;
class SecretClipboard;
class VaultSession;

// The screen of the locked stage: the password form, or the recovery-code screen after
// "Mot de passe oublié ?". Offers the fingerprint by itself each time the form really appears.
class UnlockView final : public QWidget {
    Q_OBJECT

public:
    // `presse`: the program's clipboard, for what is copied out of the recovery code typed.
    UnlockView(VaultSession& session, SecretClipboard& presse, QWidget* parent = nullptr);
    ~UnlockView() override;

    // Shows the form as busy while the session derives the key off the event loop, with the
    // password as typed; after a failure the field's text is selected.
    void deverrouiller();
    void deverrouillerParTouchID();
    void motDePasseOublie();
    void revenirAuMotDePasse();
    bool parCodeDeSecours() const { return parCodeDeSecours_; }
    bool isBusy() const;
    // How many automatic offers this page started.
    int offersStarted() const { return offersStarted_; }

    std::string description() const;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void proposerLaBiometrie();
    void refreshFingerprintButton();

    VaultSession& session_;
    SecretClipboard& presse_;
    QStackedLayout* stack_;
    QWidget* form_;
    QLineEdit* motDePasse_;
    QPushButton* deverrouiller_;
    QPushButton* fingerprintButton_;
    QPointer<OuvertureParCodeDeSecours> ouverture_;
    bool parCodeDeSecours_ = false;
    std::unique_ptr<views::BusyState> busy_;
    int offersStarted_ = 0;
    bool offerWhenAnswered_ = false;  // the form appeared before the fingerprint's availability
};

std::ostream& operator<<(std::ostream& out, const UnlockView& view);
void PrintTo(const UnlockView& view, std::ostream* out);

}  // namespace tirelo
