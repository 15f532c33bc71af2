// Services of components not built yet that the frame cycle calls, declared as they will define
// them. The references are weak: each declaration goes when its component's header can be
// included instead.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The low-power synchroniser: a frame end offers the next frame for skipping and, once the
// layer is synchronised, recalibrates the sleep clock. A build without it never skips frames.
void hal_LpsAllowSkipFrame(BOOL allowed, UINT16 lastStop) __attribute__((weak));
void hal_LpsCalibrate(void) __attribute__((weak));

#ifdef __cplusplus
}
#endif
