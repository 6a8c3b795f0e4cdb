#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <ostream>

namespace tirelo {

// Failures of the random draws and of the password, passphrase and recovery-code generators.
class PasswordGeneratorError : public std::exception {
public:
    enum class Code {
        lengthOutOfRange,
        randomSourceUnavailable,
        symbolNotObtained,
        wordCountOutOfRange,
    };

    explicit PasswordGeneratorError(Code code) : code_(code) {}

    static const PasswordGeneratorError lengthOutOfRange;
    static const PasswordGeneratorError randomSourceUnavailable;
    static const PasswordGeneratorError symbolNotObtained;
    static const PasswordGeneratorError wordCountOutOfRange;

    Code code() const { return code_; }
    const char* what() const noexcept override;

    friend bool operator==(const PasswordGeneratorError& a, const PasswordGeneratorError& b) {
        return a.code_ == b.code_;
    }

private:
    Code code_;
};

std::ostream& operator<<(std::ostream& out, const PasswordGeneratorError& error);

}  // namespace tirelo

template <>
struct std::hash<tirelo::PasswordGeneratorError> {
    std::size_t operator()(const tirelo::PasswordGeneratorError& error) const noexcept {
        return std::hash<int>{}(static_cast<int>(error.code()));
    }
};
