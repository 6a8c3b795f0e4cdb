// A fixture for the layer check: the session may use the core, never the views above it.
#pragma once

#include <QString>

#include "Tirelo/views/EntriesWindow.h"
#include "TireloCore/base/Bytes.h"
