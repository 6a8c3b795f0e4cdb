#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace tirelo {

namespace views {
class BusyState;
}
class SecretClipboard;
class VaultSession;

// The card that shows a freshly made recovery code once, prints it and is closed only by its
// confirmation button (or by a lock, which clears the code).
class CarteDuCodeDeSecours final : public QWidget {
    Q_OBJECT

public:
    CarteDuCodeDeSecours(VaultSession& session, std::string code, std::function<void()> fermer,
                         QWidget* parent = nullptr);
    ~CarteDuCodeDeSecours() override;

    void imprimer();
    std::string description() const;

private:
    VaultSession& session_;
    std::string code_;
    std::function<void()> fermer_;
    QLabel* affichage_ = nullptr;
};

// Opens a locked vault with the recovery code and puts a new master password in force.
class OuvertureParCodeDeSecours final : public QWidget {
    Q_OBJECT

public:
    // `presse`: the program's clipboard, for what is copied out of the code as typed.
    OuvertureParCodeDeSecours(VaultSession& session, SecretClipboard& presse, std::function<void()> retour,
                              QWidget* parent = nullptr);
    ~OuvertureParCodeDeSecours() override;

    // Shows the page as busy while the session opens the vault off the event loop with the three
    // fields exactly as typed; empties them only when the vault opened.
    void ouvrir();
    // Whether the vault has a recovery code: the open vault's answer, or a vault read from the
    // store; any failure gives false, silently.
    void verifierLeCode();
    bool codeDisponible() const { return codeDisponible_; }
    bool isBusy() const;
    QSize minimumSizeHint() const override;

    std::string description() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The constructor's sections: the form (its busy bar returned), and what replaces it when the
    // vault has no code.
    QProgressBar* buildForm(QVBoxLayout* column);
    void buildNoCodeNotice(QVBoxLayout* column);
    void showAvailability();

    VaultSession& session_;
    SecretClipboard& presse_;
    std::function<void()> retour_;
    QWidget* formulaire_;
    QLabel* aucunCode_;
    QLineEdit* code_;
    QLineEdit* nouveau_;
    QLineEdit* confirmation_;
    QPushButton* ouvrir_;
    bool codeDisponible_ = true;
    std::unique_ptr<views::BusyState> busy_;
};

std::ostream& operator<<(std::ostream& out, const CarteDuCodeDeSecours& view);
std::ostream& operator<<(std::ostream& out, const OuvertureParCodeDeSecours& view);
void PrintTo(const CarteDuCodeDeSecours& view, std::ostream* out);
void PrintTo(const OuvertureParCodeDeSecours& view, std::ostream* out);

}  // namespace tirelo
