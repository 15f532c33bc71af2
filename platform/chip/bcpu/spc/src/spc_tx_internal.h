// What the transmit files share: the bursts built for the frame's slots and their way to the
// modulator.
#pragma once

#include "cs_types.h"
#include "spc_mailbox.h"

constexpr UINT32 SPC_TX_SLOT_QTY = 4;
constexpr UINT32 SPC_TX_BURST_WORDS = 5;   // 148 bits

extern UINT32 g_spcTxBursts[SPC_TX_SLOT_QTY][SPC_TX_BURST_WORDS];

// The transmit request of the frame being executed.
const SPC_MBOX_WIN_PAL_TO_SPC_T& spc_TxSlot();
// Ciphers the 114 data bits when ciphering is on and builds the normal burst.
void spc_BuildTxBurst(const UINT32* data, UINT8 tsc, UINT8 flags, UINT32* out);
// The stealing flags of the traffic burst going out (hl in bit 0, hu in bit 1), taken off the
// context's flag histories.
UINT8 spc_NextStealingFlags();
// Hands the frame's bursts (slots of bitmap; an access burst in the first) to the modulator.
void spc_ModulateTx(UINT8 bitmap, bool access);
