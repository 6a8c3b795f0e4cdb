/*
 * These tests pin, character for character, the French sentences that the messages functions
 * produce for errors, counts and conversion results. Each test walks a table of inputs and
 * expected texts and compares them with EXPECT_EQ, so a reworded sentence must be changed here as
 * well. Errors are packed into exception pointers first, which lets one table hold library errors,
 * standard exceptions, a plain int and no exception at all. The tables are local to their tests;
 * only the row type, the packing helper and a sample path are shared.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "TireloCore/backup/BackupError.h"
#include "TireloCore/backup/ResetError.h"
#include "TireloCore/base/PasswordGeneratorError.h"
#include "TireloCore/crypto/TireloError.h"

namespace tirelo {
namespace {

// One row of an error table. Rows are filled by aggregate initialization, so the order of the
// members is the order of the values inside each pair of braces.
struct MessageCase {
    // May be null, which stands for "no exception" and must still yield a sentence.
    std::exception_ptr error;
    std::string text;
};

// Turns a value of any copyable type into an exception pointer without a throw at the call site.
// The stored exception has the static type E, so passing a derived error through a base type would
// slice it and change which sentence is chosen.
template <class E>
std::exception_ptr raised(E error) {
    return std::make_exception_ptr(std::move(error));
}

// Sample backup path that must appear unchanged inside the sentences quoting it. The accented
// letter and the length make altered encoding or shortening show up as a failed comparison.
const std::string path = "/home/léa/.local/share/Tirelo/tirelo-avant-remise-a-zero-2026-12-19-040000.tirelo";

// Covers the sentence for each listed error, then the fallback for errors without one of their
// own. The rows also fix how arguments shape the text: an interrupted reset with counts 0, 1, 0
// says "il reste 1 famille", while 3, 2, 1 says "3 secrets, 2 familles et 1 fichier joint".
TEST(Messages, EverySentence) {
    // Shared by the ENOSPC, EFBIG and EIO rows, which must read the same. EACCES is also a
    // std::system_error but gets the generic sentence, so the choice depends on the error code and
    // not on the exception type.
    const std::string full =
        "Le disque est plein : rien n'a été enregistré. Libérez de la place, puis recommencez.";
    // Adjacent literals are joined by the compiler before any + is applied, so the breaks inside a
    // sentence add no characters and each needed space must be inside the quotes. An interrupted
    // reset with all counts at zero has a separate text: nothing is left to delete, but the state
    // of the header is uncertain, so it does not promise that the password still opens the vault.
    const std::vector<MessageCase> cases = {
        {raised(BackupError::incompleteRestore(path)),
         "La restauration a échoué et le tirelo de cet appareil est incomplet : il s'ouvre encore, mais son "
         "contenu "
         "est perdu. Son état précédent a été mis à l'abri dans ce fichier, "
         "restaurez-le : " +
             path},
        {raised(BackupError::safetyCopyNotWritten),
         "La copie de secours n'a pas pu être écrite : l'opération a été annulée et le tirelo n'a pas été "
         "touché."},
        {raised(BackupError::targetHasLinesWithoutHeader),
         "Ce tirelo n'a pas fini d'arriver sur cet appareil : ses données sont là, mais pas encore l'en-tête "
         "qui les "
         "ouvre. Attendez la fin de la synchronisation, puis recommencez. Rien n'a été touché."},
        {raised(BackupError::targetChangedDuringRestore),
         "Une donnée est arrivée pendant la restauration : elle a été annulée pour ne rien perdre. Le tirelo "
         "n'a pas "
         "été touché, recommencez."},
        {raised(BackupError::storeNotDeclaredComplete),
         "La restauration n'a pas eu lieu : rien ne prouve que ce tirelo soit entièrement arrivé sur cet "
         "appareil. "
         "Attendez la fin de la synchronisation, puis recommencez."},
        {raised(ResetError::interrupted(path, 0, 0, 0)),
         "La remise à zéro n'a pas abouti : tous les secrets, toutes les familles et tous les fichiers "
         "joints ont été "
         "supprimés, mais l'état de l'en-tête du tirelo est incertain. Votre tirelo s'ouvre peut-être "
         "encore, "
         "peut-être plus. Son état d'avant a été mis à l'abri dans ce fichier, qui est votre "
         "recours : " +
             path},
        {raised(ResetError::interrupted(path, 0, 1, 0)),
         "La remise à zéro n'a pas abouti : il reste 1 famille à "
         "supprimer. Votre tirelo s'ouvre encore avec "
         "votre mot de "
         "passe. Son état d'avant a été mis à l'abri dans ce fichier : " +
             path + ". Recommencez, ou restaurez ce fichier."},
        {raised(ResetError::interrupted(path, 3, 2, 1)),
         "La remise à zéro n'a pas abouti : il reste 3 secrets, 2 familles et 1 fichier joint à supprimer. "
         "Votre "
         "tirelo s'ouvre encore avec votre mot de passe. Son état d'avant a été mis à l'abri dans ce fichier "
         ": " +
             path + ". Recommencez, ou restaurez ce fichier."},
        {raised(PasswordGeneratorError::lengthOutOfRange),
         "La longueur doit être comprise entre "
         "8"
         " et "
         "64"
         " caractères."},
        {raised(PasswordGeneratorError::randomSourceUnavailable),
         "Le système n'a fourni aucun hasard : rien n'a été produit. Réessayez, et signalez-le si cela se "
         "reproduit."},
        {raised(PasswordGeneratorError::symbolNotObtained), "Aucun signe n'a pu être obtenu. Réessayez."},
        {raised(PasswordGeneratorError::wordCountOutOfRange),
         "Le nombre de mots doit être compris entre "
         "4"
         " et "
         "10"
         "."},
        {raised(TireloError::unsupportedVaultVersion(5)),
         "Ce tirelo est au format "
         "5"
         ", que cette version du "
         "logiciel ne sait pas lire. Elle attend le format "
         "7"
         ". Le format précédent se "
         "convertit tout seul au déverrouillage ; celui-ci est trop "
         "ancien pour "
         "cela : utilisez la remise à zéro des réglages "
         "pour repartir d'un tirelo neuf. Les sauvegardes exportées "
         "avant ce changement "
         "sont périmées de la même façon et ne se restaurent plus ; "
         "celles de la période "
         "d'essai sont jetables, refaites un "
         "export de référence une fois le tirelo neuf en place."},
        {raised(TireloError::wrongPassword), "Mot de passe incorrect."},
        {raised(TireloError::wrongRecoveryCode),
         "Ce code de secours n'ouvre pas le tirelo. Relisez-le sur la feuille : sept groupes de quatre "
         "caractères, "
         "sans 0, 1, I ni O."},
        {raised(TireloError::noRecoveryCode), "Aucun code de secours n'a été créé pour ce tirelo."},
        {raised(TireloError::derivationFailed), "Le déverrouillage a échoué."},
        {raised(TireloError::corruptedData), "Donnée illisible."},
        {raised(TireloError::vaultLocked), "Le tirelo est verrouillé."},
        {raised(TireloError::lineNotFound), "Cet élément n'existe plus."},
        {raised(TireloError::entryNotFound), "Cette fiche n'existe plus."},
        {raised(TireloError::emptyEntry), "Une fiche a besoin d'au moins un champ rempli."},
        {raised(TireloError::attachmentNotFound), "Ce fichier joint n'existe plus."},
        {raised(TireloError::familyNotFound), "Cette famille n'existe plus."},
        {raised(TireloError::familyNameEmpty), "Le nom de la famille est obligatoire."},
        {raised(TireloError::familyNameTaken),
         "Une famille porte déjà ce nom. Renommez-la autrement, ou fusionnez les deux."},
        // Anything else: a file-system error, a foreign exception, none at all.
        {raised(std::runtime_error("disk I/O error")), "Une erreur est survenue."},
        // A write the disk refused, whoever reports it; other system errors stay unnamed.
        {raised(std::system_error(ENOSPC, std::generic_category(), "write")), full},
        {raised(std::system_error(EFBIG, std::generic_category(), "write")), full},
        {raised(std::system_error(EIO, std::system_category(), "write")), full},
        {raised(std::system_error(EACCES, std::generic_category(), "open")), "Une erreur est survenue."},
        {raised(42), "Une erreur est survenue."},
        {nullptr, "Une erreur est survenue."},
    };
    // Each error is checked through both overloads of message: first as an exception pointer, then
    // as a caught std::exception. The two must agree.
    for (const MessageCase& c : cases) {
        EXPECT_EQ(messages::message(c.error), c.text);
        try {
            // Rethrowing a null pointer is undefined behaviour, so the null row stops after the
            // first check. The int row is rethrown but lands in the catch-all, since it has no
            // std::exception to hand to the second overload.
            if (c.error) std::rethrow_exception(c.error);
        } catch (const std::exception& e) {
            EXPECT_EQ(messages::message(e), c.text);
        } catch (...) {
        }
    }
}

// Only the kept types say their own sentence, even where another error has one of its own.
TEST(Messages, OnlyTheKeptErrorsKeepTheirSentence) {
    // Differs from the generic "Une erreur est survenue.", so a row expecting it proves that the
    // caller's fallback was returned and not the built-in one.
    const std::string autre = "« a.txt » n'a pas pu être lu.";
    // The BackupError and ENOSPC rows have their own sentences in message, yet must give the
    // fallback here because their types are not in the template list. The int and the null pointer
    // take the same route.
    const std::vector<MessageCase> cases = {
        {raised(TireloError::entryNotFound), "Cette fiche n'existe plus."},
        {raised(SpreadsheetError(SpreadsheetError::Code::empty)), "Ce tableau ne contient rien."},
        {raised(BackupError::safetyCopyNotWritten), autre},
        {raised(std::system_error(ENOSPC, std::generic_category(), "write")), autre},
        {raised(42), autre},
        {nullptr, autre},
    };
    // The extra parentheses around the call are required: without them the preprocessor would
    // split the macro arguments at the comma between the two template types.
    for (const MessageCase& c : cases)
        EXPECT_EQ((messages::messageOr<TireloError, SpreadsheetError>(c.error, autre)), c.text);
}

// Zero counts are skipped, each noun agrees with its own count, and "et" comes before the last
// part with a comma between earlier ones. So 1, 0, 2 gives "1 secret et 2 fichiers joints", with
// no trace of the families. When all three are zero the result is a phrase of its own, not an
// empty string.
TEST(Messages, EnumerationOfCounts) {
    struct Case {
        // Same order as the parameters of enumeration; swapping two of them would still compile,
        // as all are ints.
        int secrets, familles, fichiers;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, "aucun secret ni famille"},
        {1, 0, 0, "1 secret"},
        {0, 1, 0, "1 famille"},
        {0, 0, 1, "1 fichier joint"},
        {1, 0, 2, "1 secret et 2 fichiers joints"},
        {3, 2, 1, "3 secrets, 2 familles et 1 fichier joint"},
        {12, 10, 0, "12 secrets et 10 familles"},
    };
    for (const Case& c : cases) {
        // The streamed counts appear only on failure and identify the row, since no two rows share
        // the same three numbers.
        EXPECT_EQ(messages::enumeration(c.secrets, c.familles, c.fichiers), c.text)
            << c.secrets << ", " << c.familles << ", " << c.fichiers;
    }
}

// The sentence names only the non-zero kinds, and adds a second sentence with the location of the
// earlier state when a copy path is given. In the plural "illisible" takes an s along with
// "ligne", whereas "de la corbeille" stays as it is: 2 and 3 give "2 lignes illisibles et 3 lignes
// de la corbeille."
TEST(Messages, WhatAConversionLeftOut) {
    struct Case {
        int damaged, trashed;
        std::optional<std::string> copy;
        std::string text;
    };
    // Common opening of every expected text. The trailing space belongs to it, because the rows
    // append the count directly.
    const std::string start = "Le tirelo a été converti au nouveau format, sans ";
    const std::vector<Case> cases = {
        {1, 0, std::nullopt, start + "1 ligne illisible."},
        {0, 1, std::nullopt, start + "1 ligne de la corbeille."},
        {20, 0, std::nullopt, start + "20 lignes illisibles."},
        {2, 3, std::nullopt, start + "2 lignes illisibles et 3 lignes de la corbeille."},
        {1, 1, "/copies/t.sqlite",
         start + "1 ligne illisible et 1 ligne de la corbeille. Son état d'avant la conversion a été mis à "
                 "l'abri dans ce fichier : /copies/t.sqlite."},
    };
    // The copy path is not printed on failure; the two counts are enough to tell these rows apart.
    for (const Case& c : cases)
        EXPECT_EQ(messages::conversionLeftOut(c.damaged, c.trashed, c.copy), c.text)
            << c.damaged << ", " << c.trashed;
}

}  // namespace
}  // namespace tirelo
