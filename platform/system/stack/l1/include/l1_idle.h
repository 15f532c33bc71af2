// Idle mode on the serving cell: the camping request and the CCH-control job that re-bases the
// frame clock on the right cell, the per-SIM CCCH (paging), BCCH (system information) and CBCH
// (cell broadcast) jobs, and the common box through which the SIMs share the one radio when
// their blocks fall in the same frames.
#pragma once

#include "cs_types.h"
#include "sxr_jbsd.h"

struct Msg_t;

// ComBox.Owner: SIM | kind << 4; the kinds of a box request.
enum : u8 {
    L1_BOX_PAGING = 0,
    L1_BOX_BCCH = 1,
    L1_BOX_CBCH = 2,
    L1_BOX_BCCH_MODE = 16 | L1_BOX_BCCH,   // a BCCH read in BCCH mode: taken without arbitration
};
#define L1_CCCH_BLOCKS 9          // CCCH blocks of a non-combined 51-multiframe
#define L1_CCCH_BLOCKS_COMB 3     // ... of a combined one
#define L1_CBCH_BASIC 0x10u       // l1_CbchReq_t.BitMap and CbchSkipBitMap
#define L1_CBCH_EXTENDED 0x20u
#define L1_STOP_CCCH 0x01u        // L1_STOP_CH_REQ's CfgBitMap
#define L1_STOP_BCCH 0x02u
#define L1_STOP_PCCCH 0x04u
#define L1_STOP_PBCCH 0x08u

#ifdef __cplusplus
extern "C" {
#endif

// First frame of CCCH block 0-8 in the 51-multiframe (TS 45.002 7 table 5).
extern const u8 l1s_CcchPos[L1_CCCH_BLOCKS];

void l1a_CchReq(struct Msg_t* Msg);
void l1a_StopChReq(struct Msg_t* Msg);
void l1a_BcchReq(struct Msg_t* Msg);
void l1a_BcchModeReq(struct Msg_t* Msg);
void l1a_CbchReq(struct Msg_t* Msg);
void l1a_CbchSkipReq(struct Msg_t* Msg);

// The common box. PchDistance: frames from now to the block's first frame, -1 none.
u8 l1s_GetComBox(u32 SimId, s32 PchDistance, u8 JobType);   // 1 granted
void l1s_ReleaseBox(u32 SimId, u8 JobType);
void l1s_InitialBox(u32 SimId, u8 JobType);
void l1s_UpdateAimFn(u32 SimId, s32 PchDistance, u8 JobType);

extern const sxr_JbDesc_t l1s_CchControlJbDesc;
extern const sxr_JbDesc_t l1s_CchAJbDesc;
extern const sxr_JbDesc_t l1s_CchBJbDesc;
extern const sxr_JbDesc_t l1s_BcchAJbDesc;
extern const sxr_JbDesc_t l1s_BcchBJbDesc;
extern const sxr_JbDesc_t l1s_CbchAJbDesc;
extern const sxr_JbDesc_t l1s_CbchBJbDesc;

void l1s_CchControlJob(void* SimId);
void l1s_ExitCchControl(void* Data, u8 JobNb, u8 Mode);
void l1s_RxCchCOMJob(void* SimIdx);
void l1s_ExitRxCchA(void* Data, u8 JobNb, u8 Mode);
void l1s_ExitRxCchB(void* Data, u8 JobNb, u8 Mode);
void l1s_RxBcchJob(void* Msg);
void l1s_ExitRxBcch(void* Msg, u8 JobNb, u8 Mode);
void l1s_RxCbchJob(void* Msg);
void l1s_ExitRxCbch(void* Msg, u8 JobNb, u8 Mode);

#ifdef __cplusplus
}
#endif
