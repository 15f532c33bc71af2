// The image's drivers handed to the chip support and the boot code.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// First thing at each start (the boot sector's), before any driver is used: the image's drivers
// register their hooks (tgt_image.h; in the firmware the power driver with the board's record,
// the calibration daemon, the RF driver's identity read and the flash driver's opening).
void tgt_RegisterDrivers(void);

#ifdef __cplusplus
}
#endif
