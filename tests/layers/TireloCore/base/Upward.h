// A fixture for the layer check: base may not reach up into vault.
#pragma once

#include <string>

#include "TireloCore/base/Bytes.h"
#include "TireloCore/vault/Vault.h"
