#include "Tirelo/shell/ProcessHardening.h"
#include "Tirelo/shell/Program.h"

// The shipped program: hardened before anything else, its vault on disk, the shipped key cache,
// no test options.
int main(int argc, char** argv) {
    tirelo::hardenProcess();
    return tirelo::runProgram(argc, argv, tirelo::AppOptions{});
}
