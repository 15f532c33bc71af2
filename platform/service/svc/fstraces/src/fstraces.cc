/*
 * Forwards each read to the trace HAL and keeps no state.
 */
#include "fstraces.h"

#include "hal_host_trace.h"

extern "C" UINT16 fstraces_Read(UINT8* data, UINT16 data_len) { return hal_TraceDualFetch(data, data_len); }

extern "C" void fstraces_Close(void) {}
