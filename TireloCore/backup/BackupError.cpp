/*
 * Defines one shared constant for each backup failure that carries no data, and the text forms of
 * them all. incompleteRestore has no constant because its factory fills in a path per failure.
 */
#include "TireloCore/backup/BackupError.h"

namespace tirelo {

// Initialisers of static objects in other source files must not read these constants, which may
// not be built yet.
const BackupError BackupError::safetyCopyNotWritten{Code::safetyCopyNotWritten};
const BackupError BackupError::targetHasLinesWithoutHeader{Code::targetHasLinesWithoutHeader};
const BackupError BackupError::targetChangedDuringRestore{Code::targetChangedDuringRestore};
const BackupError BackupError::storeNotDeclaredComplete{Code::storeNotDeclaredComplete};
const BackupError BackupError::archiveTooLarge{Code::archiveTooLarge};
const BackupError BackupError::safetyCopyUnrestorable{Code::safetyCopyUnrestorable};

const char* BackupError::caseName(Code code) noexcept {
    switch (code) {
        case Code::incompleteRestore: return "incompleteRestore";
        case Code::safetyCopyNotWritten: return "safetyCopyNotWritten";
        case Code::targetHasLinesWithoutHeader: return "targetHasLinesWithoutHeader";
        case Code::targetChangedDuringRestore: return "targetChangedDuringRestore";
        case Code::storeNotDeclaredComplete: return "storeNotDeclaredComplete";
        case Code::archiveTooLarge: return "archiveTooLarge";
        case Code::safetyCopyUnrestorable: return "safetyCopyUnrestorable";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // about an unhandled new code.
    return "BackupError";
}

std::ostream& operator<<(std::ostream& out, const BackupError& error) {
    out << "BackupError." << error.what();
    // The other codes hold an empty path, which would print as "()".
    if (error.code() == BackupError::Code::incompleteRestore) out << "(" << error.safetyCopyPath() << ")";
    return out;
}

}  // namespace tirelo
