// Interleaver driver: one block between its coded order and the burst positions of an
// interleaving buffer (kinds and layouts in bb_accel.h). Synchronous.
#pragma once

#include "cs_types.h"

// Writes the block's bits (packed) into their transmit positions; other bits stay.
extern "C" void spal_ItlvItlv(UINT8 kind, UINT8 offset, UINT16 bits, const UINT32* in, UINT32* out);
// Gathers the block's soft bits from the receive positions.
extern "C" void spal_ItlvDitlv(UINT8 kind, UINT8 offset, UINT16 bits, const UINT8* in, UINT8* out);
extern "C" BOOL spal_ItlvBusy(void);
extern "C" void spal_ItlvIntClear(void);
