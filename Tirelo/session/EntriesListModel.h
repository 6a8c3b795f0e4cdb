#pragma once

#include <QHash>
#include <QVariant>
#include <utility>
#include <vector>

#include "Tirelo/session/IdentifierRows.h"
#include "TireloCore/base/Date.h"
#include "TireloCore/vault/EntryCache.h"

namespace tirelo {

class VaultSession;

// The entries the secrets column shows (`entries::fichesAffichees`), one row per entry in that
// order. Rows are identifiers; a change of the entries, the filter text, the family choice or
// the sort comes as row removals, moves and insertions (or one layout change when rows come or go
// in many runs), then `dataChanged` for the entries whose update date moved or whose record the
// session read changed (past a few runs of them, one span from the first to the last). One entry
// written moves, adds or removes its own row alone. Reveals, unfolded cards and families come as
// `dataChanged` of their roles.
class EntriesListModel final : public IdentifierRows {
    Q_OBJECT

public:
    enum Role {
        IdentifierRole = Qt::UserRole + 1,  // QString, the uppercase identifier
        TitleRole,                          // QString; also Qt::DisplayRole
        FamilyNameRole,                     // QString, empty without a family
        DisplayedPasswordRole,              // QString, the password masked unless revealed
        DamagedRole,                        // bool
        WithoutIdentifiersRole,             // bool, the card lists its filled fields plainly
        ExpandedRole,                       // bool, the card is unfolded
    };
    Q_ENUM(Role)

    explicit EntriesListModel(VaultSession& session, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The identifier of a row; none out of range.
    std::optional<Uuid> identifier(int row) const;
    // The row of an identifier; -1 when not shown.
    int rowOf(const Uuid& id) const;

private:
    // The session's entries changed: by one step when it tells one, else as `reload`.
    void followFiches();
    // The rows after that one entry's step alone; false, with nothing changed, when the step does
    // not follow from what the model saw last.
    bool followStep(const ListingStep& step);
    // `entriesChanged`: the session's entries changed, not only the filter, family or order; the
    // entries of `rewritten` changed whatever their dates say.
    void reload(bool entriesChanged, const std::vector<Uuid>* rewritten = nullptr);
    void rolesChanged(const QList<int>& roles);

    VaultSession& session_;
    std::vector<Uuid> rows_;
    // Each entry's identifier and update date when the entries last changed, in the session's
    // order, to tell which rows changed.
    std::vector<std::pair<Uuid, Date>> seen_;
};

}  // namespace tirelo
