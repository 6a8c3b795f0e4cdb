#pragma once

namespace tirelo {

// What hardenProcess() obtained.
struct ProcessHardening {
    bool coreDumpsOff = false;  // RLIMIT_CORE 0, soft and hard
    bool notDumpable = false;   // PR_SET_DUMPABLE 0
};

// Called first thing in main, before any secret exists: no core file is written, and no other
// process of the user may attach to the program or read its memory through /proc. Failures are
// reported, never fatal. Uses nothing of Qt.
ProcessHardening hardenProcess();

}  // namespace tirelo
