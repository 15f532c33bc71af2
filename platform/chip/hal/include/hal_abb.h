// The analog baseband die behind the internal SPI's chip select 1: its register access, and the
// SIM level shifters that connect one card slot to the SIM interface.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Writes the low 16 bits of data to register addr (9 bits); TRUE.
BOOL hal_AbbRegWrite(UINT32 addr, UINT32 data);
// Connects the slot of the mask's bit (1 to 3; slot 0 otherwise) through the level shifters.
void hal_AbbEnableSim(UINT32 simMask);

#ifdef __cplusplus
}
#endif
