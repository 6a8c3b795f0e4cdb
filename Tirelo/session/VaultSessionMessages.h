#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "TireloCore/backup/CopyOmissions.h"
#include "TireloCore/readers/SpreadsheetError.h"

namespace tirelo {

class KeyCache;

// Every sentence the session shows, each in one place, and the message for any error.
namespace messages {

// A sentence as the session's `errorMessage` takes it.
inline std::optional<std::string> said(std::string_view sentence) { return std::string(sentence); }

// The French sentence for any error; never empty. Every error becomes a sentence through it.
std::string message(const std::exception& error);
// The same for a carried error (`std::current_exception()` in a catch block, a worker's
// failure), of any type.
std::string message(std::exception_ptr error);
// The same when `keeps` says the error keeps its sentence; `otherwise` for any other failure.
std::string message(std::exception_ptr error, bool (*keeps)(const std::exception&),
                    std::string_view otherwise);
// The sentence of a carried error of one of the types `Kept`; `otherwise` for any other failure.
template <class... Kept>
std::string messageOr(std::exception_ptr error, std::string_view otherwise) {
    return message(
        error, [](const std::exception& e) { return ((dynamic_cast<const Kept*>(&e) != nullptr) || ...); },
        otherwise);
}
// "Le trousseau a refusé d'enregistrer la clé : " and the key cache's own text of its error.
std::string keychainRefusal(const KeyCache& cache, std::exception_ptr error);
// "3 secrets, 2 familles et 1 fichier joint"; "aucun secret ni famille" when all are 0.
std::string enumeration(std::int64_t secrets, std::int64_t familles, std::int64_t fichiersJoints);

// --- Sentences shared with the error messages ------------------------------------------------
inline constexpr std::string_view vaultLocked = "Le tirelo est verrouillé.";
// Another operation asked while a long one holds the vault.
inline constexpr std::string_view travailEnCours =
    "Une opération est en cours sur le tirelo : attendez sa fin, ou annulez-la.";
inline constexpr std::string_view entryGone = "Cette fiche n'existe plus.";
inline constexpr std::string_view anyError = "Une erreur est survenue.";
// A write the disk refused (full, a size limit, an input-output error): the store's commit or
// the file was dropped whole.
inline constexpr std::string_view diskFull =
    "Le disque est plein : rien n'a été enregistré. Libérez de la place, puis recommencez.";

// --- Access ----------------------------------------------------------------------------------
inline constexpr std::string_view readFailure = "Le tirelo n'a pas pu être lu. Réessayez plus tard.";
inline constexpr std::string_view confirmNoVaultElsewhere =
    "Confirmez d'abord que vous n'avez encore aucun tirelo sur un autre appareil.";
inline constexpr std::string_view passwordRequired = "Le mot de passe est obligatoire.";
inline constexpr std::string_view confirmationDiffers = "La confirmation du mot de passe ne correspond pas.";
inline constexpr std::string_view creationReadFailure =
    "Le tirelo n'a pas pu être lu, création annulée par précaution.";
inline constexpr std::string_view vaultExists = "Un tirelo existe déjà sur cet appareil.";
inline constexpr std::string_view newPasswordRequired = "Le nouveau mot de passe est obligatoire.";
inline constexpr std::string_view entriesDiffer = "Les deux saisies ne correspondent pas.";
inline constexpr std::string_view unlockReason = "Déverrouiller le tirelo";
inline constexpr std::string_view fingerprintUnavailable =
    "L'empreinte digitale n'est pas disponible sur cet appareil.";
inline constexpr std::string_view keychainSilent =
    "Le trousseau n'a pas répondu. Saisissez votre mot de passe.";
inline constexpr std::string_view fingerprintOpenedNothing =
    "L'empreinte digitale n'a rien pu ouvrir. Déverrouillez une fois avec votre mot de passe : la clé sera "
    "enregistrée pour les fois suivantes.";
inline constexpr std::string_view fingerprintKeyStale =
    "La clé enregistrée pour l'empreinte digitale ne correspond plus à ce tirelo : elle vient d'être "
    "effacée. "
    "Déverrouillez avec votre mot de passe, une nouvelle sera enregistrée.";
inline constexpr std::string_view dataKeyUnreadable = "La clé du tirelo n'a pas pu être lue.";
// Followed by the key cache's own text (KeyCache::refusal).
inline constexpr std::string_view keychainRefusedPrefix = "Le trousseau a refusé d'enregistrer la clé : ";
inline constexpr std::string_view unknownKeychainError = "erreur inconnue";
// After converting a vault of the older format whose unreadable lines and lines in the trash were
// left out: "Le tirelo a été converti au nouveau format, sans 2 lignes illisibles et 1 ligne de
// la corbeille." and, when a copy of it was kept, where.
std::string conversionLeftOut(std::int64_t damaged, std::int64_t trashed,
                              const std::optional<std::string>& safetyCopy);
// The copy kept before converting could not be written in `folder`: the vault stays closed.
std::string conversionNotCopied(std::string_view folder);

// --- Entries ---------------------------------------------------------------------------------
// After the reason a save that waited for the program's own listing was not made.
inline constexpr std::string_view nothingSaved = "Rien n'a été enregistré.";
// "« <title> » quitte la liste. ..."
std::string trashWarning(std::string_view title);

// --- Spreadsheet import ----------------------------------------------------------------------
// "Le fichier « <name> » n'a pas pu être mis à la corbeille. ..."
std::string trashFailure(std::string_view fileName);
// "Annuler" came once the sheet's rows were being kept: "L'annulation est arrivée trop tard : la
// feuille « <sheet> » a été importée. " and the sheet's report.
std::string sheetImportedDespiteCancel(std::string_view sheet, std::string_view report);
// The same for a .1pif file: "... : « <file> » a été importé. " and its summary.
std::string fileImportedDespiteCancel(std::string_view fileName, std::string_view summary);

// --- Password analysis -----------------------------------------------------------------------
// Between the family's name and the entry's title.
inline constexpr std::string_view cheminSeparator = " \u203A ";
// "1 fiche supprimée", "3 fiches supprimées".
std::string fichesSupprimees(std::int64_t count);
// "employé à 2 endroits" for one other entry; the count includes the entry itself.
std::string employeA(std::int64_t partageAvec);
// "Une valeur précédente", "3 valeurs précédentes".
std::string valeursPrecedentes(std::int64_t count);

// --- Family filter -----------------------------------------------------------------------------
inline constexpr std::string_view allSecrets = "Tous les secrets";
inline constexpr std::string_view withoutFamily = "Sans famille";
inline constexpr std::string_view emptyFamilyName = "…";

// --- Recovery sheet --------------------------------------------------------------------------
// Followed by the date and time.
inline constexpr std::string_view createdOnPrefix = "Créé le ";
inline constexpr std::string_view codeShape = "Sept groupes de quatre caractères. Ni 0, ni 1, ni I, ni O.";
// The instructions under the code, in this order.
inline constexpr std::array<std::string_view, 5> recoveryInstructions = {
    "Ce code ouvre le tirelo si le mot de passe est oublié.",
    "Pour s'en servir : à l'écran de déverrouillage, choisir « Mot de passe oublié ? », recopier le code, "
    "puis "
    "choisir un nouveau mot de passe.",
    "Ranger cette feuille hors de l'ordinateur, avec les papiers importants.",
    "Qui détient cette feuille et cet ordinateur peut ouvrir le tirelo.",
    "Feuille perdue : créer un nouveau code dans les réglages du tirelo. L'ancien cesse alors d'ouvrir.",
};
// The sheet as a file, refused under the name chosen (a link, a folder, someone else's file) or
// not written there.
inline constexpr std::string_view recoverySheetNotSaved =
    "La feuille du code de secours n'a pas pu être enregistrée sous ce nom : rien n'y a été écrit. "
    "Choisissez un autre nom ou un autre dossier.";

// --- Reset ------------------------------------------------------------------------------------
inline constexpr std::string_view resetPhrase = "NMDAQVGRV YXX JTLMJC XTDXDVN";
inline constexpr std::string_view resetPhraseWrong = "Recopiez exactement la phrase demandée pour confirmer.";
inline constexpr std::string_view resetNothingProvable =
    "Ouvrez d'abord le tirelo : il n'y a rien à détruire qu'on ne puisse prouver posséder.";
inline constexpr std::string_view resetContentUnreadable =
    "Le contenu de ce tirelo n'a pas pu être lu : impossible de dire ce que la remise à zéro détruirait, "
    "elle "
    "reste donc indisponible. Réessayez, et si cela se reproduit, exportez une sauvegarde avant toute autre "
    "chose.";
inline constexpr std::string_view resetNeedsOpenVault = "Ouvrez le tirelo avant de le remettre à zéro.";
inline constexpr std::string_view resetWrongPassword =
    "Le mot de passe est incorrect. Rien n'a été supprimé.";
inline constexpr std::string_view resetNothingToDestroy = "Ce tirelo est vide : il n'y a rien à détruire.";
inline constexpr std::string_view resetDone =
    "Tirelo remis à zéro. Une copie de secours chiffrée en a été faite juste avant, indiquée ci-dessous. Les "
    "copies de secours et les sauvegardes plus anciennes sont restées où elles étaient.";

// --- Restore ----------------------------------------------------------------------------------
inline constexpr std::string_view restoreNeedsUnlock =
    "Déverrouillez le tirelo avant de restaurer une sauvegarde.";
inline constexpr std::string_view backupFileUnreadable = "Ce fichier de sauvegarde n'a pas pu être lu.";
inline constexpr std::string_view backupNotWritten = "La sauvegarde n'a pas pu être écrite.";
// A file that fails the archive's checks, refused before anything is asked or changed.
inline constexpr std::string_view notABackup =
    "Ce fichier n'est pas une sauvegarde de tirelo, ou il est abîmé : rien n'a été modifié.";
// Added to the text of another failure of those checks.
inline constexpr std::string_view nothingChanged = "Rien n'a été modifié.";
// The recovery-code pane after the first unlock that follows a restore.
inline constexpr std::string_view restoredCodeMadeOn =
    "Le code de secours revenu avec la sauvegarde restaurée a été créé le ";
inline constexpr std::string_view restoredCodeSheet =
    " : c'est la feuille de ce jour-là qui ouvre le tirelo.";
inline constexpr std::string_view restoredCodeWithoutDate =
    "Le code de secours est revenu avec la sauvegarde restaurée, sans sa date : c'est la feuille "
    "imprimée à l'époque qui ouvre le tirelo.";
// Added to the confirmation when the archive holds another recovery code than the vault's.
inline constexpr std::string_view restoreBringsBackOtherCode =
    "Cette sauvegarde ramène l'ancien code de secours : le tirelo restauré s'ouvrira avec la feuille "
    "de ce code-là, plus avec celle du code actuel.";
inline constexpr std::string_view restoreAbandoned =
    "La restauration a été abandonnée : le contenu du tirelo de cet appareil a été remplacé ou détruit "
    "pendant "
    "qu'elle attendait la fin de la synchronisation. Rien n'a été écrit.";

// After a reset or a restore whose safety copy could not carry part of the vault: what the copy
// lacks. Nothing when it holds everything.
std::optional<std::string> copyLeftOut(const CopyOmissions& omitted);

// After a reset or a restore whose kept key the keyring would not give up (it stayed locked): that
// key still opens the safety copy without the password.
inline constexpr std::string_view keptKeyNotErased =
    "La clé gardée pour l'empreinte digitale n'a pas pu être effacée du trousseau : elle ouvre encore "
    "l'ancien contenu sans mot de passe. Déverrouillez le trousseau, puis désactivez l'empreinte digitale "
    "dans les réglages.";

// After the fingerprint was switched off while the keyring would not give the key up (it did
// not answer, or stayed locked): the next start or unlock where it answers erases it.
inline constexpr std::string_view disabledKeyNotErased =
    "La clé gardée pour l'empreinte digitale n'a pas pu être effacée du trousseau, qui n'a pas répondu "
    "ou est resté verrouillé : elle ouvre encore le tirelo sans mot de passe. Tirelo l'effacera au "
    "prochain démarrage ou déverrouillage où le trousseau répondra.";

// --- Reading imported files --------------------------------------------------------------------
// The sentence of each table reader's failure.
std::string spreadsheetMessage(const SpreadsheetError& error);
// Any other failure to read an imported file.
inline constexpr std::string_view fileUnreadable = "Ce fichier n'a pas pu être lu.";
// A .1pif file over the size read.
inline constexpr std::string_view onePasswordFileTooLarge =
    "Ce fichier est trop grand pour être importé : la limite est de 64 Mio.";

// --- Attached files ----------------------------------------------------------------------------
// Each around the file's name; sizes as formatFileSize writes them.
std::string attachmentIsFolder(std::string_view name);
std::string attachmentTooLarge(std::string_view name, std::int64_t byteCount, std::int64_t limit);
std::string attachmentUnreadable(std::string_view name);
std::string attachmentNotSaved(std::string_view name);
// "Annuler" pressed once the file was on its way into the vault: it stays attached.
std::string attachedDespiteCancel(std::string_view name);

}  // namespace messages
}  // namespace tirelo
