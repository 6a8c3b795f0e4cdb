#pragma once

namespace tirelo {

// Registers the bundled icons; safe to call more than once.
void initShellResources();

}  // namespace tirelo
