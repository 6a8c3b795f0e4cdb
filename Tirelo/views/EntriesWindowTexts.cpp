/*
 * Words what the entries page shows: its title and subtitle, the end-of-import message, the
 * empty-column sentence, and the icon and tooltip of the sort, unfold and lock buttons. The
 * functions keep no state and work from their arguments; the session overload of `titre` looks up
 * the family's name and hands it to the other one. Icon and tooltip functions come in pairs over
 * the same flag, so a caller must give both the same value.
 */
#include "Tirelo/views/EntriesWindowTexts.h"

#include "Tirelo/session/Preferences.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionEntries.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/views/ViewKit.h"

namespace tirelo::views {

QString titre(const ChoixDeFamille& choix, const std::optional<std::string>& nomDeFamille) {
    switch (choix.kind()) {
        case ChoixDeFamille::Kind::toutes: return qt(messages::allSecrets);
        case ChoixDeFamille::Kind::sansFamille: return qt(messages::withoutFamily);
        case ChoixDeFamille::Kind::famille: break;
    }
    // Reached for a chosen family only; one whose name was not found gets the generic word, not an
    // empty title.
    return nomDeFamille ? qt(*nomDeFamille) : QStringLiteral("Famille");
}

QString titre(const VaultSession& session) {
    const ChoixDeFamille& choix = session.choixDeFamille();
    // The lookup runs for the two fixed choices as well; their titles ignore its result.
    return titre(choix, entries::nomDeFamille(session, choix.familyID()));
}

QString sousTitre(std::int64_t shown, std::int64_t inChoice) {
    // Plain digits: the French locale would group them with a narrow space.
    if (shown != inChoice)
        return QString::number(shown) + QStringLiteral(" sur ") + QString::number(inChoice);
    // Zero and one stay singular, as French wants: 0 of 0 gives "0 secret", 2 of 2 gives "2
    // secrets".
    return QString::number(shown) + (shown > 1 ? QStringLiteral(" secrets") : QStringLiteral(" secret"));
}

QString messageDeFinDImport(const FinDImportDeTableau& fin) {
    // The file's bare name, without its folders.
    return qt(fin.bilan) + QStringLiteral("\n\nLe fichier « ") + qt(fin.adresse.filename().string()) +
           QStringLiteral(
               " » contient toujours vos mots de passe en clair. Maintenant qu'ils sont dans le tirelo, vous "
               "pouvez le mettre à la corbeille : il y reste récupérable tant qu'elle n'est pas vidée.");
}

QString texteEtatVide(const std::string& query) {
    // The text is not trimmed: a filter made of spaces alone counts as a search.
    if (query.empty()) return QStringLiteral("Rien ici pour l'instant.");
    return QStringLiteral("Aucun résultat pour « ") + qt(query) + QStringLiteral(" ».");
}

QString symboleEtatVide(const std::string& query) {
    return query.empty() ? QStringLiteral("square.stack") : QStringLiteral("magnifyingglass");
}

QString symboleDeTri(bool descendant) {
    return descendant ? QStringLiteral("arrow.down") : QStringLiteral("arrow.up");
}

QString aideDuTri(bool descendant) {
    return descendant ? QStringLiteral("Trié de Z à A. Cliquer pour trier de A à Z.")
                      : QStringLiteral("Trié de A à Z. Cliquer pour trier de Z à A.");
}

QString symboleDeDepliage(bool aucunDeplie) {
    return aucunDeplie ? QStringLiteral("rectangle.expand.vertical")
                       : QStringLiteral("rectangle.compress.vertical");
}

QString aideDuDepliage(bool aucunDeplie) {
    // Names what a click will do, not the present state.
    return aucunDeplie ? QStringLiteral("Tout déplier") : QStringLiteral("Tout replier");
}

QString symboleDuVerrou(bool isUnlocked) {
    return isUnlocked ? QStringLiteral("lock.open.fill") : QStringLiteral("lock.fill");
}

QString aideDuVerrou(bool isUnlocked) {
    return isUnlocked ? QStringLiteral("Fermer le tirelo. Clic droit : régler le verrouillage automatique")
                      : QStringLiteral("Tirelo fermé");
}

}  // namespace tirelo::views
