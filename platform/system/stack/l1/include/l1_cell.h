// One entry of layer 1's cell table: a cell the SIM camps on or tries to camp on, or a neighbour
// RR asked it to synchronise to, with its identity, its timing against the layer-1 frame clock,
// its level and the counters that decide when it counts as lost. 19 per SIM, in l1_Ctx.Cell.
#pragma once

#include "cs_types.h"

#define L1_NB_CELL 19        // cells per SIM
#define L1_NO_CELL 0xFFu     // end of a chain, no active cell
#define L1_NO_BSIC 0xFFu
#define L1_BSIC_TO_CONFIRM 0x80u   // Bsic bit: known, to be re-confirmed

// Status bits. An old cell has the whole byte equal to L1_CELL_OLD.
#define L1_CELL_MONITORED  0x01u   // monitored neighbour
#define L1_CELL_BSIC_ONLY  0x02u   // neighbour whose BSIC only is wanted
#define L1_CELL_FLAGGED    0x04u   // neighbour flagged by RR (request bit 0x10)
#define L1_CELL_BCCH_READ  0x08u   // neighbour whose BCCH is read; its FOf is applied to windows
#define L1_CELL_OLD        0x10u   // dropped by RR; BSIC and timing kept a while
#define L1_CELL_SERVING    0x20u   // serving cell or camping candidate
#define L1_CELL_RECONFIRM  0x40u   // timing to be re-confirmed after a change of base cell

// Update values.
#define L1_CELL_UPDATE_SCH   1     // an SCH re-confirmation is due
#define L1_CELL_UPDATE_NEVER 2     // never synchronised

#ifdef __cplusplus
extern "C" {
#endif

typedef struct l1_Cell_t {
    u16 Arfcn;
    u16 Agc;              // received level x 16, running (positive attenuation: smaller is stronger)
    u16 PAgc;             // the same on carriers other than the BCCH carrier
    u8 Bsic;              // L1_NO_BSIC none; L1_BSIC_TO_CONFIRM set: known, to be re-confirmed
    u8 Rla;               // received level average given by RR, positive attenuation
    u32 SimId;
    s8 RTOf;              // residual timing offset to apply, quarter bits
    u16 PFct;             // sum of the SNRs of the bursts in TOf and FOf
    s32 TOf;              // SNR-weighted timing offsets; for neighbours unused
    s32 FOf;              // SNR-weighted frequency offsets; for a neighbour its FCCH offset (+-2000)
    s16 QbOf;             // quarter bit of the cell's frame start in the layer-1 frame, 0-4999
    s32 FnOf;             // cell frame number minus layer-1 frame number, modulo 2715648
    // Radio-link counter: blocks of channel RLChn (0 = SCH) add RLUp up to RLInit, failures
    // remove RLDwn; at 0 the cell (or the link) is lost.
    u8 RLChn;
    u8 RLInit;
    u8 RLCnt;
    u8 RLUp;
    u8 RLDwn;
    u8 EvtCnt;            // successes since synchronisation, capped at 30
    u8 Status;            // L1_CELL_ bits
    u8 Update;            // L1_CELL_UPDATE_ values, 0 none due
    u8 SynchUpdtPending;
    u8 Idx;               // own index in the SIM's table
    u8 Next;              // next in the active or free chain, L1_NO_CELL at the end
    u8 SpyIdx;
} l1_Cell_t;

#ifdef __cplusplus
}
#endif
