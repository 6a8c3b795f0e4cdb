#pragma once

#include <QInputDialog>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <optional>

#include "TireloCore/model/Family.h"

class QFrame;
class QLabel;
class QMenu;
class QPushButton;

namespace tirelo {

class FamiliesModel;
class VaultSession;

// The family rows: icon, title and count; the first family row carries the "Familles" heading
// above it.
class FamilyRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int hauteurDeLigne = 28;
    static constexpr int hauteurDeSection = 26;
};

// The list of the sidebar. The session's family choice is written only from the user's own
// clicks and keys, never from a change of the rows.
class FamilyList final : public QListView {
    Q_OBJECT

public:
    explicit FamilyList(QWidget* parent = nullptr);

    // True while a click or a key of the user is being handled.
    bool saisieEnCours() const { return saisie_ > 0; }
    // The band of the "Familles" heading, in viewport coordinates.
    QRect bandeDeSection() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

Q_SIGNALS:
    void bandeDeSectionDeplacee();

private:
    int saisie_ = 0;
};

// The family filter: "Tous les secrets", "Sans famille", then the families with their counts;
// creating, renaming and deleting a family; the settings.
class BarreDesFamilles final : public QWidget {
    Q_OBJECT

public:
    struct Services {
        std::function<void()> openSettings;
    };

    BarreDesFamilles(VaultSession& session, Services services, QWidget* parent = nullptr);
    ~BarreDesFamilles() override;

    FamiliesModel& modele() const { return *modele_; }
    FamilyList* liste() const { return liste_; }

    // The context menu of a family row, not yet shown.
    QMenu* menuPour(const Family& family);

    // The dialogs while they are open.
    QInputDialog* alerteDeCreation() const { return creation_; }
    QInputDialog* alerteDeRenommage() const { return renommage_; }
    QMessageBox* confirmationDeSuppression() const { return suppression_; }
    const QString& nomEnSaisie() const { return nomEnSaisie_; }

    void nouvelleFamille();
    void renommer(const Family& family);
    void demanderLaSuppression(const Family& family);

private:
    QFrame* construireLeBas();
    void restaurerLaSelection();
    void selectionChangee();
    void placerLaSection();
    void menuDeLaLigne(const QPoint& at);
    QInputDialog* alerteDuNom(const QString& objectName, const QString& title, const QString& action);

    VaultSession& session_;
    Services services_;
    FamiliesModel* modele_;
    FamilyList* liste_;
    QLabel* section_;
    QLabel* aucuneFamille_;
    QPushButton* nouvelle_;
    QPushButton* reglages_;
    QString nomEnSaisie_;
    std::optional<Family> familleARenommer_;
    std::optional<Family> familleASupprimer_;
    QPointer<QInputDialog> creation_;
    QPointer<QInputDialog> renommage_;
    QPointer<QMessageBox> suppression_;
};

}  // namespace tirelo
