#pragma once

#include <exception>
#include <ostream>
#include <string>

namespace tirelo {

// Why the vault's database could not be opened. `what()` is a French sentence that the
// application can show as it is; `detail()` holds the technical cause (SQLite's message, the
// version found). In every case the file was left as it was found.
class StoreError : public std::exception {
public:
    enum class Code {
        cannotOpen,    // the file or its folder could not be opened or created
        unreadable,    // not a database, damaged or truncated, or another program's database
        newerSchema,   // written by a later version of the program
        busy,          // another program holds the database longer than we wait
        unsafeFolder,  // its folder is another user's, or others may write into it
        unsafeFile,    // the file is another user's, or others may write to it
        brokenLink,    // its folder is a link to nothing
    };

    StoreError(Code code, std::string detail);

    Code code() const { return code_; }
    const std::string& detail() const { return detail_; }
    const char* what() const noexcept override;

    friend bool operator==(const StoreError& a, const StoreError& b) { return a.code_ == b.code_; }

private:
    Code code_;
    std::string detail_;
};

std::ostream& operator<<(std::ostream& out, const StoreError& error);

}  // namespace tirelo
