#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>
class QVBoxLayout;

namespace tirelo {

class TireloApp;
class VaultSession;

// What a main window shows: the page of the session's stage, built afresh on every stage change
// (so each page starts from its initial state), and the two sheets the session asks for.
// Replaced pages and closed sheets are deleted later, never under a running slot.
class RootView final : public QWidget {
    Q_OBJECT

public:
    explicit RootView(TireloApp& app, QWidget* parent = nullptr);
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

    TireloApp& app_;
    VaultSession& session_;
    QVBoxLayout* layout_;
    QPointer<QWidget> page_;
    QPointer<QDialog> analysisSheet_;
    QPointer<QDialog> recoverySheet_;
};

}  // namespace tirelo
