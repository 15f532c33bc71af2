// What the frame jobs make of the BCPU's per-burst and per-block results: the equaliser history,
// the serving cell's time tuning and AFC, per-cell gain tracking, the serving-cell measurement
// sums, the radio-link counters, the bit-error sums for RXQUAL, the GPRS C value and the
// L1_DATA_IND messages with their routing and filters. Called from frame jobs only.
#pragma once

#include <iterator>

#include "cs_types.h"
#include "l1_ctx.h"
#include "pal_frame.h"

// MeasType bits of the result functions.
#define L1S_MEAS_FULL   0x01u   // add to the serving cell's measurement sums (full set)
#define L1S_MEAS_SUB    0x02u   // also to the SUB set
#define L1S_MEAS_PAGING 0x04u   // paging-quality tracking
#define L1S_MEAS_TWICE  0x08u   // count the burst twice in the timing and frequency sums

// Channel id word of l1s_GetNBlockResult: channel id, PSI index and PSI type for the indication.
#define L1S_CHN_ID(ChnId)    ((u8)((ChnId) & 0x0Fu))
#define L1S_PSI_IDX(ChnId)   ((u8)(((ChnId) >> 4) & 0xFFu))
#define L1S_PSI_TYPE(ChnId)  ((u8)(((ChnId) >> 12) & 0x0Fu))

// Bits per block for the bit-error sums, per channel id (0 for the SCH).
#ifdef __cplusplus
inline constexpr u16 l1s_BitsPerBlock[] = {0, 456, 456, 456, 456, 456, 456, 456, 456, 456, 378, 211, 456, 456};
static_assert(std::size(l1s_BitsPerBlock) == L1_SACCH_ID + 1);
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Waits for the equalisation of the current frame (job event 0), then takes the burst results of
// Win into the history and, for the serving cell, into the tracking loops and measurement sums.
// A neighbour's window only tracks its gain (Win->Gain is updated for the next burst).
void l1s_GetNBurstResult(pal_NBurstRxWin_t* Win, l1_Cell_t* Cell, u8 MeasType);
// Takes the decoded blocks of Win's timeslots: good ones leave as L1_DATA_IND (unless filtered),
// bad ones step the radio-link counter. Returns the payload of the last block kept, or NULL.
u8* l1s_GetNBlockResult(u16 ChnId, pal_NBurstRxWin_t* Win, l1_Cell_t* Cell, u8 MeasType);

// The C value (TS 45.008 10.2.3.1) of the SIM in bits 30-31, with the level in bits 0-7.
void l1s_CValueUpdate(u32 SimLevel);
void l1s_ResetCValue(u32 SimId);
void l1s_ResetChannelQuality(u8 RxBitMap, BOOL NewFreq, u32 SimId);

#ifdef __cplusplus
}
#endif
