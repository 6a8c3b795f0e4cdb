#pragma once

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>

namespace tirelo {

// The key cache's failure. Its text is the case name, with the status for `unexpectedStatus`:
// "unexpectedStatus(-25299)", "accessControlUnavailable".
class KeychainError final : public std::runtime_error {
public:
    enum class Code { unexpectedStatus, accessControlUnavailable };

    static KeychainError unexpectedStatus(std::int32_t status);
    static KeychainError accessControlUnavailable();

    Code code() const { return code_; }
    // The status of `unexpectedStatus`; 0 for the other case.
    std::int32_t status() const { return status_; }

    friend bool operator==(const KeychainError& a, const KeychainError& b) {
        return a.code_ == b.code_ && a.status_ == b.status_;
    }

private:
    KeychainError(Code code, std::int32_t status, const std::string& text);

    Code code_;
    std::int32_t status_;
};

std::ostream& operator<<(std::ostream& out, const KeychainError& error);

}  // namespace tirelo
