/*
 * Builds vault records whose contents follow entirely from a size, a seed and a date, so a test
 * can rebuild an expected value instead of storing it. The record builders all draw their bytes
 * from someBytes, stepping the seed between the fields of one record. The printers serve failed
 * assertions.
 */
#include "tests/support/Records.h"

namespace tirelo::test {

Bytes someBytes(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    // Wraps modulo 256: seed 250 gives 250, 1, 8 and so on.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return bytes;
}

VaultEnvelope someEnvelope(std::uint8_t seed) {
    return VaultEnvelope{someBytes(16, seed), 1, 8192, someBytes(60, seed + 1)};
}

VaultHeader someHeader(std::int64_t version, bool withRecovery) {
    VaultHeader header;
    header.version = version;
    // Version 7 seeds this envelope with 7 and the recovery one with 107, so the two differ.
    header.envelope = someEnvelope(static_cast<std::uint8_t>(version));
    if (withRecovery) header.recoveryEnvelope = someEnvelope(static_cast<std::uint8_t>(version + 100));
    return header;
}

StoredLine someLine(Uuid id, std::uint8_t seed, Date createdAt) {
    // Seed 4 puts updatedAt 4 seconds after createdAt and orderedAt 1 second before it, so swapped
    // dates show up.
    return StoredLine{id,        someBytes(66, seed),           someBytes(120, seed + 1),
                      createdAt, createdAt.addingSeconds(seed), createdAt.addingSeconds(-0.25 * seed)};
}

StoredFamily someFamily(Uuid id, std::uint8_t seed) { return StoredFamily{id, someBytes(40, seed)}; }

StoredAttachment someAttachment(Uuid id, std::uint8_t seed, Date createdAt, std::size_t contentSize) {
    return StoredAttachment{id, someBytes(90, seed), someBytes(contentSize, seed + 1), createdAt};
}

}  // namespace tirelo::test

namespace tirelo {

// Declared outside the test namespace so that GoogleTest finds it by argument-dependent lookup.
void PrintTo(const StoredLine& line, std::ostream* out) {
    *out << "StoredLine(" << line.id << ", witness " << line.witnessCiphertext.size() << " B, payload "
         << line.payloadCiphertext.size() << " B, " << line.createdAt.secondsSinceReference() << ", "
         << line.updatedAt.secondsSinceReference() << ", " << line.orderedAt.secondsSinceReference() << ")";
}

void PrintTo(const StoredFamily& family, std::ostream* out) {
    *out << "StoredFamily(" << family.id << ", name " << family.nameCiphertext.size() << " B)";
}

void PrintTo(const StoredAttachment& attachment, std::ostream* out) {
    *out << "StoredAttachment(" << attachment.id << ", header " << attachment.headerCiphertext.size()
         << " B, content " << attachment.contentCiphertext.size() << " B, "
         << attachment.createdAt.secondsSinceReference() << ")";
}

}  // namespace tirelo
