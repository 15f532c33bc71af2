// The power-on cause the device manager determined at start, kept for the switch-off path.
#pragma once

#include "cs_types.h"

namespace dm {
UINT8 PowerOnCause();
void SetPowerOnCause(UINT8 cause);
}  // namespace dm
