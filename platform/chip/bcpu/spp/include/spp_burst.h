// Bursts for the modulator: normal and access bursts, their training and synchronisation
// sequences (TS 45.002 5.2), and the transmit FIFO.
#pragma once

#include "cs_types.h"

extern "C" const UINT32 g_sppGsmTscNburst[8];     // 26 bits each, first bit in bit 0
extern "C" const UINT64 g_sppGsmTscAburst;         // 41 bits, first bit in bit 0
extern "C" const UINT64 g_sppGsmTscAburst_1;
extern "C" const UINT64 g_sppGsmTscAburst_2;

constexpr UINT32 SPP_NBURST_BITS = 148;
constexpr UINT32 SPP_ABURST_BITS = 88;

// 114 data bits (packed) around the TSC's training sequence, with the stealing flags (bit 0
// after the first half, bit 1 after the training sequence); out: 5 words.
extern "C" void spp_BuildNBurst(const UINT32* data, UINT8 tsc, UINT8 stealingFlags, UINT32* out);

// An access burst of 8 (size 8) or 11 information bits (data bit i = information bit i) for the
// cell's BSIC; index 0-2 chooses the synchronisation sequence; out: 3 words, ones after the
// 88 bits. FALSE for a size or index it cannot send.
extern "C" [[nodiscard]] BOOL spp_EncodeABurst(UINT16 data, UINT8 bsic, UINT8 size, UINT8 index, UINT32* out);

// Loads the bursts of up to 4 consecutive slots (bitmap bit n = slot n; bursts[i] is the i-th
// slot's burst, 148 bits, or 88 for access bursts) into the software FIFO as descriptor and
// 30-bit data words, padded with ones over the guard period or, after the last slot, the
// postamble, and hands the FIFO to the modulator. Returns the FIFO words used, 0 when they do
// not fit in fifoWords or the bitmap is not a run of at most 4 slots.
extern "C" UINT16 spp_Modulation(const UINT32* const* bursts, UINT8 bitmap, BOOL accessBurst, BOOL psk8, UINT8 postamble,
                                 UINT8 guard, UINT32* fifo, UINT16 fifoWords);

constexpr UINT32 SPP_TX_DESC_PSK8  = 1u << 16;
constexpr UINT32 SPP_TX_DESC_LAST  = 1u << 24;   // no slot follows
constexpr UINT32 SPP_TX_DESC_LEN_MASK = 0xFFFFu;
