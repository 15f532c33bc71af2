// The power-on cause, set by the power-on check and read (then cleared) by the switch-off.
#include "dm_power_state.h"

namespace {
UINT8 g_powerOnCause = 0;
}

UINT8 dm::PowerOnCause() { return g_powerOnCause; }
void dm::SetPowerOnCause(UINT8 cause) { g_powerOnCause = cause; }
