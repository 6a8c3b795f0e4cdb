#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/base/Date.h"
#include "TireloCore/base/Uuid.h"
#include "TireloCore/crypto/VaultHeader.h"
#include "TireloCore/store/StoredRecords.h"

namespace tirelo::test {

// Builders of stored values for store tests. Byte strings are arbitrary (they are never opened)
// and vary with `seed`, so records made with different seeds differ in every byte string.
Bytes someBytes(std::size_t size, std::uint8_t seed);
VaultEnvelope someEnvelope(std::uint8_t seed);
VaultHeader someHeader(std::int64_t version = VaultHeader::currentVersion, bool withRecovery = false);

StoredLine someLine(Uuid id = Uuid::random(), std::uint8_t seed = 1, Date createdAt = Date(720000000));
StoredFamily someFamily(Uuid id = Uuid::random(), std::uint8_t seed = 1);
StoredAttachment someAttachment(Uuid id = Uuid::random(), std::uint8_t seed = 1,
                                Date createdAt = Date(720000000), std::size_t contentSize = 100);

}  // namespace tirelo::test

namespace tirelo {
// Readable failure messages: identifiers, dates and byte counts (byte strings are not shown).
void PrintTo(const StoredLine& line, std::ostream* out);
void PrintTo(const StoredFamily& family, std::ostream* out);
void PrintTo(const StoredAttachment& attachment, std::ostream* out);
}  // namespace tirelo
