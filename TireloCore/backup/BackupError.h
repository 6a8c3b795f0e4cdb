#pragma once

#include <ostream>
#include <string>

#include "TireloCore/base/CodedError.h"

namespace tirelo {

enum class BackupErrorCode {
    incompleteRestore,
    safetyCopyNotWritten,
    targetHasLinesWithoutHeader,
    targetChangedDuringRestore,
    storeNotDeclaredComplete,
    archiveTooLarge,
    safetyCopyUnrestorable,
};

// Failures of the restore and of the safety copies.
class BackupError : public CodedError<BackupError, BackupErrorCode, std::string> {
public:
    explicit BackupError(Code code) : CodedError(code, {}) {}

    // Replacing failed and putting the old contents back failed too; they are in the safety copy.
    static BackupError incompleteRestore(std::string safetyCopyPath) {
        BackupError error(Code::incompleteRestore);
        error.value<0>() = std::move(safetyCopyPath);
        return error;
    }

    static const BackupError safetyCopyNotWritten;
    static const BackupError targetHasLinesWithoutHeader;
    static const BackupError targetChangedDuringRestore;
    static const BackupError storeNotDeclaredComplete;
    // The document would be larger than the restore reads; nothing was written.
    static const BackupError archiveTooLarge;
    // The safety copy written first would not pass the check of a restore, because of what the
    // vault holds (a header the check refuses); it was removed, nothing was changed.
    static const BackupError safetyCopyUnrestorable;
    // Either refusal of the safety copy, after which nothing was changed.
    bool refusedTheSafetyCopy() const {
        return code() == Code::safetyCopyNotWritten || code() == Code::safetyCopyUnrestorable;
    }

    // Meaningful for incompleteRestore only.
    const std::string& safetyCopyPath() const { return value<0>(); }

    static const char* caseName(Code code) noexcept;
};

std::ostream& operator<<(std::ostream& out, const BackupError& error);

}  // namespace tirelo
