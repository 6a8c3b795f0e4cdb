#pragma once

#include <QWidget>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tirelo {

namespace views {
class BusyState;
}
class VaultSession;

// The password pane: changes the master password and controls the fingerprint (whether it may
// open the vault, whether the data key is kept, keeping it on demand). Every rule is the
// session's; the pane passes what was typed as typed.
class ChangePasswordPane final : public QWidget {
    Q_OBJECT

public:
    // enAttente: the keyring is still asked; sansReponse: it gave no answer in time.
    enum class KeyState { indisponible, enAttente, enregistree, absente, sansReponse };

    explicit ChangePasswordPane(VaultSession& session, QWidget* parent = nullptr);
    ~ChangePasswordPane() override;

    // Busy while the session derives the keys off the event loop; the fields are emptied only
    // when the password was changed.
    void changePassword();
    void storeKey();
    bool succes() const { return succes_; }
    bool isBusy() const;

    // Asks the key cache again (it may cross the bus): when the pane appears, after an
    // operation, and when the vault opens or closes; never on paint.
    void rafraichirLeStatut();
    KeyState etatDeLaCle() const { return etat_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The constructor's sections, top to bottom.
    void buildPasswordFields(QVBoxLayout* column);
    void buildFingerprint(QVBoxLayout* column);
    void buildChangeButton(QVBoxLayout* column);
    void showState();

    VaultSession& session_;
    QLineEdit* actuel_;
    QLineEdit* nouveau_;
    QLineEdit* confirmation_;
    QCheckBox* fingerprintBox_;
    QWidget* statutDeLaCle_;
    QLabel* statut_;
    QPushButton* enregistrerLaCle_;
    QLabel* succesLabel_;
    std::unique_ptr<views::BusyState> busy_;
    bool succes_ = false;
    KeyState etat_ = KeyState::indisponible;
    // The keyring's answers come later: only the one to the latest question is shown.
    int questionDuStatut_ = 0;
};

}  // namespace tirelo
