#pragma once

#include <QHash>
#include <QVariant>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Tirelo/session/IdentifierRows.h"
#include "Tirelo/session/SessionValues.h"

namespace tirelo {

class VaultSession;

// The family filter's rows: "Tous les secrets" and "Sans famille" first, then one row per family
// of `families()` in that order. Family rows change by identifier (removals, moves, insertions);
// names, counts and the chosen row come as `dataChanged` of their roles.
class FamiliesModel final : public IdentifierRows {
    Q_OBJECT

public:
    static constexpr int fixedRows = 2;

    enum Role {
        TitleRole = Qt::UserRole + 1,  // QString, "…" for an empty name; also Qt::DisplayRole
        CountRole,                     // qint64, entries of the row's choice whatever the filter text
        ChoiceRole,                    // ChoixDeFamille, the row's tag
        FamilyIdentifierRole,          // QString, empty for the fixed rows
        ChosenRole,                    // bool, the row is the session's family choice
        DamagedRole,                   // bool, the family's name could not be read
    };
    Q_ENUM(Role)

    explicit FamiliesModel(VaultSession& session, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The tag of a row; `toutes` out of range.
    ChoixDeFamille choice(int row) const;
    // The row of a choice; -1 for a family not listed.
    int rowOf(const ChoixDeFamille& choix) const;

private:
    void reloadFamilies();
    void allRowsChanged(const QList<int>& roles);

    VaultSession& session_;
    std::vector<Uuid> rows_;  // the family rows
};

}  // namespace tirelo

Q_DECLARE_METATYPE(tirelo::ChoixDeFamille)
