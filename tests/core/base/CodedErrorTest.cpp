/*
 * Checks how an error class built on CodedError compares and names itself, using a small sample
 * class. Equality must cover the code and every value, and what() must give the name of the case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TireloCore/base/CodedError.h"

namespace tirelo {
namespace {

// The shape every error class of the core takes: one case without values, one with two.
enum class SampleCode { plain, detailed };

// The class passes itself as the first template argument, which lets the base find its static
// caseName. Cases without values keep the defaults, 0 and an empty text.
class SampleError : public CodedError<SampleError, SampleCode, int, std::string> {
public:
    explicit SampleError(Code code, int number = 0, std::string text = {})
        : CodedError(code, number, std::move(text)) {}
    static const char* caseName(Code code) noexcept { return code == Code::plain ? "plain" : "detailed"; }
};

TEST(CodedError, EqualOnlyWhenCodeAndEveryValueAre) {
    const std::vector<SampleError> cases = {
        SampleError(SampleCode::plain),
        SampleError(SampleCode::detailed),
        SampleError(SampleCode::detailed, 1),
        SampleError(SampleCode::detailed, 1, "a"),
        SampleError(SampleCode::detailed, 0, "a"),
    };
    // All 25 pairs are tried both ways round. The first two cases hold the same values, 0 and "",
    // so the code alone tells them apart.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (std::size_t j = 0; j < cases.size(); ++j) {
            EXPECT_EQ(cases[i] == cases[j], i == j) << i << " vs " << j;
        }
    }
    EXPECT_TRUE(SampleError(SampleCode::detailed, 1, "a") == SampleError(SampleCode::detailed, 1, "a"));
    EXPECT_STREQ(SampleError(SampleCode::detailed, 1).what(), "detailed");
    EXPECT_EQ(SampleError(SampleCode::plain).code(), SampleCode::plain);
}

}  // namespace
}  // namespace tirelo
