#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>

#include "Tirelo/session/PasswordGeneratorModel.h"
#include "Tirelo/session/SessionValues.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QTextEdit;
class QWidget;

namespace tirelo {

class SecretClipboard;
class VaultSession;

// The content of the generator window: a password or a passphrase drawn afresh on every change of
// its options, its strength, and the two ways of handing it on (the clipboard, or the open
// entry draft's password). Only the kind is remembered, in the preferences. A dialog, so that
// Return runs the primary button. Main thread only.
class PasswordGeneratorView final : public QDialog {
    Q_OBJECT

public:
    // `onClose` clears the pending request and closes the window.
    PasswordGeneratorView(VaultSession& session, SecretClipboard& clipboard, PasswordGeneratorPurpose purpose,
                          std::function<void()> onClose, QWidget* parent = nullptr);
    ~PasswordGeneratorView() override;

    PasswordGeneratorPurpose purpose() const { return purpose_; }
    // The purpose of a request filed while the window is open; the model stays.
    void setPurpose(PasswordGeneratorPurpose purpose);
    PasswordGeneratorModel& modele() { return modele_; }

    // The operations, as the buttons and the reactions run them.
    void restoreKindAndGenerate();
    void regenerate();
    void copier();
    void performPrimaryAction();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* construireLeGenre();
    QTextEdit* construireLaValeur();
    QWidget* construireLesCaracteres();
    QWidget* construireLesMots();
    QHBoxLayout* construireLaNote();
    QHBoxLayout* construireLesBoutons();
    void brancher();
    void rememberKind();
    void settingsMayHaveChanged();
    void closeWhenLocked();
    void clearAndClose();
    void sync();
    void showLicence();

    VaultSession& session_;
    SecretClipboard& clipboard_;
    PasswordGeneratorPurpose purpose_;
    std::function<void()> onClose_;
    PasswordGeneratorModel modele_;
    PasswordGeneratorSettings lastSettings_;

    QButtonGroup* genre_;
    QAbstractButton* caracteres_;
    QAbstractButton* mots_;
    QTextEdit* valeur_;
    QLabel* entropie_;
    QWidget* optionsCaracteres_;
    QLabel* longueurLabel_;
    QSpinBox* longueur_;
    QCheckBox* symbole_;
    QCheckBox* groupes_;
    QWidget* optionsMots_;
    QLabel* nombreDeMotsLabel_;
    QSpinBox* nombreDeMots_;
    QCheckBox* majuscules_;
    QCheckBox* chiffre_;
    QPushButton* licence_;
    QPointer<QFrame> licenceVisible_;
    QLabel* erreur_;
    QPushButton* regenerer_;
    QPushButton* copierBouton_;
    QPushButton* principal_;
};

}  // namespace tirelo
