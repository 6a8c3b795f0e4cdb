/*
 * Builds the two kinds of key cache error through named functions, as the constructor is private;
 * unexpectedStatus(-25299) keeps the number both as the status and inside the text that operator<<
 * prints.
 */
#include "Tirelo/services/KeychainError.h"

namespace tirelo {

KeychainError::KeychainError(Code code, std::int32_t status, const std::string& text)
    : std::runtime_error(text), code_(code), status_(status) {}

KeychainError KeychainError::unexpectedStatus(std::int32_t status) {
    return KeychainError(Code::unexpectedStatus, status, "unexpectedStatus(" + std::to_string(status) + ")");
}

KeychainError KeychainError::accessControlUnavailable() {
    return KeychainError(Code::accessControlUnavailable, 0, "accessControlUnavailable");
}

std::ostream& operator<<(std::ostream& out, const KeychainError& error) { return out << error.what(); }

}  // namespace tirelo
