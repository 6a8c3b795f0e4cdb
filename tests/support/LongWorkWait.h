#pragma once

namespace tirelo::test {

// How long a test waits for long work (an import, a restore, an export, a large file) to end:
// room for a sanitizer build on a loaded machine. A wait ends as soon as its condition holds.
inline constexpr int longWorkWaitMs = 180000;

}  // namespace tirelo::test
