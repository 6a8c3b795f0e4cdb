#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>

#include "TireloCore/base/CodedError.h"

namespace tirelo {

// The numeric value of a case is its stored form.
enum class SpreadsheetErrorCode : std::uint8_t {
    legacyOrProtected,  // a compound document: the old binary format or an encrypted workbook
    unreadable,         // the file or one of its parts is not what it claims to be
    unsupported,        // a container feature the readers do not handle
    tooLarge,           // the file, a part of it or the table exceeds a size limit
    empty,              // no cell holds any text
};

// The one failure of table reading. The session turns each case into its own sentence, so the
// error carries no message.
class SpreadsheetError : public CodedError<SpreadsheetError, SpreadsheetErrorCode> {
public:
    explicit SpreadsheetError(Code code) : CodedError(code) {}

    static const SpreadsheetError legacyOrProtected;
    static const SpreadsheetError unreadable;
    static const SpreadsheetError unsupported;
    static const SpreadsheetError tooLarge;
    static const SpreadsheetError empty;

    static const char* caseName(Code code) noexcept;
};

std::ostream& operator<<(std::ostream& out, const SpreadsheetError& error);

}  // namespace tirelo

template <>
struct std::hash<tirelo::SpreadsheetError> {
    std::size_t operator()(const tirelo::SpreadsheetError& error) const noexcept {
        return static_cast<std::size_t>(error.code());
    }
};
