// The record of the BCPU's last stop on a unit that never ended its pass.
#include "spal_wait.h"

extern "C" {
const char* g_spalStopReason = nullptr;
}
