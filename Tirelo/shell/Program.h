#pragma once

#include "Tirelo/shell/AppOptions.h"

namespace tirelo {

// The whole program: the application object, one instance per user, the composition root, the
// first main window and the event loop. Returns the exit status.
int runProgram(int argc, char** argv, AppOptions options);

}  // namespace tirelo
