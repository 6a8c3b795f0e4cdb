#pragma once

#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TireloCore/base/Date.h"

class QLabel;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

namespace tirelo {

class WorkProgressBar;
class FileChooser;
class CooperativeTask;
class VaultSession;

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
    // The constructor's sections, top to bottom.
    void buildButtons(QVBoxLayout* column);
    void buildNotes(QVBoxLayout* column);
    void buildStatusLines(QVBoxLayout* column);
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
    WorkProgressBar* avancement_;
    QWidget* confirmation_ = nullptr;
    // Restores waiting for the cloud copy to settle; each ends on its own.
    std::vector<std::shared_ptr<CooperativeTask>> restaurations_;
};

}  // namespace tirelo
