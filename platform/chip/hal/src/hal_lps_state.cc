// The low-power synchroniser's state, in a file of its own so that the HAL's map record shows it
// to the host tools without linking the synchroniser into every program that registers the HAL.
#include "hal_lps.h"

extern "C" {
HAL_LPS_CONTEXT_T g_halLpsCtx;
volatile UINT32 g_halLpsForceNoSleep = 0;
BOOL g_halLpsSleptBefore = FALSE;
UINT32 g_halSysLpsLock = FALSE;
}
