// A fixture for the layer check: the core may not use the application.
#include "Tirelo/session/VaultSession.h"
