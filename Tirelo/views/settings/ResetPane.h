#pragma once

#include <QWidget>
#include <ostream>
#include <string>

#include "Tirelo/session/VaultSessionReset.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace tirelo {

class VaultSession;

// The reset pane: tells what a reset would destroy and hands the password and the typed phrase
// to the session's reset.
class ResetPane final : public QWidget {
    Q_OBJECT

public:
    explicit ResetPane(VaultSession& session, QWidget* parent = nullptr);
    ~ResetPane() override;

    // Hands the fields to the session's reset, empties them, and stays busy while the password
    // is checked off the event loop and the vault destroyed on the worker.
    void reset();
    bool isBusy() const { return busy_; }

    // Reads the inventory now (every record of the store): when the pane appears and after the
    // session changes, while it is shown; never on paint.
    void rafraichir();
    const InventaireDeLaRemise& inventaire() const { return inventaire_; }
    int inventairesLus() const { return inventairesLus_; }

    std::string description() const;
    std::string debugDescription() const { return description(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The constructor's sections: the form's warnings and its confirmation, the lines below it.
    void buildWarnings(QVBoxLayout* form);
    void buildConfirmation(QVBoxLayout* form);
    void buildSessionLines(QWidget* content, QVBoxLayout* column);
    void connectToSession();
    void refreshWhenShown();
    void showHint();
    void showSessionLines();

    VaultSession& session_;
    InventaireDeLaRemise inventaire_;
    int inventairesLus_ = 0;
    bool aRelire_ = true;
    QWidget* formulaire_;
    QLabel* avertissement_;
    QLabel* formatInconnu_;
    QLineEdit* motDePasse_;
    QLineEdit* phrase_;
    QLabel* indication_;
    QPushButton* remettreAZero_;
    QProgressBar* enCours_;
    bool busy_ = false;
    QLabel* verrou_;
    QLabel* apresRemise_;
    QLabel* copieDeSecours_;
};

std::ostream& operator<<(std::ostream& out, const ResetPane& view);
void PrintTo(const ResetPane& view, std::ostream* out);

}  // namespace tirelo
