/*
 * Declares the password generators' error type: an enumeration of codes, a constant for each code
 * to throw or compare with, and the printing and hashing that go with them.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>

#include "TireloCore/base/CodedError.h"

namespace tirelo {

enum class PasswordGeneratorErrorCode {
    lengthOutOfRange,
    randomSourceUnavailable,
    symbolNotObtained,
    wordCountOutOfRange,
};

// Failures of the random draws and of the password, passphrase and recovery-code generators.
class PasswordGeneratorError : public CodedError<PasswordGeneratorError, PasswordGeneratorErrorCode> {
public:
    explicit PasswordGeneratorError(Code code) : CodedError(code) {}

    // Only declared here, because the class is still incomplete at this point; the definitions are
    // in the .cpp file.
    static const PasswordGeneratorError lengthOutOfRange;
    static const PasswordGeneratorError randomSourceUnavailable;
    static const PasswordGeneratorError symbolNotObtained;
    static const PasswordGeneratorError wordCountOutOfRange;

    static const char* caseName(Code code) noexcept;
};

std::ostream& operator<<(std::ostream& out, const PasswordGeneratorError& error);

}  // namespace tirelo

template <>
struct std::hash<tirelo::PasswordGeneratorError> {
    // Hashes the code alone, so errors with the same code always get the same hash.
    std::size_t operator()(const tirelo::PasswordGeneratorError& error) const noexcept {
        return std::hash<int>{}(static_cast<int>(error.code()));
    }
};
