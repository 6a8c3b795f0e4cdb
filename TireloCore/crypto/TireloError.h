#pragma once

#include <cstdint>
#include <exception>
#include <ostream>

namespace tirelo {

namespace TireloCore {
// The current vault format.
inline constexpr std::int64_t formatVersion = 7;
}  // namespace TireloCore

// A failure that the vault core detects itself. Foreign errors (store, JSON, cipher) are not
// derived from it.
class TireloError : public std::exception {
public:
    enum class Code {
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

    explicit TireloError(Code code) : code_(code) {}

    static TireloError unsupportedVaultVersion(std::int64_t version) {
        TireloError error(Code::unsupportedVaultVersion);
        error.version_ = version;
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

    Code code() const { return code_; }
    // The format number found; meaningful for unsupportedVaultVersion only.
    std::int64_t version() const { return version_; }

    const char* what() const noexcept override;

    friend bool operator==(const TireloError& a, const TireloError& b) {
        return a.code_ == b.code_ && a.version_ == b.version_;
    }

private:
    Code code_;
    std::int64_t version_ = 0;
};

std::ostream& operator<<(std::ostream& out, const TireloError& error);

}  // namespace tirelo
