// Where each overlay's image lies in flash and where it runs in internal SRAM. The speech and
// media paths fill their overlays; until they exist every overlay is empty.
#include "hal_overlay.h"

extern "C" const HAL_OVERLAY_DESC_T g_halOverlayDescs[HAL_OVERLAY_LOCATION_QTY][HAL_OVERLAY_INT_SRAM_ID_QTY] = {};
