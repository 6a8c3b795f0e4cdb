/*
 * Turns exceptions, counts and names into the French sentences the program reports. A carried
 * error goes through `carried`, which rethrows it to get at its type, then to `message`, which
 * tries the known error classes in turn and hands each to its own wording function. What no class
 * or code explains comes out as the general text `anyError`, so a caller of `message` never gets
 * an empty string. The other functions build one sentence or short report from their arguments,
 * sharing `counted` and `enumeration` for singular, plural and lists. Nothing is kept between
 * calls, so they can be called in any order.
 */
#include "Tirelo/session/VaultSessionMessages.h"

#include <string>
#include <system_error>

#include "Tirelo/session/KeyCache.h"
#include "TireloCore/backup/BackupError.h"
#include "TireloCore/backup/ResetError.h"
#include "TireloCore/base/PasswordGeneratorError.h"
#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/model/Attachment.h"

namespace tirelo::messages {

namespace {

// Wording by code. The switch has no default, so a compiler that warns about unhandled enum values
// can point out a code added without a text.
std::string tireloMessage(const TireloError& error) {
    using Code = TireloError::Code;
    switch (error.code()) {
        case Code::unsupportedVaultVersion:
            // Both format numbers are read when the message is built: the vault's from the error,
            // the expected one from the constant, so the sentence follows a change of
            // `formatVersion`.
            return "Ce tirelo est au format " + std::to_string(error.version()) +
                   ", que cette version du logiciel ne sait pas lire. Elle attend le format " +
                   std::to_string(TireloCore::formatVersion) +
                   ". Le format précédent se convertit tout seul au déverrouillage ; celui-ci est trop "
                   "ancien pour cela : utilisez la remise à zéro des réglages pour repartir d'un tirelo "
                   "neuf. "
                   "Les sauvegardes exportées avant ce changement sont périmées de la même façon et ne se "
                   "restaurent plus ; celles de la période d'essai sont jetables, refaites un export de "
                   "référence une fois le tirelo neuf en place.";
        case Code::wrongPassword: return "Mot de passe incorrect.";
        case Code::wrongRecoveryCode:
            return "Ce code de secours n'ouvre pas le tirelo. Relisez-le sur la feuille : sept groupes de "
                   "quatre "
                   "caractères, sans 0, 1, I ni O.";
        case Code::noRecoveryCode: return "Aucun code de secours n'a été créé pour ce tirelo.";
        case Code::derivationFailed: return "Le déverrouillage a échoué.";
        case Code::corruptedData: return "Donnée illisible.";
        // The unqualified `vaultLocked` is the text shared through this namespace, not the enum
        // value of the same name; `entryGone` below is shared in the same way.
        case Code::vaultLocked: return std::string(vaultLocked);
        case Code::lineNotFound: return "Cet élément n'existe plus.";
        case Code::entryNotFound: return std::string(entryGone);
        case Code::emptyEntry: return "Une fiche a besoin d'au moins un champ rempli.";
        case Code::attachmentNotFound: return "Ce fichier joint n'existe plus.";
        case Code::familyNotFound: return "Cette famille n'existe plus.";
        case Code::familyNameEmpty: return "Le nom de la famille est obligatoire.";
        case Code::familyNameTaken:
            return "Une famille porte déjà ce nom. Renommez-la autrement, ou fusionnez les deux.";
    }
    // Reached only with a value outside the listed codes. The empty string is a signal to
    // `message`, which puts `anyError` in its place; `backupMessage` and `generatorMessage` rely
    // on the same convention.
    return {};
}

std::string backupMessage(const BackupError& error) {
    using Code = BackupError::Code;
    switch (error.code()) {
        // The one backup text that carries the safety copy's path. The path is the user's way back
        // to the lost content, so it must stay in the sentence if the wording changes.
        case Code::incompleteRestore:
            return "La restauration a échoué et le tirelo de cet appareil est incomplet : il s'ouvre encore, "
                   "mais "
                   "son contenu est perdu. Son état précédent a été mis à l'abri dans ce fichier, "
                   "restaurez-le : " +
                   error.safetyCopyPath();
        // This text, like several below, promises that the vault was not touched. It stays true
        // only while the code is raised before anything is written, or after the change has been
        // undone.
        case Code::safetyCopyNotWritten:
            return "La copie de secours n'a pas pu être écrite : l'opération a été annulée et le tirelo n'a "
                   "pas été "
                   "touché.";
        case Code::targetHasLinesWithoutHeader:
            return "Ce tirelo n'a pas fini d'arriver sur cet appareil : ses données sont là, mais pas encore "
                   "l'en-tête qui les ouvre. Attendez la fin de la synchronisation, puis recommencez. Rien "
                   "n'a été "
                   "touché.";
        case Code::targetChangedDuringRestore:
            return "Une donnée est arrivée pendant la restauration : elle a été annulée pour ne rien perdre. "
                   "Le "
                   "tirelo n'a pas été touché, recommencez.";
        case Code::storeNotDeclaredComplete:
            return "La restauration n'a pas eu lieu : rien ne prouve que ce tirelo soit entièrement arrivé "
                   "sur cet "
                   "appareil. Attendez la fin de la synchronisation, puis recommencez.";
        case Code::archiveTooLarge:
            return "Ce tirelo dépasse 4 Gio, la plus grande sauvegarde qui se restaure : rien n'a été écrit "
                   "et le "
                   "tirelo n'a pas été touché. Retirez des fichiers joints, puis recommencez.";
        case Code::safetyCopyUnrestorable:
            return "La copie de secours de ce tirelo ne pourrait pas être restaurée, car une partie de ses "
                   "données est endommagée : l'opération a été annulée et le tirelo n'a pas été touché.";
    }
    return {};
}

// Two situations share this error. With nothing left to delete, only the header's state is in
// doubt, and the text can't promise that the vault still opens; with something left, it says the
// current password still works. Both give the path of the safety copy.
std::string resetMessage(const ResetError& error) {
    if (error.remainingLines() == 0 && error.remainingFamilies() == 0 && error.remainingAttachments() == 0) {
        return "La remise à zéro n'a pas abouti : tous les secrets, toutes les familles et tous les fichiers "
               "joints "
               "ont été supprimés, mais l'état de l'en-tête du tirelo est incertain. Votre tirelo s'ouvre "
               "peut-être encore, peut-être plus. Son état d'avant a été mis à l'abri dans ce fichier, qui "
               "est "
               "votre recours : " +
               error.safetyCopyPath();
    }
    // The all-zero case has already returned, so the list names what remains: 2 lines, 0 families
    // and 1 attachment give "il reste 2 secrets et 1 fichier joint à supprimer".
    return "La remise à zéro n'a pas abouti : il reste " +
           enumeration(error.remainingLines(), error.remainingFamilies(), error.remainingAttachments()) +
           " à supprimer. Votre tirelo s'ouvre encore avec votre mot de passe. Son état d'avant a été mis à "
           "l'abri "
           "dans ce fichier : " +
           error.safetyCopyPath() + ". Recommencez, ou restaurez ce fichier.";
}

std::string generatorMessage(const PasswordGeneratorError& error) {
    using Code = PasswordGeneratorError::Code;
    switch (error.code()) {
        // The bounds are written out in the text, here and in the word count below, so they have
        // to be changed by hand along with the generator's own limits.
        case Code::lengthOutOfRange: return "La longueur doit être comprise entre 8 et 64 caractères.";
        case Code::randomSourceUnavailable:
            return "Le système n'a fourni aucun hasard : rien n'a été produit. Réessayez, et signalez-le si "
                   "cela "
                   "se reproduit.";
        case Code::symbolNotObtained: return "Aucun signe n'a pu être obtenu. Réessayez.";
        case Code::wordCountOutOfRange: return "Le nombre de mots doit être compris entre 4 et 10.";
    }
    return {};
}

// `one` is the complete singular text, while `many` is only what follows the number and so must
// begin with a space: 1 gives "1 famille", 3 gives "3" + " familles". Zero takes the plural form.
std::string counted(std::int64_t count, const char* one, const char* many) {
    return count == 1 ? std::string(one) : std::to_string(count) + many;
}

}  // namespace

// Kept outside the unnamed namespace, so it can be called directly as well as through `message`.
std::string spreadsheetMessage(const SpreadsheetError& error) {
    using Code = SpreadsheetError::Code;
    switch (error.code()) {
        case Code::legacyOrProtected:
            return "Ce classeur est à l'ancien format Excel (.xls) ou protégé par un mot de passe. Ouvrez-le "
                   "dans Excel, retirez sa protection s'il en a une, puis enregistrez-le au format « "
                   "Classeur "
                   "Excel (.xlsx) ».";
        case Code::unreadable:
            return "Ce fichier n'a pas pu être lu comme un tableau. Les formats acceptés sont le classeur "
                   "Excel "
                   "(.xlsx) et le texte à séparateur (.csv). Depuis Numbers ou LibreOffice, exportez d'abord "
                   "vers l'un des deux.";
        case Code::unsupported:
            return "Ce classeur est d'une forme que Tirelo ne sait pas lire. Enregistrez-le de nouveau au "
                   "format .xlsx, puis réessayez.";
        case Code::tooLarge:
            return "Ce tableau est trop grand pour être importé : la limite est de 50 000 rangées et 256 "
                   "colonnes.";
        case Code::empty: return "Ce tableau ne contient rien.";
    }
    // Unlike the other wording functions, this one falls back on a text of its own rather than an
    // empty string, so a direct caller also gets something to show.
    return std::string(fileUnreadable);
}

// The first class that matches wins. If one of these error classes is derived from another, it has
// to be tested before its base, or the base's wording would hide its own.
std::string message(const std::exception& error) {
    std::string text;
    if (const auto* backup = dynamic_cast<const BackupError*>(&error)) {
        text = backupMessage(*backup);
    } else if (const auto* reset = dynamic_cast<const ResetError*>(&error)) {
        text = resetMessage(*reset);
    } else if (const auto* generator = dynamic_cast<const PasswordGeneratorError*>(&error)) {
        text = generatorMessage(*generator);
    } else if (const auto* table = dynamic_cast<const SpreadsheetError*>(&error)) {
        text = spreadsheetMessage(*table);
    } else if (const auto* core = dynamic_cast<const TireloError*>(&error)) {
        text = tireloMessage(*core);
    } else if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        // The store's own errors (SQLite's) say so through the same conditions.
        const std::error_code code = system->code();
        if (code == std::errc::no_space_on_device || code == std::errc::file_too_large ||
            code == std::errc::io_error)
            text = diskFull;
    }
    // Empty here means one of three things: no class matched, the class had no text for its code,
    // or a system error was none of the conditions tested above.
    return text.empty() ? std::string(anyError) : text;
}

