/*
 * Gives each error code one ready-made constant to throw and a fixed text equal to its
 * enumerator's name. An error holds nothing but its code, so nothing read from a table can reach a
 * message or a log through it.
 */
#include "TireloCore/readers/SpreadsheetError.h"

namespace tirelo {

const SpreadsheetError SpreadsheetError::legacyOrProtected{Code::legacyOrProtected};
const SpreadsheetError SpreadsheetError::unreadable{Code::unreadable};
const SpreadsheetError SpreadsheetError::unsupported{Code::unsupported};
const SpreadsheetError SpreadsheetError::tooLarge{Code::tooLarge};
const SpreadsheetError SpreadsheetError::empty{Code::empty};

const char* SpreadsheetError::caseName(Code code) noexcept {
    switch (code) {
        case Code::legacyOrProtected: return "legacyOrProtected";
        case Code::unreadable: return "unreadable";
        case Code::unsupported: return "unsupported";
        case Code::tooLarge: return "tooLarge";
        case Code::empty: return "empty";
    }
    // Reached only by a value outside the enumeration, so the result is never null.
    return "SpreadsheetError";
}

std::ostream& operator<<(std::ostream& out, const SpreadsheetError& error) {
    return out << "SpreadsheetError." << error.what();
}

}  // namespace tirelo
