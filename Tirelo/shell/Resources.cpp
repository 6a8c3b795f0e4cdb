#include "Tirelo/shell/Resources.h"

#include <QtGlobal>

// Outside any namespace, as Qt's resource registration asks.
static void registerShellResources() { Q_INIT_RESOURCE(shell); }

namespace tirelo {

// The icons live in a static library: nothing would pull them in without this call.
void initShellResources() {
    static const bool done = (registerShellResources(), true);
    (void)done;
}

}  // namespace tirelo
