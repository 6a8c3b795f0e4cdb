#pragma once

#include <cstddef>
#include <exception>
#include <tuple>
#include <utility>

namespace tirelo {

// The shape the core's errors share: the case (`code()`), the values that case carries, and the
// case's name as `what()`. Two errors are equal when code and values are.
//
// `Self` names each case with `static const char* caseName(Code) noexcept`. The code enum is
// declared before the class, since a class cannot name its own members in its bases.
template <class Self, class CodeType, class... Values>
class CodedError : public std::exception {
public:
    using Code = CodeType;

    Code code() const { return code_; }
    const char* what() const noexcept override { return Self::caseName(code_); }

    friend bool operator==(const Self& a, const Self& b) {
        const CodedError& x = a;
        const CodedError& y = b;
        return x.code_ == y.code_ && x.values_ == y.values_;
    }

protected:
    explicit CodedError(Code code, Values... values) : code_(code), values_(std::move(values)...) {}

    template <std::size_t I>
    const auto& value() const {
        return std::get<I>(values_);
    }
    template <std::size_t I>
    auto& value() {
        return std::get<I>(values_);
    }

private:
    Code code_;
    std::tuple<Values...> values_;
};

}  // namespace tirelo
