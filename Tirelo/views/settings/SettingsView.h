#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Tirelo/session/VaultSessionReset.h"
#include "TireloCore/base/Date.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace tirelo {

namespace access {
class BusyState;
}
class BarreDAvancement;
class FileChooser;
class Preferences;
class TacheCooperative;
class VaultSession;

// The password pane: changes the master password and controls the fingerprint (whether it may
// open the vault, whether the data key is kept, keeping it on demand). Every rule is the
// session's; the pane passes what was typed as typed.
class ChangePasswordPane final : public QWidget {
    Q_OBJECT

public:
    enum class EtatDeLaCle { indisponible, enregistree, absente };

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
    EtatDeLaCle etatDeLaCle() const { return etat_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void showState();

    VaultSession& session_;
    QLineEdit* actuel_;
    QLineEdit* nouveau_;
    QLineEdit* confirmation_;
    QCheckBox* biometrie_;
    QWidget* statutDeLaCle_;
    QLabel* statut_;
    QPushButton* enregistrerLaCle_;
    QLabel* succesLabel_;
    std::unique_ptr<access::BusyState> busy_;
    bool succes_ = false;
    EtatDeLaCle etat_ = EtatDeLaCle::indisponible;
};

// The backup pane: exporting the still-encrypted vault to one file, restoring this machine's
// vault from such a file after a confirmation, and importing a 1Password interchange file.
class BackupPane final : public QWidget {
    Q_OBJECT

public:
    // The session's .1pif import: its end gets the summary, or nothing when it refused, failed or
    // was stopped (the session's message says why).
    using Import1PIF = std::function<bool(VaultSession&, const std::filesystem::path&, Date,
                                          std::function<void(std::optional<std::string>)>)>;

    // Without `import1PIF` the import button stays disabled.
    BackupPane(VaultSession& session, std::shared_ptr<FileChooser> chooser, Import1PIF import1PIF,
               QWidget* parent = nullptr);
    ~BackupPane() override;

    void exportBackup();
    void chooseBackupToRestore();
    // The confirmation's "Remplacer le tirelo": starts the restore.
    void confirmRestore();
    void import1pif();

    const std::optional<QString>& message() const { return message_; }
    const std::optional<QString>& aRestaurer() const { return aRestaurer_; }
    // The confirmation while it is shown.
    QMessageBox* confirmation() const;

    // "tirelo-sauvegarde.tirelo"
    static const QString nomPropose;
    // The path with ".tirelo" added unless it already ends so.
    static QString avecSuffixe(const QString& path);

private:
    void setMessage(std::optional<QString> text);
    // Shows the confirmation for a checked archive; `ramenerUnAutreCode` adds that it brings
    // back an older recovery code.
    void setARestaurer(std::optional<QString> path, bool ramenerUnAutreCode = false);
    void showState();

    VaultSession& session_;
    std::shared_ptr<FileChooser> chooser_;
    Import1PIF import1PIF_;
    std::optional<QString> message_;
    std::optional<QString> aRestaurer_;
    QPushButton* exporter_;
    QPushButton* restaurer_;
    QPushButton* importer_;
    QLabel* noteDeRestauration_;
    QLabel* messageLabel_;
    QLabel* copieDeSecours_;
    BarreDAvancement* avancement_;
    QWidget* confirmation_ = nullptr;
    // Restores waiting for the cloud copy to settle; each ends on its own.
    std::vector<std::shared_ptr<TacheCooperative>> restaurations_;
};

// The lock-delay pane: the idle time after which the open vault locks itself, written to the
// preferences at once. Reads the stored delay once, when it is made.
class VerrouillagePane final : public QWidget {
    Q_OBJECT

public:
    explicit VerrouillagePane(Preferences& preferences, QWidget* parent = nullptr);
    ~VerrouillagePane() override;

    double delai() const { return delai_; }
    // The user picked row `index`: written unless it is the delay already chosen.
    void enregistrerLeDelai(int index);

private:
    Preferences& preferences_;
    double delai_;
    QComboBox* choix_;
};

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

// The settings window's content: the six panes in tabs, in a fixed order.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    // `updatePane` is the updater's own pane, built by its owner and placed in its tab.
    SettingsView(VaultSession& session, QWidget* updatePane, std::shared_ptr<FileChooser> chooser,
                 BackupPane::Import1PIF import1PIF, QWidget* parent = nullptr);
    ~SettingsView() override;

    QTabWidget* onglets() const { return onglets_; }

private:
    QTabWidget* onglets_;
};

std::ostream& operator<<(std::ostream& out, const ResetPane& view);
void PrintTo(const ResetPane& view, std::ostream* out);

}  // namespace tirelo
