#pragma once

#include <cstdint>
#include <ostream>

#include "TireloCore/base/CodedError.h"

namespace tirelo {

namespace TireloCore {
// The current vault format.
inline constexpr std::int64_t formatVersion = 7;
}  // namespace TireloCore

enum class TireloErrorCode {
    unsupportedVaultVersion,
    wrongPassword,
    wrongRecoveryCode,
    noRecoveryCode,
    derivationFailed,
    corruptedData,
    vaultLocked,
    lineNotFound,
    entryNotFound,
    emptyEntry,
    attachmentNotFound,
    familyNotFound,
    familyNameEmpty,
    familyNameTaken,
};

// A failure that the vault core detects itself. Foreign errors (store, JSON, cipher) are not
// derived from it.
class TireloError : public CodedError<TireloError, TireloErrorCode, std::int64_t> {
public:
    explicit TireloError(Code code) : CodedError(code, 0) {}

    static TireloError unsupportedVaultVersion(std::int64_t version) {
        TireloError error(Code::unsupportedVaultVersion);
        error.value<0>() = version;
        return error;
    }

    static const TireloError wrongPassword;
    static const TireloError wrongRecoveryCode;
    static const TireloError noRecoveryCode;
    static const TireloError derivationFailed;
    static const TireloError corruptedData;
    static const TireloError vaultLocked;
    static const TireloError lineNotFound;
    static const TireloError entryNotFound;
    static const TireloError emptyEntry;
    static const TireloError attachmentNotFound;
    static const TireloError familyNotFound;
    static const TireloError familyNameEmpty;
    static const TireloError familyNameTaken;

    // The format number found; meaningful for unsupportedVaultVersion only.
    std::int64_t version() const { return value<0>(); }

    static const char* caseName(Code code) noexcept;
};

std::ostream& operator<<(std::ostream& out, const TireloError& error);

}  // namespace tirelo
