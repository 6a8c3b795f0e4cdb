#include "TireloCore/store/StoredRecords.h"

namespace tirelo {

using json::Json;

Json StoredLine::toJson() const {
    return Json{{"id", json::fromUuid(id)},
                {"witnessCiphertext", json::fromBytes(witnessCiphertext)},
                {"payloadCiphertext", json::fromBytes(payloadCiphertext)},
                {"createdAt", json::fromDate(createdAt)},
                {"updatedAt", json::fromDate(updatedAt)},
                {"orderedAt", json::fromDate(orderedAt)}};
}

StoredLine StoredLine::fromJson(const Json& value) {
    return StoredLine{json::uuid(json::required(value, "id")),
                      json::bytes(json::required(value, "witnessCiphertext")),
                      json::bytes(json::required(value, "payloadCiphertext")),
                      json::date(json::required(value, "createdAt")),
                      json::date(json::required(value, "updatedAt")),
                      json::date(json::required(value, "orderedAt"))};
}

Json StoredFamily::toJson() const {
    return Json{{"id", json::fromUuid(id)}, {"nameCiphertext", json::fromBytes(nameCiphertext)}};
}

StoredFamily StoredFamily::fromJson(const Json& value) {
    return StoredFamily{json::uuid(json::required(value, "id")),
                        json::bytes(json::required(value, "nameCiphertext"))};
}

Json StoredAttachment::toJson() const {
    return Json{{"id", json::fromUuid(id)},
                {"headerCiphertext", json::fromBytes(headerCiphertext)},
                {"contentCiphertext", json::fromBytes(contentCiphertext)},
                {"createdAt", json::fromDate(createdAt)}};
}

StoredAttachment StoredAttachment::fromJson(const Json& value) {
    return StoredAttachment{json::uuid(json::required(value, "id")),
                            json::bytes(json::required(value, "headerCiphertext")),
                            json::bytes(json::required(value, "contentCiphertext")),
                            json::date(json::required(value, "createdAt"))};
}

}  // namespace tirelo
