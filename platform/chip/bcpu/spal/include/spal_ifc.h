// RF interface driver, transmit side: modulator enable and the transmit FIFO.
#pragma once

#include "cs_types.h"

extern "C" void spal_IfcTxFifoReset(void);
// Sets the modulator enable bits of the RF interface control register.
extern "C" void spal_IfcTxModEnable(void);
// Hands n FIFO words (30 bits each) to the modulator.
extern "C" void spal_IfcTxFifoSetup(const UINT32* words, UINT16 n);

// Receive side: starts the RF-input DMA into `buf` (`buf2`: where the second of two parts goes,
// NULL after the first) for `parts` parts of `size` samples, with the BB_RFIN_* mode bits.
extern "C" void spal_IfcParamRf(UINT32 parts, const void* buf, const void* buf2, UINT32 size, UINT32 mode);
// Starts the RF-input DMA into `buf` in two parts back to back, `firstSize` then `secondSize`
// samples: the first part's completion lets the work on it start while the second fills.
extern "C" void spal_IfcParamRfHalves(const void* buf, UINT32 firstSize, UINT32 secondSize, UINT32 mode);
// Stops the RF-input DMA.
extern "C" void spal_IfcDisableRf(void);
