#pragma once

namespace tirelo {

// Registers the bundled icons; safe to call more than once.
void initShellResources();
// Qt's own texts (file and print dialogs, standard buttons) in French, and the dates and numbers
// Qt writes, whatever the process's locale: the whole interface is French. Call once the
// application object exists; safe to call more than once.
void useFrenchForQt();

}  // namespace tirelo
