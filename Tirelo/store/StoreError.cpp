/*
 * Turns a store failure code into text for two readers: a fixed French sentence for the user
 * through what(), and a one-line form with the code's name and technical detail for streams. The
 * two stay separate, so the detail never appears in what().
 */
#include "Tirelo/store/StoreError.h"

#include <utility>

namespace tirelo {

StoreError::StoreError(Code code, std::string detail) : code_(code), detail_(std::move(detail)) {}

const char* StoreError::what() const noexcept {
    switch (code_) {
        case Code::cannotOpen: return "Le fichier du tirelo n'a pas pu être ouvert.";
        case Code::unreadable:
            return "Le fichier du tirelo est illisible ou endommagé ; il a été laissé tel quel.";
        case Code::newerSchema:
            return "Le fichier du tirelo vient d'une version plus récente de Tirelo ; il a été laissé tel "
                   "quel.";
        case Code::busy:
            return "Le fichier du tirelo est occupé par un autre programme. Réessayez plus tard.";
        case Code::unsafeFolder:
            return "Le dossier du tirelo appartient à un autre utilisateur ou d'autres peuvent y écrire ; il "
                   "a "
                   "été laissé tel quel.";
        case Code::unsafeFile:
            return "Le fichier du tirelo appartient à un autre utilisateur ou d'autres peuvent le modifier ; "
                   "il "
                   "a été laissé tel quel.";
        case Code::brokenLink:
            return "Le dossier du tirelo est un lien vers un dossier introuvable ; il a été laissé tel quel.";
    }
    // Reached only if the code holds a value outside the enumerators, since every named case
    // returns above.
    return "StoreError";
}

std::ostream& operator<<(std::ostream& out, const StoreError& error) {
    // Indexed by the enumerator's numeric value, so the order must match the declaration of Code:
    // busy is 3 and picks the fourth name. A new code needs its entry at the same position.
    static const char* const names[] = {"cannotOpen",   "unreadable", "newerSchema", "busy",
                                        "unsafeFolder", "unsafeFile", "brokenLink"};
    return out << "StoreError." << names[static_cast<int>(error.code())] << "(" << error.detail() << ")";
}

}  // namespace tirelo
