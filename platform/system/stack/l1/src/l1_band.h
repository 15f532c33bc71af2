// The high band of a SIM: DCS 1800 or PCS 1900, changed at once in null, search and idle state
// and parked in NewHighBand while the SIM is dedicated or in packet transfer.
#pragma once

#include "cs_types.h"

// Applies a high-band byte (bit 6 DCS 1800, bit 7 PCS 1900) to the SIM's band map.
void l1_ApplyHighBand(u32 sim, u8 highBand);
// Applies and clears a parked change, when there is one: the connection request and the
// return to idle call it.
void l1_ApplyParkedHighBand(u32 sim);
