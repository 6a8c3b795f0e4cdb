// Every record's JSON form, stored in clear or sealed: the first byte picks the record, the rest
// is its JSON text. A record either reads or gives DecodeError; what reads writes back to a form
// that reads as the same record.
#include <functional>
#include <optional>

#include "TireloCore/crypto/VaultHeader.h"
#include "TireloCore/legacy/Line.h"
#include "TireloCore/model/Attachment.h"
#include "TireloCore/model/Entry.h"
#include "TireloCore/store/StoredRecords.h"
#include "fuzz/FuzzSupport.h"

using namespace tirelo;

namespace {

template <class Record>
void roundTrip(const json::Json& value) {
    Record record = Record::fromJson(value);
    const json::Json written = record.toJson();
    Record again = Record::fromJson(written);
    FUZZ_CHECK(again == record);
    FUZZ_CHECK(again.toJson() == written);
}

using Reader = void (*)(const json::Json&);

// The order is the seed writer's too (fuzz/Seeds.cpp).
constexpr Reader readers[] = {
    roundTrip<StoredLine>,         roundTrip<StoredFamily>,     roundTrip<StoredAttachment>,
    roundTrip<VaultEnvelope>,      roundTrip<VaultHeader>,      roundTrip<EntryPayload>,
    roundTrip<StoredEntryVersion>, roundTrip<AttachmentHeader>, roundTrip<LinePayload>,
    roundTrip<StoredLineVersion>,
};

// The listing's reading, its versions read on first use: the same verdict and values.
void listedAsTheTree(std::string_view text, const std::optional<EntryContent>& expected) {
    std::optional<EntryListing> listed;
    try {
        listed = readEntryListing(text);
    } catch (const json::DecodeError&) {
    }
    FUZZ_CHECK(listed.has_value() == expected.has_value());
    if (!listed) return;
    FUZZ_CHECK(listed->fields == expected->fields && listed->familyID == expected->familyID &&
               listed->deletedAt == expected->deletedAt &&
               listed->versions.size() == expected->versions.size());
    for (std::size_t i = 0; i < listed->versions.size(); ++i) {
        FUZZ_CHECK(listed->versions[i].fields == expected->versions[i].fields);
        FUZZ_CHECK(listed->versions[i].changedAt == expected->versions[i].changedAt);
    }
}

// An entry's payload read straight from its text: the tree's verdict and values.
void sameAsTheTree(std::string_view text, const json::Json* value) {
    std::optional<EntryContent> expected;
    if (value) {
        try {
            const EntryPayload payload = EntryPayload::fromJson(*value);
            expected =
                EntryContent{fromStoredFields(payload.fields), payload.familyID, {}, payload.deletedAt};
            for (const auto& version : payload.versions) expected->versions.emplace_back(version);
        } catch (const json::DecodeError&) {
        }
    }
    listedAsTheTree(text, expected);
    std::optional<EntryContent> read;
    try {
        read = readEntryContent(text);
    } catch (const json::DecodeError&) {
    }
    FUZZ_CHECK(read.has_value() == expected.has_value());
    if (!read) return;
    FUZZ_CHECK(read->fields == expected->fields && read->familyID == expected->familyID &&
               read->deletedAt == expected->deletedAt && read->versions.size() == expected->versions.size());
    for (std::size_t i = 0; i < read->versions.size(); ++i) {
        FUZZ_CHECK(read->versions[i].fields == expected->versions[i].fields);
        FUZZ_CHECK(read->versions[i].changedAt == expected->versions[i].changedAt);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Reader read = readers[data[0] % std::size(readers)];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    json::Json value;
    try {
        value = json::parse(text);
    } catch (const json::DecodeError&) {
        if (read == roundTrip<EntryPayload>) sameAsTheTree(text, nullptr);
        return 0;
    }
    if (read == roundTrip<EntryPayload>) sameAsTheTree(text, &value);
    try {
        read(value);
    } catch (const json::DecodeError&) {
    }
    return 0;
}
