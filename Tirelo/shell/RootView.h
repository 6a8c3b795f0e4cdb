#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
class QVBoxLayout;

namespace tirelo {

class SecretClipboard;
class VaultSession;

// What a main window shows: the page of the session's stage, built afresh on every stage change
// (so each page starts from its initial state), and the two sheets the session asks for.
// Replaced pages and closed sheets are deleted later, never under a running slot.
class RootView final : public QWidget {
    Q_OBJECT

public:
    // What the view takes from the program, built by the composition root.
    struct Services {
        // Run each time the view appears; the program acts once per run.
        std::function<void()> launchTask;
        // Builds the page of the unlocked stage: the vault window.
        std::function<QWidget*(QWidget* parent)> unlockedPage;
    };

    // `secretClipboard`: the program's, for the analysis sheet.
    RootView(VaultSession& session, SecretClipboard& secretClipboard, Services services,
             QWidget* parent = nullptr);
    ~RootView() override;

    QWidget* page() const { return page_; }
    QDialog* analysisSheet() const { return analysisSheet_; }
    QDialog* recoveryCodeSheet() const { return recoverySheet_; }

    // The card's confirmation: clears the code, then the flag.
    void closeRecoveryCodeCard();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void syncAnalysisSheet();
    void syncRecoveryCodeSheet();

    VaultSession& session_;
    SecretClipboard& secretClipboard_;
    Services services_;
    QVBoxLayout* layout_;
    QPointer<QWidget> page_;
    QPointer<QDialog> analysisSheet_;
    QPointer<QDialog> recoverySheet_;
};

}  // namespace tirelo
