// The board's drivers handed to the chip support and the boot code.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// First thing at each start (the boot sector's), before any driver is used: the power driver
// with the board's record, the calibration daemon, the RF driver's identity read and the flash
// driver's opening register their hooks.
void tgt_RegisterDrivers(void);

#ifdef __cplusplus
}
#endif
