#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "TireloCore/backup/CopyOmissions.h"
#include "TireloCore/base/CodedError.h"

namespace tirelo {

// A completed reset: where its safety copy lies and how many records it deleted.
struct ResetOutcome {
    std::filesystem::path safetyCopy;
    int deletedLines = 0;
    int deletedFamilies = 0;
    int deletedAttachments = 0;
    // What the copy could not carry.
    CopyOmissions omitted;

    friend bool operator==(const ResetOutcome&, const ResetOutcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const ResetOutcome& outcome);

enum class ResetErrorCode { interrupted };

// A reset that stopped after its safety copy was written; the counts are what the store still
// holds as far as the reset knows.
class ResetError : public CodedError<ResetError, ResetErrorCode, std::string, int, int, int> {
public:
    static ResetError interrupted(std::string safetyCopyPath, int remainingLines, int remainingFamilies,
                                  int remainingAttachments) {
        return ResetError(std::move(safetyCopyPath), remainingLines, remainingFamilies, remainingAttachments);
    }

    const std::string& safetyCopyPath() const { return value<0>(); }
    int remainingLines() const { return value<1>(); }
    int remainingFamilies() const { return value<2>(); }
    int remainingAttachments() const { return value<3>(); }

    static const char* caseName(Code) noexcept { return "interrupted"; }

private:
    ResetError(std::string path, int lines, int families, int attachments)
        : CodedError(Code::interrupted, std::move(path), lines, families, attachments) {}
};

std::ostream& operator<<(std::ostream& out, const ResetError& error);

}  // namespace tirelo
