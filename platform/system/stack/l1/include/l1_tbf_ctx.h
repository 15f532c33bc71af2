// Layer 1's packet-transfer context: allocated from heap 0 by the first TBF set-up, filled with
// 0xFF, and pointed to by l1_Ctx.TBFCtx while it exists; SimId names the owning SIM.
#pragma once

#include "cs_types.h"
#include "itf_l1.h"

struct Msg_t;

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    u8 BlkIndex;         // fixed allocation: block index of the current block period
    u8 TsOverRide;
    u8 Repeat;
} l1_FixedUpdt_t;

typedef struct {
    u8 RxAlloc;
    u8 TxAlloc;
    u8 UlRxAlloc;        // timeslots whose USF is read
    u8 NbRx;
    u8 NbTx;
    u8 NbRxTx;
    u8 FirstRx;
    u8 FirstTx;
    u8 LastRx;
    u8 LastTx;
    u16 NbBlocks;
} l1_TBFAlloc_t;

#define L1_TX_BUF_MEAS_REPORT 254   // l1_TxBuffer_t.Tn: the packet measurement report
#define L1_TX_BUF_DUMMY       255   // a dummy block

typedef struct {
    u8 Tn[4];            // source queue of each encoded block, or L1_TX_BUF_ values
    u8 NbBlk[3];
    u8 Idx;
} l1_TxBuffer_t;

typedef struct {
    struct Msg_t* Msg;
    u8 Tn;
    u8 QueueId;
} l1_TxMsg_t;

typedef struct {
    u8 DataQueue[2];           // kernel queues: "Pdch", "Pacch"
    u8 TsAlloc[2];             // uplink, downlink; bit n = timeslot n
    u8 MacMode;                // 1 fixed number of blocks, 2 dynamic, 3 extended dynamic, 4 fixed
    u8 UsfDone;                // set by the BCPU interrupt when the frame's USFs are decoded
    u8 Tfi[2];                 // uplink, downlink
    u8 Tsc;
    u8 FixedAllocSuspended;
    u8 PDAckNackTransmitted;
    u8 NbPDAckNackBeforePMR;
    u8 DlPwrCtrlAllowed;
    u8 TxPdchCnt[4];           // USF granularity countdown per uplink timeslot
    u8 GprsTestMode;
    bool PDCHRestartCause;
    u8 PAgcUpdatedNum;
    u32 SimId;                 // owning SIM
    u8 SendUsfInd;
    u8 NbTxMsg;
    l1_TxMsg_t TxMsgBuffer[4]; // blocks sent in the current block period
    l1_MacDyn_t MacDyn;
    l1_MacFixed_t MacFixed;
    l1_FixedUpdt_t FixedUpdt;
    l1_FreqParam_t FreqParam;
    l1_GPTimAdv_t GPTimAdv;    // TAValue 255: not known yet
    l1_TBFAlloc_t TBFAlloc;
    l1_TxBuffer_t TxBuffer;
    l1_PwrCtrl_t PwrCtrl;
    l1_DlPwrCtrl_t DlPwrCtrl;
} l1_TBFCtx_t;

#ifdef __cplusplus
}
#endif
