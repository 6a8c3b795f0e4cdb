#pragma once

#include <string>

namespace tirelo::test {

// Where the screenshot test writes its picture; empty: a temporary file, removed after.
inline std::string& screenshotTarget() {
    static std::string target;
    return target;
}

}  // namespace tirelo::test
