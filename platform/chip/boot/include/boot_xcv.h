// The transceiver over the RF SPI at boot, before its driver exists.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

void boot_XcvOpen(void);                      // traps at a system clock other than 26 or 52 MHz
void boot_XcvWrite(UINT32 addr, UINT32 data); // 9-bit register, 18-bit value
UINT32 boot_XcvRead(UINT32 addr);
void boot_XcvClose(void);
void boot_XcvConfigure(void);                 // the transceiver's boot settings

#ifdef __cplusplus
}
#endif
