// What the PSRAM set-up and the PSRAM changes share.
#pragma once

#include "cs_types.h"
#include "memd_ram.h"

UINT32 memd_MemClockIndex(HAL_SYS_MEM_FREQ_T freq);    // 9 (156 MHz) for a rate off the list
UINT8 memd_VcoreKey(void);                              // the timing table's key now in force
void memd_RecordInForce(UINT8 index, HAL_SYS_MEM_FREQ_T freq);
const HAL_DDR_TIMING_T& memd_TimingOf(UINT8 index);
