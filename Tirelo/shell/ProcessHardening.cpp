#include "Tirelo/shell/ProcessHardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace tirelo {

ProcessHardening hardenProcess() {
    ProcessHardening result;
    // The hard limit too, so that nothing later in the process can raise it again.
    const rlimit none{0, 0};
    result.coreDumpsOff = ::setrlimit(RLIMIT_CORE, &none) == 0;
    result.notDumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return result;
}

}  // namespace tirelo
