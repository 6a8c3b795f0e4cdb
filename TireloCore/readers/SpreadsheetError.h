#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <ostream>

namespace tirelo {

// The one failure of table reading. The session turns each case into its own sentence, so the
// error carries no message; the numeric value of a case is its stored form.
class SpreadsheetError : public std::exception {
public:
    enum class Code : std::uint8_t {
        legacyOrProtected,  // a compound document: the old binary format or an encrypted workbook
        unreadable,         // the file or one of its parts is not what it claims to be
        unsupported,        // a container feature the readers do not handle
        tooLarge,           // the file, a part of it or the table exceeds a size limit
        empty,              // no cell holds any text
    };

    explicit SpreadsheetError(Code code) : code_(code) {}

    static const SpreadsheetError legacyOrProtected;
    static const SpreadsheetError unreadable;
    static const SpreadsheetError unsupported;
    static const SpreadsheetError tooLarge;
    static const SpreadsheetError empty;

    Code code() const { return code_; }
    const char* what() const noexcept override;

    friend bool operator==(const SpreadsheetError& a, const SpreadsheetError& b) { return a.code_ == b.code_; }

private:
    Code code_;
};

std::ostream& operator<<(std::ostream& out, const SpreadsheetError& error);

}  // namespace tirelo

template <>
struct std::hash<tirelo::SpreadsheetError> {
    std::size_t operator()(const tirelo::SpreadsheetError& error) const noexcept {
        return static_cast<std::size_t>(error.code());
    }
};
