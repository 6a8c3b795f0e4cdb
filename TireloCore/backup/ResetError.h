#pragma once

#include <exception>
#include <filesystem>
#include <ostream>
#include <string>

namespace tirelo {

// A completed reset: where its safety copy lies and how many records it deleted.
struct ResetOutcome {
    std::filesystem::path safetyCopy;
    int deletedLines = 0;
    int deletedFamilies = 0;
    int deletedAttachments = 0;

    friend bool operator==(const ResetOutcome&, const ResetOutcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const ResetOutcome& outcome);

// A reset that stopped after its safety copy was written; the counts are what the store still
// holds as far as the reset knows.
class ResetError : public std::exception {
public:
    enum class Code { interrupted };

    static ResetError interrupted(std::string safetyCopyPath, int remainingLines, int remainingFamilies,
                                  int remainingAttachments) {
        return ResetError(std::move(safetyCopyPath), remainingLines, remainingFamilies, remainingAttachments);
    }

    Code code() const { return Code::interrupted; }
    const std::string& safetyCopyPath() const { return safetyCopyPath_; }
    int remainingLines() const { return remainingLines_; }
    int remainingFamilies() const { return remainingFamilies_; }
    int remainingAttachments() const { return remainingAttachments_; }

    const char* what() const noexcept override { return "interrupted"; }

    friend bool operator==(const ResetError& a, const ResetError& b) {
        return a.safetyCopyPath_ == b.safetyCopyPath_ && a.remainingLines_ == b.remainingLines_ &&
               a.remainingFamilies_ == b.remainingFamilies_ && a.remainingAttachments_ == b.remainingAttachments_;
    }

private:
    ResetError(std::string path, int lines, int families, int attachments)
        : safetyCopyPath_(std::move(path)),
          remainingLines_(lines),
          remainingFamilies_(families),
          remainingAttachments_(attachments) {}

    std::string safetyCopyPath_;
    int remainingLines_;
    int remainingFamilies_;
    int remainingAttachments_;
};

std::ostream& operator<<(std::ostream& out, const ResetError& error);

}  // namespace tirelo
