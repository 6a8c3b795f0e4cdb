/*
 * Presents the session's families as list rows behind two fixed ones that have no identifier in
 * `rows_`. The model stores only identifiers and their order; names, counts and the current choice
 * are read from the session at each `data` call, so session signals need only announce which roles
 * to read again. `choice` and `rowOf` translate between row numbers and filter choices, both
 * shifting by `fixedRows`.
 */
#include "Tirelo/session/FamiliesModel.h"

#include <algorithm>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionMessages.h"

namespace tirelo {

FamiliesModel::FamiliesModel(VaultSession& session, QObject* parent)
    : IdentifierRows(parent), session_(session) {
    connect(&session_, &VaultSession::familiesChanged, this, &FamiliesModel::reloadFamilies);
    // The session keeps the counts as its list changes.
    connect(&session_, &VaultSession::fichesChanged, this, [this] { allRowsChanged({CountRole}); });
    connect(&session_, &VaultSession::choixDeFamilleChanged, this, [this] { allRowsChanged({ChosenRole}); });
    // Families listed before the connections above were made gave this model no signal, so they
    // are read once here.
    reloadFamilies();
}

int FamiliesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : fixedRows + static_cast<int>(rows_.size());
}

// Row 3 is the second family, `rows_[1]`; row 0 and rows out of range both fall through to
// `toutes`.
ChoixDeFamille FamiliesModel::choice(int row) const {
    if (row == 1) return ChoixDeFamille::sansFamille();
    if (row >= fixedRows && row < rowCount())
        return ChoixDeFamille::famille(rows_[static_cast<std::size_t>(row - fixedRows)]);
    return ChoixDeFamille::toutes();
}

int FamiliesModel::rowOf(const ChoixDeFamille& choix) const {
    switch (choix.kind()) {
        case ChoixDeFamille::Kind::toutes: return 0;
        case ChoixDeFamille::Kind::sansFamille: return 1;
        case ChoixDeFamille::Kind::famille: break;
    }
    // Only the `famille` kind gets here, and it must carry an identifier, which is dereferenced
    // unchecked.
    const auto found = std::find(rows_.begin(), rows_.end(), *choix.familyID());
    return found == rows_.end() ? -1 : fixedRows + static_cast<int>(found - rows_.begin());
}

QVariant FamiliesModel::data(const QModelIndex& index, int role) const {
    // Refuses rows outside the list, which keeps the access to `rows_` below in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const int row = index.row();
    const ChoixDeFamille tag = choice(row);
    const Family* family = nullptr;
    if (row >= fixedRows) {
        const Uuid& id = rows_[static_cast<std::size_t>(row - fixedRows)];
        const auto& families = session_.families();
        const auto found =
            std::find_if(families.begin(), families.end(), [&](const Family& f) { return f.id == id; });
        // The session's families can change before `rows_` follows, so a row may briefly name a
        // family that is gone.
        if (found == families.end()) return {};
        family = &*found;
    }
    switch (role) {
        case Qt::DisplayRole:
        case TitleRole: {
            // `family` is null for rows 0 and 1; testing the row first keeps it from being read
            // there.
            std::string_view title = row == 0   ? messages::allSecrets
                                     : row == 1 ? messages::withoutFamily
                                                : family->name;
            if (title.empty()) title = messages::emptyFamilyName;
            return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
        }
        case CountRole: return QVariant::fromValue<qint64>(session_.entriesIn(tag));
        case ChoiceRole: return QVariant::fromValue(tag);
        case FamilyIdentifierRole:
            return family ? QString::fromStdString(family->id.uuidString()) : QString();
        case ChosenRole: return session_.choixDeFamille() == tag;
        case DamagedRole: return family && family->isDamaged;
        default: return {};
    }
}

QHash<int, QByteArray> FamiliesModel::roleNames() const {
    return {
        {Qt::DisplayRole, "display"},          {TitleRole, "titre"},
        {CountRole, "nombreDeFiches"},         {ChoiceRole, "choixDeFamille"},
        {FamilyIdentifierRole, "identifiant"}, {ChosenRole, "choisie"},
        {DamagedRole, "endommagee"},
    };
}

void FamiliesModel::reloadFamilies() {
    std::vector<Uuid> wanted;
    wanted.reserve(session_.families().size());
    for (const Family& family : session_.families()) wanted.push_back(family.id);
    // The offset shifts the announced rows only: removing `rows_[0]` is told to views as row 2.
    syncRows(rows_, wanted, fixedRows);
    // Names may have changed under the same identifiers.
    if (!rows_.empty()) {
        // Three families give rows 2 to 4; none would give 2 to 1, hence the test for empty.
        Q_EMIT dataChanged(index(fixedRows), index(rowCount() - 1),
                           {Qt::DisplayRole, TitleRole, DamagedRole});
    }
}

// The fixed rows keep this range from ever being empty, so no test is needed.
void FamiliesModel::allRowsChanged(const QList<int>& roles) {
    Q_EMIT dataChanged(index(0), index(rowCount() - 1), roles);
}

}  // namespace tirelo
