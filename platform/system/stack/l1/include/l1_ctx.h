// Layer 1's context, one record for both SIMs. Only the fields the built parts of layer 1 use
// are here so far; the rest joins with the task and the jobs that own it.
#pragma once

#include "cs_types.h"
#include "itf_l1.h"

#define L1_SIM_COUNT 2
#define L1_NEAR_CELLS 0   // CellList entries: cells being worked on
#define L1_OLD_CELLS 1    // cells RR dropped, whose BSIC and timing are kept a while

#ifdef __cplusplus
extern "C" {
#endif

typedef struct l1_Cell_t l1_Cell_t;   // an entry of the cell table

typedef struct {
    void* TxDiscardReq;       // the pending L1_TX_DISCARD_REQ message, or NULL
    void* NextTxDiscardReq;   // the one queued behind it, or NULL
    u8 CellList[L1_SIM_COUNT][3];   // kernel queue numbers per SIM
} l1_Ctx_t;

extern l1_Ctx_t l1_Ctx;
// Fast neighbour reading: RR raises it while a background scan synchronises candidates and
// lowers it when the scan or list ends.
extern u8 SpeedupNearList;

// Purge callback of the cell lists: every element goes (the cells belong to the cell table).
u8 l1s_CellListPurge(u32 Id, l1_Cell_t* Cell);
// Removes Item from the SIM's cell list QueueId; when it was there, that list's cursor goes back
// to the start. The item, or NULL when it was not listed.
void* l1s_QueueRmv(void* Item, u8 QueueId, u32 SimId);

#ifdef __cplusplus
}
#endif
