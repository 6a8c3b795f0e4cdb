#pragma once

#include <QWidget>

class QComboBox;

namespace tirelo {

class Preferences;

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

}  // namespace tirelo
