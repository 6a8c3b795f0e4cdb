#pragma once

#include <ostream>

namespace tirelo {

// What a safety copy could not carry of the vault it was made from; it holds everything else.
struct CopyOmissions {
    // The header's recovery envelope, which the check of every restore refuses: the copy opens
    // with the password alone, not with the recovery code.
    bool recoveryEnvelope = false;
    // Attachments the vault lists whose content it no longer has.
    int attachmentsWithoutContent = 0;

    bool none() const { return !recoveryEnvelope && attachmentsWithoutContent == 0; }
    friend bool operator==(const CopyOmissions&, const CopyOmissions&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const CopyOmissions& omitted) {
    return out << "CopyOmissions(recoveryEnvelope: " << omitted.recoveryEnvelope
               << ", attachmentsWithoutContent: " << omitted.attachmentsWithoutContent << ")";
}

}  // namespace tirelo
