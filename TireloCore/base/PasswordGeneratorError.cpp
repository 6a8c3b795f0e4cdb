/*
 * Defines one shared constant for each error code, and turns a code into its name and an error
 * into printable text.
 */
#include "TireloCore/base/PasswordGeneratorError.h"

namespace tirelo {

const PasswordGeneratorError PasswordGeneratorError::lengthOutOfRange{Code::lengthOutOfRange};
const PasswordGeneratorError PasswordGeneratorError::randomSourceUnavailable{Code::randomSourceUnavailable};
const PasswordGeneratorError PasswordGeneratorError::symbolNotObtained{Code::symbolNotObtained};
const PasswordGeneratorError PasswordGeneratorError::wordCountOutOfRange{Code::wordCountOutOfRange};

const char* PasswordGeneratorError::caseName(Code code) noexcept {
    // With no default label, a compiler can warn here when a new code has no name. The return
    // after the switch covers a value cast from outside the enumeration.
    switch (code) {
        case Code::lengthOutOfRange: return "lengthOutOfRange";
        case Code::randomSourceUnavailable: return "randomSourceUnavailable";
        case Code::symbolNotObtained: return "symbolNotObtained";
        case Code::wordCountOutOfRange: return "wordCountOutOfRange";
    }
    return "PasswordGeneratorError";
}

std::ostream& operator<<(std::ostream& out, const PasswordGeneratorError& error) {
    return out << "PasswordGeneratorError." << error.what();
}

}  // namespace tirelo
