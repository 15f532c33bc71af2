// Layer 1's context: one static record for both SIMs, zeroed at the task's start. The task
// changes it inside critical sections; the frame jobs and the frame and BCPU interrupts read and
// update it in interrupt context. The frame counters are written by the frame interrupt only.
#pragma once

#include "cs_types.h"
#include "itf_l1.h"
#include "l1_cell.h"
#include "l1_jobs.h"
#include "l1_meas.h"
#include "l1_tbf_ctx.h"

#define L1_SIM_COUNT 2
#define L1_NEAR_CELLS 0   // CellList entries: cells being worked on
#define L1_OLD_CELLS 1    // cells RR dropped, whose BSIC and timing are kept a while

#define L1_NO_FN 0xFFFFFFFFu       // CchFnOf, AimFn: not known, none
#define L1_NO_QB 0xFFFFu           // CchQbOf: not known
#define L1_COMBOX_FREE 0xFFu       // ComBox.Owner: no SIM owns the common paging blocks
#define L1_NO_TCH_TEST 0xFFu       // TCHTestMode: no test loop
#define L1_MAX_WIN 7               // windows of one frame

struct Msg_t;                      // a kernel message block: MsgHead_t, then the body
struct l1s_CnxCtx_t;               // the connection job's context

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    l1_Cell_t* Cell;               // the serving cell, NULL none
    u8 BcchSdcchComb;
} l1_Serving_t;

// Arbitration of the common paging blocks between the SIMs.
typedef struct {
    u8 Owner;                      // L1_COMBOX_FREE, else the low nibble is the owning SIM
    u32 AimFn[L1_SIM_COUNT][3];    // target frame numbers per SIM, L1_NO_FN none
} l1_Combox_t;

// The windows given out in the frame under preparation; cleared at every frame interrupt.
typedef struct {
    u8 Win[L1_MAX_WIN];
    u8 Idx;
    u8 NbWin;
} l1_WinAlloc_t;