namespace {

// The one place a carried error is looked into: what `say` makes of it, or `otherwise` when it
// is none or not a std::exception.
template <class Say>
std::string carried(std::exception_ptr error, const Say& say, std::string_view otherwise) {
    // `std::rethrow_exception` must not be given a null pointer, hence the test; a null error
    // simply falls through to `otherwise`.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // `say` runs inside the handler, so an exception it throws itself is not caught by the
        // `catch (...)` below and reaches the caller.
        return say(e);
    } catch (...) {
    }
    return std::string(otherwise);
}

}  // namespace

// The lambda's argument is a `const std::exception&`, so its call resolves to the overload by
// reference above, not back to this one.
std::string message(std::exception_ptr error) {
    return carried(
        error, [](const std::exception& e) { return message(e); }, anyError);
}

// Gives the detailed message only for errors that `keeps` accepts. A refused error, a null pointer
// and an exception that is not a `std::exception` all give `otherwise`. `keeps` is called without
// a null test, so it must point to a function.
std::string message(std::exception_ptr error, bool (*keeps)(const std::exception&),
                    std::string_view otherwise) {
    return carried(
        error, [&](const std::exception& e) { return keeps(e) ? message(e) : std::string(otherwise); },
        otherwise);
}

// Expects at least one count above zero, because the opening already ends on "sans ". With 2
// damaged and 1 trashed it reads "sans 2 lignes illisibles et 1 ligne de la corbeille."; with a
// single kind, the " et " is left out.
std::string conversionLeftOut(std::int64_t damaged, std::int64_t trashed,
                              const std::optional<std::string>& safetyCopy) {
    std::string text = "Le tirelo a été converti au nouveau format, sans ";
    if (damaged > 0) text += counted(damaged, "1 ligne illisible", " lignes illisibles");
    if (damaged > 0 && trashed > 0) text += " et ";
    if (trashed > 0) text += counted(trashed, "1 ligne de la corbeille", " lignes de la corbeille");
    text += ".";
    if (safetyCopy)
        text += " Son état d'avant la conversion a été mis à l'abri dans ce fichier : " + *safetyCopy + ".";
    return text;
}

