/*
 * Prints a finished or interrupted reset as text, with unlabelled counts in the order lines,
 * families, attachments.
 */
#include "TireloCore/backup/ResetError.h"

namespace tirelo {

std::ostream& operator<<(std::ostream& out, const ResetOutcome& outcome) {
    return out << "ResetOutcome(" << outcome.safetyCopy.string() << ", " << outcome.deletedLines << ", "
               << outcome.deletedFamilies << ", " << outcome.deletedAttachments << ", " << outcome.omitted
               << ")";
}

// The name is fixed text because interrupted is the only code; adding another means choosing it
// here.
std::ostream& operator<<(std::ostream& out, const ResetError& error) {
    return out << "ResetError.interrupted(" << error.safetyCopyPath() << ", " << error.remainingLines()
               << ", " << error.remainingFamilies() << ", " << error.remainingAttachments() << ")";
}

}  // namespace tirelo
