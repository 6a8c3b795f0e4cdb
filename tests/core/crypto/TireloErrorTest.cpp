#include <gtest/gtest.h>

#include "TireloCore/crypto/TireloError.h"
#include "TireloCore/crypto/VaultHeader.h"

namespace tirelo {
namespace {

// Equality is the shared error shape's (tests/core/base/CodedErrorTest.cpp).
TEST(TireloError, TheVersionCaseCarriesTheFormatFound) {
    EXPECT_EQ(TireloError::unsupportedVaultVersion(6).version(), 6);
    EXPECT_NE(TireloError::unsupportedVaultVersion(6), TireloError::unsupportedVaultVersion(8));
    EXPECT_EQ(VaultHeader::currentVersion, TireloCore::formatVersion);
}

}  // namespace
}  // namespace tirelo
