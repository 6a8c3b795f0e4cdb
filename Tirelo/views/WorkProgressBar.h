#pragma once

#include <QPointer>
#include <QWidget>
#include <initializer_list>
#include <vector>

#include "Tirelo/session/BackgroundWork.h"

class QProgressBar;
class QPushButton;

namespace tirelo {

class VaultSession;

// The progress of the session's long work, with its "Annuler": shown only while a work of one
// of the given kinds runs. The bar counts what the work reports, and turns while it knows no
// total yet.
class WorkProgressBar final : public QWidget {
    Q_OBJECT

public:
    WorkProgressBar(VaultSession& session, std::initializer_list<BackgroundWork::Kind> genres,
                    QWidget* parent = nullptr);
    ~WorkProgressBar() override;

    // Whether a work of those kinds runs.
    bool enCours() const { return suivi_ != nullptr; }

Q_SIGNALS:
    // A work of those kinds started or ended.
    void enCoursChanged();

private:
    void suivre();
    void montrer();

    VaultSession& session_;
    std::vector<BackgroundWork::Kind> genres_;
    QPointer<BackgroundWork> suivi_;
    QProgressBar* barre_;
    QPushButton* annuler_;
};

}  // namespace tirelo
