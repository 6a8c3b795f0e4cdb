#pragma once

#include <exception>
#include <ostream>
#include <string>

namespace tirelo {

// Failures of the restore and of the safety copies.
class BackupError : public std::exception {
public:
    enum class Code {
        incompleteRestore,
        safetyCopyNotWritten,
        targetHasLinesWithoutHeader,
        targetChangedDuringRestore,
        storeNotDeclaredComplete,
        archiveTooLarge,
    };

    explicit BackupError(Code code) : code_(code) {}

    // Replacing failed and putting the old contents back failed too; they are in the safety copy.
    static BackupError incompleteRestore(std::string safetyCopyPath) {
        BackupError error(Code::incompleteRestore);
        error.safetyCopyPath_ = std::move(safetyCopyPath);
        return error;
    }

    static const BackupError safetyCopyNotWritten;
    static const BackupError targetHasLinesWithoutHeader;
    static const BackupError targetChangedDuringRestore;
    static const BackupError storeNotDeclaredComplete;
    // The document would be larger than the restore reads; nothing was written.
    static const BackupError archiveTooLarge;

    Code code() const { return code_; }
    // Meaningful for incompleteRestore only.
    const std::string& safetyCopyPath() const { return safetyCopyPath_; }

    const char* what() const noexcept override;

    friend bool operator==(const BackupError& a, const BackupError& b) {
        return a.code_ == b.code_ && a.safetyCopyPath_ == b.safetyCopyPath_;
    }

private:
    Code code_;
    std::string safetyCopyPath_;
};

std::ostream& operator<<(std::ostream& out, const BackupError& error);

}  // namespace tirelo
