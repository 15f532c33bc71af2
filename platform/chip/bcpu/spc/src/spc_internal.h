// What the control layer's files share: the interleaving buffers of the BCPU's SRAM, which the
// general reset points the context at, and the updates of the hand-over fields.
#pragma once

#include "bcpu_ctrl.h"
#include "cs_types.h"

// Receive positions hold 128 bytes of soft bits (32 words), transmit positions 4 words.
constexpr UINT32 SPC_ITLV_RX_POS_WORDS = 32;
constexpr UINT32 SPC_ITLV_TX_POS_WORDS = 4;
// Control receive positions are kept per receive buffer, not per window slot: the PTCCH/D's
// bursts (buffer 4) arrive between a PDCH's blocks (buffers 0-3) 26 frames apart.
constexpr UINT32 SPC_ITLV_RX_CTRL_BUFFERS = 5;
constexpr UINT32 SPC_ITLV_RX_CTRL_WORDS = SPC_ITLV_RX_CTRL_BUFFERS * 4 * SPC_ITLV_RX_POS_WORDS;   // 4 bursts of each
constexpr UINT32 SPC_ITLV_TX_CTRL_WORDS = 4 * 4 * SPC_ITLV_TX_POS_WORDS;    // 4 bursts of 4 slots
// The data interleaver's positions: a block spans 22 bursts, new blocks start every 4.
constexpr UINT32 SPC_ITLV_DATA_POSITIONS = 24;
constexpr UINT32 SPC_ITLV_RX_DEDICATED_WORDS = SPC_ITLV_DATA_POSITIONS * SPC_ITLV_RX_POS_WORDS;
constexpr UINT32 SPC_ITLV_TX_DEDICATED_WORDS = SPC_ITLV_DATA_POSITIONS * SPC_ITLV_TX_POS_WORDS;
constexpr UINT32 SPC_ITLV_RX_FACCH_WORDS = 8 * SPC_ITLV_RX_POS_WORDS;
constexpr UINT32 SPC_ITLV_TX_FACCH_WORDS = 8 * SPC_ITLV_TX_POS_WORDS;

extern UINT32 g_spcItlvRxCtrl[SPC_ITLV_RX_CTRL_WORDS];
extern UINT32 g_spcItlvRxCtrlSaic[SPC_ITLV_RX_CTRL_WORDS];
extern UINT32 g_spcItlvTxCtrl[SPC_ITLV_TX_CTRL_WORDS];
extern UINT32 g_spcItlvRxDedicated[SPC_ITLV_RX_DEDICATED_WORDS];
// The interference canceller's copy of the speech positions (8 deep at most).
constexpr UINT32 SPC_ITLV_RX_SAIC_WORDS = 8 * SPC_ITLV_RX_POS_WORDS;
extern UINT32 g_spcItlvRxDedicatedSaic[SPC_ITLV_RX_SAIC_WORDS];
extern UINT32 g_spcItlvTxDedicated[SPC_ITLV_TX_DEDICATED_WORDS];
extern UINT32 g_spcItlvRxFacch[SPC_ITLV_RX_FACCH_WORDS];
extern UINT32 g_spcItlvTxFacch[SPC_ITLV_TX_FACCH_WORDS];
// The frame a closed test loop sends back: written by the receive side's loop handling, read by
// the traffic transmission.
constexpr UINT32 SPC_LOOP_BUFFER_WORDS = 16;
extern UINT32 g_spcLoopBuffer[SPC_LOOP_BUFFER_WORDS];

// The context as the program's start leaves it: thresholds and start configuration.
extern "C" void spc_SetStartValues(void);

template <UINT32 N>
inline void spc_ClearWords(UINT32 (&words)[N])
{
    for (UINT32& w : words) { w = 0; }
}

// The hand-over fields are volatile: each update is one read and one write, as the handler or
// the scheduler (inside its critical section) makes it.
template <typename T>
inline void spc_Increment(volatile T& v) { v = static_cast<T>(v + 1); }
template <typename T>
inline void spc_Decrement(volatile T& v) { v = static_cast<T>(v - 1); }
inline void spc_SetBits(volatile UINT32& v, UINT32 bits) { v = v | bits; }
inline void spc_ClearBits(volatile UINT32& v, UINT32 bits) { v = v & ~bits; }

// Raises MBOX_DSP_* causes towards the main processor (slot 0 of the communication registers).
inline void spc_RaiseToXcpu(UINT32 causes) { hwp_bcpuComregs->causeSet = causes; }
