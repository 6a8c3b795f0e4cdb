#pragma once

#include <QString>
#include <QWidget>
#include <ostream>
#include <string>

class QLabel;
class QLineEdit;
class QProgressBar;
class QVBoxLayout;

namespace tirelo {

class VaultSession;

// The settings pane that creates, replaces or deletes the recovery code; the current password
// is the only guard.
class CodeDeSecoursPane final : public QWidget {
    Q_OBJECT

public:
    explicit CodeDeSecoursPane(VaultSession& session, QWidget* parent = nullptr);
    ~CodeDeSecoursPane() override;

    void creerOuRemplacer();
    void supprimer();
    void fermerLaCarte();

    std::string description() const;

    bool isBusy() const { return busy_; }

private:
    void rebuild();
    // The parts of a rebuild: the status lines, then the section below them, made anew.
    void showStatus();
    void removeSection();
    void buildPasswordSection();
    void setBusy(bool busy);
    // Runs a session operation with the typed password, busy until it ends.
    template <class Operation>
    void runWithPassword(Operation operation);

    VaultSession& session_;
    QLabel* statut_;
    QLabel* noteDuCodeRestaure_;
    QVBoxLayout* section_;
    QProgressBar* enCours_;
    bool busy_ = false;
    QWidget* contenu_ = nullptr;
    QLineEdit* actuel_ = nullptr;
    // What was typed survives the section's rebuilds until an operation succeeds.
    QString actuelSaisi_;
};

std::ostream& operator<<(std::ostream& out, const CodeDeSecoursPane& view);
void PrintTo(const CodeDeSecoursPane& view, std::ostream* out);

}  // namespace tirelo