typedef struct {
    u8 State[L1_SIM_COUNT];        // L1_STATE_ values
    u8 AMR;                        // AMR in use on the dedicated channel
    u16 SubState[L1_SIM_COUNT];    // L1_SUBSTATE_ bits
    // Load marks in half-timeslot units of 312 quarter bits (bit k covers quarter bits from
    // (k - 2) x 312): bits 0-15 this frame, 16-31 the next; shifted down every frame.
    u32 FrameLoadBitMap;
    l1_Cell_t Cell[L1_SIM_COUNT][L1_NB_CELL];
    l1_Serving_t Serving[L1_SIM_COUNT];
    l1_Combox_t ComBox;
    // Stored requests: the message blocks are kept until replaced, stopped or re-initialised.
    struct Msg_t* MonitorReq[L1_SIM_COUNT];
    struct Msg_t* MemMonitorReq[L1_SIM_COUNT];
    struct Msg_t* ExtdMonitorReq[L1_SIM_COUNT];
    struct Msg_t* TxDiscardReq;    // the pending L1_TX_DISCARD_REQ, or NULL
    struct Msg_t* NextTxDiscardReq;   // the one queued behind it, or NULL
    l1_PMeasCtrlReq_t* PMeasCtrlReq[L1_SIM_COUNT];
    l1_CchReq_t* CchReq[L1_SIM_COUNT];
    struct Msg_t* PCchReq[L1_SIM_COUNT];    // packet common control channels: not served, NULL
    struct Msg_t* PBcchReq[L1_SIM_COUNT];
    l1_RachOnReq_t* RachOnReq;     // body of the running L1_RACHON_REQ, NULL without RACH job
    l1_ConnectReq_t* ConnectReq;   // while connected
    struct l1s_CnxCtx_t* TACtx;    // the connection job's context
    l1_TBFCtx_t* TBFCtx;           // non-NULL while a TBF context exists
    l1_AMRCfg_t* AMRCfg;           // the AMR configuration saved from the physical layer
    l1_MeasCfg_t MeasCfg[L1_SIM_COUNT];
    l1_ServMeasCfg_t ServMeasCfg[L1_SIM_COUNT];
    l1_CbchReq_t* CbchReq[L1_SIM_COUNT];
    u8 BcchMode[L1_SIM_COUNT];
    u8 DummyResult;                // the BCPU's dummy-paging verdict of the last paging block
    u16 CchQbOf[L1_SIM_COUNT];     // timing of the camped cell, L1_NO_QB / L1_NO_FN unknown
    u32 CchFnOf[L1_SIM_COUNT];
    u8 CbchSkipCnt[L1_SIM_COUNT][2];
    u8 CbchSkipBitMap[L1_SIM_COUNT];
    u8 OldTA;
    u8 PSTxBitMap;
    u8 NbPSJob[L1_SIM_COUNT];      // packet send jobs alive per SIM
    u8 PDataPurgeReq;              // bit 0 purge asked by the MAC, bit 1 discard asked by RLU
    u8 FreeCell[L1_SIM_COUNT];     // head of the free-cell chain
    u8 ActiveCell[L1_SIM_COUNT];   // head of the active chain, L1_NO_CELL none
    s16 CDacOffset[L1_SIM_COUNT];
    s16 AfcOffset[L1_SIM_COUNT];
    u8 AfcLocked[L1_SIM_COUNT];
    u8 GainOffset;
    u8 Job[L1_JOB_LAST];           // kernel job number per slot, L1_NO_JOB none
    u8 CellList[L1_SIM_COUNT][3];  // kernel queue numbers per SIM: L1_NEAR_CELLS, L1_OLD_CELLS
    // Frame counters, written by the frame interrupt only.
    u32 Fn;                        // 0 to 2715647
    u16 RFn;                       // Fn mod 42432, the reduced frame number of starting times
    u8 T1R;                        // (Fn div 1326) mod 64
    u8 T2;                         // Fn mod 26
    u8 T3;                         // Fn mod 51
    u8 C52;
    u8 C102;
    u8 C104;
    l1_WinAlloc_t WinAlloc;
    u8 Tn;                         // timeslot of the base cell's channel
    u8 Sleep;                      // 1: the frame interrupt is suspended (deep sleep)
    u8 SleepEnable;                // 0 while the task handles a message
    u8 AdjReport[L1_SIM_COUNT];    // the application asked for adjacent-cell reports
    u8 NearMode;
    u8 DataBlockSize;
    u8 BandMap[L1_SIM_COUNT];      // L1_RFBAND_ bits
    u8 InitDone[L1_SIM_COUNT];
    bool SamePCS;                  // both SIMs agree on the high band
    bool SameBA;
    l1_Cell_t* BaseCell;           // the cell whose timing the frame clock follows
    struct Msg_t* MemPwrReq[1];    // one parked L1_POWER_REQ
    u32 NbPwrReq;
    u8 MemPwrBitmap;
    bool SkipFrameEndEvt[1];
    u8 TCHTestMode;                // L1_NO_TCH_TEST none
    l1_EquRes_t EquRes[L1_NB_EQU_RES];   // cleared on every state change
    u8 RxQulity[L1_SIM_COUNT];     // paging quality: 2 bad (initial), 1 medium, 0 good
    u8 BlockSnr[L1_SIM_COUNT];     // SNR summed over a paging block
    u8 GoodBlockCount[L1_SIM_COUNT];
    bool CalibMode;                // on-site calibration asked by L1_INIT_REQ
    u8 NewHighBand[L1_SIM_COUNT];  // a high-band change parked until the SIM is idle
} l1_Ctx_t;

extern l1_Ctx_t l1_Ctx;
// Fast neighbour reading: RR raises it while a background scan synchronises candidates and
// lowers it when the scan or list ends.
extern u8 SpeedupNearList;
// RR's cell-list flag: set while RR's list request is a cell list, cleared by a network list.
// Layer 1 only reads it (deep sleep, neighbours' SYSTEM INFORMATION TYPE 3).
extern bool ZhiBoXing;

// Purge callback of the cell lists: every element goes (the cells belong to the cell table).
u8 l1s_CellListPurge(u32 Id, l1_Cell_t* Cell);
// Removes Item from the SIM's cell list QueueId; when it was there, that list's cursor goes back
// to the start. The item, or NULL when it was not listed.
void* l1s_QueueRmv(void* Item, u8 QueueId, u32 SimId);

#ifdef __cplusplus
}
#endif
