// RF interface driver, transmit side: modulator enable and the transmit FIFO.
#pragma once

#include "cs_types.h"

extern "C" void spal_IfcTxFifoReset(void);
// Sets the modulator enable bits of the RF interface control register.
extern "C" void spal_IfcTxModEnable(void);
// Hands n FIFO words (30 bits each) to the modulator.
extern "C" void spal_IfcTxFifoSetup(const UINT32* words, UINT16 n);
