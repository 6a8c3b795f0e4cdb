#include "Tirelo/shell/Program.h"

// The shipped program: its vault on disk, the shipped key cache, no test options.
int main(int argc, char** argv) { return tirelo::runProgram(argc, argv, tirelo::AppOptions{}); }