// No value means the copy is complete and there is nothing to report. Otherwise there is a
// sentence for each kind of omission, and the attachment one adds a space first only when the
// recovery code sentence precedes it.
std::optional<std::string> copyLeftOut(const CopyOmissions& omitted) {
    if (omitted.none()) return std::nullopt;
    std::string text;
    if (omitted.recoveryEnvelope)
        text =
            "La copie de secours s'ouvre avec le mot de passe seul : la partie du tirelo que le code de "
            "secours ouvre était endommagée, ce code n'ouvre donc pas la copie.";
    if (omitted.attachmentsWithoutContent > 0) {
        if (!text.empty()) text += " ";
        text += omitted.attachmentsWithoutContent == 1
                    ? "La copie de secours ne contient pas 1 fichier joint, dont le contenu manquait déjà "
                      "dans le tirelo."
                    : "La copie de secours ne contient pas " +
                          std::to_string(omitted.attachmentsWithoutContent) +
                          " fichiers joints, dont le contenu manquait déjà dans le tirelo.";
    }
    return text;
}

// The text states that the vault was neither opened nor modified, so it suits only a copy that
// failed before the conversion began.
std::string conversionNotCopied(std::string_view folder) {
    return "La copie de secours à faire avant de convertir ce tirelo au nouveau format n'a pas pu être "
           "écrite dans ce dossier : " +
           std::string(folder) +
           ". Le tirelo n'a été ni ouvert ni modifié. Libérez de la place ou rendez ce dossier accessible, "
           "puis déverrouillez de nouveau.";
}

