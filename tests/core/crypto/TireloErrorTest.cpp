#include <gtest/gtest.h>

#include <vector>

#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/crypto/VaultHeader.h"

namespace tirelo {
namespace {

TEST(TireloError, EachCaseEqualsOnlyItselfAndThePayloadCounts) {
    const std::vector<TireloError> cases = {
        TireloError::unsupportedVaultVersion(6),
        TireloError::unsupportedVaultVersion(8),
        TireloError::unsupportedVaultVersion(-1),
        TireloError::wrongPassword,
        TireloError::wrongRecoveryCode,
        TireloError::noRecoveryCode,
        TireloError::derivationFailed,
        TireloError::corruptedData,
        TireloError::vaultLocked,
        TireloError::lineNotFound,
        TireloError::entryNotFound,
        TireloError::emptyEntry,
        TireloError::attachmentNotFound,
        TireloError::familyNotFound,
        TireloError::familyNameEmpty,
        TireloError::familyNameTaken,
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (std::size_t j = 0; j < cases.size(); ++j) {
            EXPECT_EQ(cases[i] == cases[j], i == j) << cases[i] << " vs " << cases[j];
        }
    }
    EXPECT_EQ(TireloError::unsupportedVaultVersion(6), TireloError::unsupportedVaultVersion(6));
    EXPECT_EQ(TireloError::unsupportedVaultVersion(6).version(), 6);
    EXPECT_EQ(VaultHeader::currentVersion, TireloCore::formatVersion);
}

}  // namespace
}  // namespace tirelo
