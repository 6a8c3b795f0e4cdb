#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Tirelo/session/SessionValues.h"

namespace tirelo {

class Preferences;
class VaultSession;

namespace views {

// One idle-lock delay the user can pick: its label and its seconds (0: never).
struct DelayChoice {
    std::string_view label;
    double secondes;
};

// The delays offered by the lock button's menu and the settings, in this order.
inline constexpr std::array<DelayChoice, 6> delaisProposes = {{
    {"1 minute", 60},
    {"5 minutes", 300},
    {"15 minutes", 900},
    {"30 minutes", 1800},
    {"1 heure", 3600},
    {"Jamais", 0},
}};

// The window's title for a family choice; `nomDeFamille` is the chosen family's name, none when
// no listed family has the chosen identifier.
QString titre(const ChoixDeFamille& choix, const std::optional<std::string>& nomDeFamille);
QString titre(const VaultSession& session);
// `shown` entries of the `inChoice` the family choice holds: "12 secrets", or "3 sur 12".
QString sousTitre(std::int64_t shown, std::int64_t inChoice);

// The end-of-import alert's message.
QString messageDeFinDImport(const FinDImportDeTableau& fin);

// The empty column's sentence for the filter text as typed.
QString texteEtatVide(const std::string& query);
QString symboleEtatVide(const std::string& query);

QString symboleDeTri(bool descendant);
QString aideDuTri(bool descendant);
QString symboleDeDepliage(bool aucunDeplie);
QString aideDuDepliage(bool aucunDeplie);
QString symboleDuVerrou(bool isUnlocked);
QString aideDuVerrou(bool isUnlocked);

}  // namespace views
}  // namespace tirelo
