// The chip's pin multiplexer: one pad-control register per pad, the pad's function in bits 0-3
// and its pull above them. The I/O families of the SDK select their buses' and pins' pads here.
#pragma once

#include "cs_types.h"

#define HAL_IOMUX_PAD_PULL_DOWN  0x10100u
#define HAL_IOMUX_PAD_PULL_UP    0x10200u

#ifdef __cplusplus
extern "C" {
#endif

// Writes `setting` (function, or'ed with a pull) to the pad whose register is `padOffset` bytes
// into the multiplexer's block; an offset that is no pad's register is a fatal assertion.
void hal_IomuxSetPad(UINT32 padOffset, UINT32 setting);

#ifdef __cplusplus
}
#endif