// The prefix is there in every case; only the reason varies. It comes from the cache, which words
// its own errors, instead of `message`, with a fixed text when there is no standard exception to
// explain.
std::string keychainRefusal(const KeyCache& cache, std::exception_ptr error) {
    return std::string(keychainRefusedPrefix) +
           carried(
               error, [&](const std::exception& e) { return cache.refusal(e); }, unknownKeychainError);
}

// Counts below 1 are dropped, and the rest are joined in French style: 3, 1 and 2 give "3 secrets,
// 1 famille et 2 fichiers joints", while 3, 0 and 2 give "3 secrets et 2 fichiers joints".
std::string enumeration(std::int64_t secrets, std::int64_t familles, std::int64_t fichiersJoints) {
    std::vector<std::string> parts;
    if (secrets >= 1) parts.push_back(counted(secrets, "1 secret", " secrets"));
    if (familles >= 1) parts.push_back(counted(familles, "1 famille", " familles"));
    if (fichiersJoints >= 1) parts.push_back(counted(fichiersJoints, "1 fichier joint", " fichiers joints"));
    // Must come before `parts.front()`, which is undefined on an empty vector.
    if (parts.empty()) return "aucun secret ni famille";
    std::string text = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        // `i + 1 == parts.size()` marks the last part, which takes " et "; those between take a
        // comma. With two parts, the loop runs once and only " et " is used.
        text += i + 1 == parts.size() ? " et " : ", ";
        text += parts[i];
    }
    return text;
}

std::string trashWarning(std::string_view title) {
    return "« " + std::string(title) +
           " » quitte la liste. Elle reste dans l'Historique, d'où elle peut revenir.";
}

std::string attachmentIsFolder(std::string_view name) {
    return "« " + std::string(name) + " » est un dossier : seuls des fichiers peuvent être joints.";
}

// The size and the limit go through the same formatter, so the two figures in the sentence are
// written the same way.
std::string attachmentTooLarge(std::string_view name, std::int64_t byteCount, std::int64_t limit) {
    return "« " + std::string(name) + " » pèse " + formatFileSize(byteCount) + " : un fichier joint " +
           "ne peut pas dépasser " + formatFileSize(limit) + ".";
}

std::string attachmentUnreadable(std::string_view name) {
    return "« " + std::string(name) + " » n'a pas pu être lu.";
}

std::string attachmentNotSaved(std::string_view name) {
    return "« " + std::string(name) + " » n'a pas pu être enregistré.";
}

std::string attachedDespiteCancel(std::string_view name) {
    return "L'annulation est arrivée trop tard : « " + std::string(name) + " » a été joint.";
}

// `report` is added as it stands after a full stop and a space, so it must be made of complete
// sentences, as `bilanDeLaFeuille` produces. `fileImportedDespiteCancel` treats its summary
// likewise.
std::string sheetImportedDespiteCancel(std::string_view sheet, std::string_view report) {
    return "L'annulation est arrivée trop tard : la feuille « " + std::string(sheet) + " » a été importée. " +
           std::string(report);
}

std::string fileImportedDespiteCancel(std::string_view fileName, std::string_view summary) {
    return "L'annulation est arrivée trop tard : « " + std::string(fileName) + " » a été importé. " +
           std::string(summary);
}

// Tells the user to delete the file by hand, because the imported spreadsheet still holds the
// passwords in clear text after the move has failed.
std::string trashFailure(std::string_view fileName) {
    return "Le fichier « " + std::string(fileName) +
           " » n'a pas pu être mis à la corbeille. Supprimez-le depuis le gestionnaire de fichiers : il "
           "contient toujours vos mots de passe en clair.";
}

std::string fichesSupprimees(std::int64_t count) {
    return counted(count, "1 fiche supprimée", " fiches supprimées");
}

// `partageAvec` leaves out the place being described, so one is added for it: shared with 2 others
// gives "employé à 3 endroits".
std::string employeA(std::int64_t partageAvec) {
    return "employé à " + std::to_string(partageAvec + 1) + " endroits";
}

// The singular is spelled out without a digit: 1 gives "Une valeur précédente", 4 gives "4 valeurs
// précédentes".
std::string valeursPrecedentes(std::int64_t count) {
    return counted(count, "Une valeur précédente", " valeurs précédentes");
}

}  // namespace tirelo::messages
