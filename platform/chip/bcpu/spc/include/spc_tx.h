// The BCPU control layer's transmit processing: the blocks and access bursts the frame's
// transmit request routes to its slots become bursts (encoding, interleaving, stealing flags,
// ciphering, burst building) and go to the modulator's FIFO.
#pragma once

#include "cs_types.h"

extern "C" {
// The frame's transmit work, by the channel type of its first routed buffer.
void spc_TxProcess(void);
// Control and packet blocks: one block per slot of the window.
void spc_CCHTxProcess(UINT8 buffer);
// An access burst.
void spc_RACHTxProcess(void);
// Speech with FACCH stealing and uplink DTX.
void spc_TCHTxProcess(UINT8 buffer);
// The software transmit FIFO the modulator reads: per slot a descriptor and 6 words of bits.
constexpr UINT16 SPC_TX_FIFO_WORDS = 32;
extern UINT32 g_spcSwTxFifo[SPC_TX_FIFO_WORDS];
}
