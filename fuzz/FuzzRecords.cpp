// Every record's JSON form, stored in clear or sealed: the first byte picks the record, the rest
// is its JSON text. A record either reads or gives DecodeError; what reads writes back to a form
// that reads as the same record.
#include <functional>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Reader read = readers[data[0] % std::size(readers)];
    json::Json value;
    try {
        value = json::parse(std::span(data + 1, size - 1));
    } catch (const json::DecodeError&) {
        return 0;
    }
    try {
        read(value);
    } catch (const json::DecodeError&) {
    }
    return 0;
}
