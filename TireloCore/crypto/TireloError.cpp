/*
 * Defines the shared error constants, the text name of each code and the stream output. Throwing
 * one of the constants copies it into the exception object, so the constant itself stays unchanged
 * for the next throw.
 */
#include "TireloCore/crypto/TireloError.h"

namespace tirelo {

// unsupportedVaultVersion has no constant here because each such error carries the version it met;
// its factory builds one per call. A new code without a value needs an enumerator, a constant here
// and a case in caseName.
const TireloError TireloError::wrongPassword{Code::wrongPassword};
const TireloError TireloError::wrongRecoveryCode{Code::wrongRecoveryCode};
const TireloError TireloError::noRecoveryCode{Code::noRecoveryCode};
const TireloError TireloError::derivationFailed{Code::derivationFailed};
const TireloError TireloError::corruptedData{Code::corruptedData};
const TireloError TireloError::vaultLocked{Code::vaultLocked};
const TireloError TireloError::lineNotFound{Code::lineNotFound};
const TireloError TireloError::entryNotFound{Code::entryNotFound};
const TireloError TireloError::emptyEntry{Code::emptyEntry};
const TireloError TireloError::attachmentNotFound{Code::attachmentNotFound};
const TireloError TireloError::familyNotFound{Code::familyNotFound};
const TireloError TireloError::familyNameEmpty{Code::familyNameEmpty};
const TireloError TireloError::familyNameTaken{Code::familyNameTaken};

// The names are string literals, so the returned pointer stays valid for the whole run. The switch
// has no default, which lets compiler warnings point out an enumerator left without a name.
const char* TireloError::caseName(Code code) noexcept {
    switch (code) {
        case Code::unsupportedVaultVersion: return "unsupportedVaultVersion";
        case Code::wrongPassword: return "wrongPassword";
        case Code::wrongRecoveryCode: return "wrongRecoveryCode";
        case Code::noRecoveryCode: return "noRecoveryCode";
        case Code::derivationFailed: return "derivationFailed";
        case Code::corruptedData: return "corruptedData";
        case Code::vaultLocked: return "vaultLocked";
        case Code::lineNotFound: return "lineNotFound";
        case Code::entryNotFound: return "entryNotFound";
        case Code::emptyEntry: return "emptyEntry";
        case Code::attachmentNotFound: return "attachmentNotFound";
        case Code::familyNotFound: return "familyNotFound";
        case Code::familyNameEmpty: return "familyNameEmpty";
        case Code::familyNameTaken: return "familyNameTaken";
    }
    // Reached only for a value that matches no enumerator.
    return "TireloError";
}

std::ostream& operator<<(std::ostream& out, const TireloError& error) {
    out << "TireloError." << error.what();
    // For version 9 the text ends in "(9)"; other codes hold 0 there, which would mean nothing to
    // a reader.
    if (error.code() == TireloError::Code::unsupportedVaultVersion) out << "(" << error.version() << ")";
    return out;
}

}  // namespace tirelo
