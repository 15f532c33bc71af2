// What the control and traffic burst processing share: the slot's equalisation into a receive
// position, its measurements into the burst results, its deciphering, and the decoder's areas.
#pragma once

#include "cs_types.h"
#include "spc_mailbox.h"
#include "spp_coding.h"

// Soft bits of a receive position: 114 data bits, then the stealing flags hl and hu.
constexpr UINT32 SPC_POS_HL = 114;
constexpr UINT32 SPC_POS_HU = 115;
constexpr UINT32 SPC_BLOCK_SOFT_BITS = 456;

// The normal-burst request of the frame being executed.
const SPC_MBOX_WIN_PAL_TO_SPC_T& spc_CurrentWin();
// Equalises the burst of the slot being processed into `position` (128 bytes), through the
// patch units (a replaced equaliser runs instead); its measurements in the context. In a frame
// with interference cancellation the canceller's copy goes to `saicPosition` (128 bytes).
void spc_EqualizeSlot(UINT8* position, UINT8* saicPosition, UINT8 bufIdx);
// The measurements of the slot's burst into the frame's result slot; sid for slot 0's record.
void spc_WriteBurstResult(UINT32 slot, UINT8 sid);
// Deciphers the burst's data bits in place when ciphering is on.
void spc_DecipherPosition(UINT8* position);
// The block result record of the mailbox from the context's decoded block.
void spc_WriteBlockResult(UINT8 buffer, UINT8 cs, UINT8 sid);
// The eight stealing flags, oldest first, of the block of `bursts` (8, or 6 at half rate)
// positions of the dedicated receive buffer (depth positions) ending with `newest`: a block
// stolen for the FACCH flags its first four bursts with hu and its last four with hl (TS 45.003
// 4.2.5; over 6 bursts at half rate, the middle two carrying both).
void spc_GatherStealingFlags(UINT32 newest, UINT32 depth, UINT32 bursts, UINT8 (&flags)[8]);
// The decoder's work area.
UINT32* spc_DecodeWork();
