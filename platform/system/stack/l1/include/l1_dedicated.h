// Leaving idle mode for a dedicated channel: the random access on the serving cell's RACH
// (L1_RACHON_REQ, L1_RACHUPDT_REQ, L1_RACHOFF_REQ) and its frame job, the connection request
// and the common start of the connection jobs, the SDCCH job with its multiframe schedule, and
// the requests that change or end a running connection.
#pragma once

#include "cs_types.h"
#include "itf_l1.h"
#include "l1_cell.h"
#include "l1_jobs.h"
#include "pal_frame.h"
#include "pal_mailbox.h"
#include "sxr_jbsd.h"

#define L1_SUBSTATE_SDCCH L1_SUBSTATE_OTHER_NEAR   // dedicated on an SDCCH
#define L1_SUBSTATE_TCH   0x0040u   // dedicated on a TCH
#define L1_CHAN_TCH       0x80u     // l1_ConnectReq_t.ChanType bits
#define L1_CHAN_SDCCH     0x40u
#define L1_CHAN_SDCCH4    0x43u
#define L1_SCHED_ENTRIES  6         // schedule entries per SDCCH sub-channel and 102-frame multiframe

// Schedule entry actions (high byte; the low byte is the frame before the action, C102).
#define L1_SCHED_DL       0x01u     // a downlink block starts
#define L1_SCHED_UL       0x02u     // an uplink block starts
#define L1_SCHED_SACCH    0x04u
#define L1_SCHED_SDCCH    0x08u
#define L1_SCHED_PERIOD   0x10u     // end of a SACCH period: power and timing advance, report

// Traffic channel schedules: per position of the 26-frame multiframe (counted from the channel's
// SACCH phase), the actions of that frame; the low two bits are the burst index of the window.
#define L1_TCH_POSITIONS     26
#define L1_TCH_WINDOWS       0x04u   // program the windows of the next frame
#define L1_TCH_UL_BLOCK      0x08u   // an uplink block (FACCH or speech) starts
#define L1_TCH_SPEECH_DONE   0x10u   // a speech block is complete
#define L1_TCH_TRAFFIC_DONE  0x20u   // a traffic block is complete
#define L1_TCH_UL_SACCH      0x40u   // the uplink SACCH frame of the period
#define L1_TCH_SACCH_DONE    0x80u   // the downlink SACCH block is complete
#define L1_TCH_SUB_FRAMES    8
#define L1_CHAN_TCHF         0x81u   // l1_ConnectReq_t.ChanType of a TCH/F; other TCH values are TCH/H
#define L1_MODE_SIGNALLING   0x00u   // l1_ConnectReq_t.ChanMode values
#define L1_MODE_SPEECH_V1    0x01u
#define L1_MODE_SPEECH_V2    0x21u
#define L1_MODE_SPEECH_V3    0x41u
#define L1_MODE_DATA         0x80u   // bit of the data modes
#define L1_DTX_NOT_ALLOWED   2       // l1_CellOpt_t.Dtx: the uplink may not use DTX

// l1_ConnectReq_t.HoType: how the channel is reached. 1, 3 and 5 are kinds of synchronised
// handover whose meaning beyond the timing below is RR's.
enum : u8 {
    L1_HO_NONE = 0,          // immediate assignment
    L1_HO_ASSIGNMENT = 1,    // the current timing advance holds
    L1_HO_NON_SYNC = 2,      // access bursts until the network's PHYSICAL INFORMATION
    L1_HO_PRE_SYNC = 3,      // the request's timing advance holds
    L1_HO_PSEUDO_SYNC = 4,   // timing advance from the observed and the real time difference
    L1_HO_SYNC = 5,          // timing advance from the target's timing
    L1_HO_OLD_CHANNEL = 6,   // back to the channel before the handover, at its timing advance
};
#define L1_HO_ACCESS_BURSTS 4   // access bursts of a handover that needs no PHYSICAL INFORMATION

// The connection job's context: the timing advance in bit periods and the power-control levels
// of the last, current and ordered SACCH periods, and the windows and block it programs.
typedef struct {
    u8 Previous;
    u8 Current;
    u8 Next;
} l1s_TACtx_t;
typedef struct {
    u8 Previous;
    u8 Current;
    u8 Target;
    u8 Next;
} l1s_TxPwrCtx_t;
struct l1s_CnxCtx_t {
    l1s_TACtx_t TACtx;
    l1s_TxPwrCtx_t TxPwrCtx;
    pal_TxWin_t TxWin;
    pal_NBurstRxWin_t NBurstRxWin[4];
    pal_NBlockDesc_t NBlockDesc;
};
typedef struct l1s_CnxCtx_t l1s_CnxCtx_t;

struct Msg_t;

#ifdef __cplusplus
extern "C" {
#endif

void l1a_RachOnReq(struct Msg_t* Msg);
void l1a_RachUpdtReq(struct Msg_t* Msg);
void l1a_RachOffReq(struct Msg_t* Msg);
void l1a_ConnectReq(struct Msg_t* Msg);
void l1a_CellOptUpdtReq(struct Msg_t* Msg);
void l1a_FreqRedefReq(struct Msg_t* Msg);
void l1a_PhyInfoReq(struct Msg_t* Msg);
void l1a_CipherReq(struct Msg_t* Msg);   // also its own one-frame timer's callback, with NULL
void l1a_ReleaseReq(struct Msg_t* Msg);

// The RACH job (slot 11): its data is the L1_RACHON_REQ message, freed by its exit.
extern const sxr_JbDesc_t l1s_RachJbDesc;
void l1s_RachJob(void* Msg);
void l1s_ExitRach(void* Msg, u8 JobNb, u8 Mode);
// RACH frames the job lets pass before its first burst, drawn afresh at each call.
u16 l1s_RachInitialSpread(const l1_RachOnReq_t* Req);

// A handover's observed time difference (OTD, in RR's units) and the timing advance the channel
// starts with, from the target cell's timing against the layer's frame (QbOf, FnOf), the
// current timing advance and the one before the last handover. Ok is 0 when the timing advance
// leaves the cell's range (above 63 without Nci): the handover fails.
typedef struct {
    u32 Otd;
    u8 Ta;
    u8 Ok;
} l1s_HoTiming_t;
l1s_HoTiming_t l1s_HoTiming(const l1_ConnectReq_t* Req, u8 CurrentTa, u8 OldTa, s16 QbOf, s32 FnOf);
// In the new channel's job: the timing of the handover applied to its context (OldTA kept), the
// handover-access job started when the kind asks for it. A timing advance out of range sends
// L1_ERROR_IND cause 3 to RR and ends the job. Returns the OTD.
u32 l1s_ProceedHo(l1_ConnectReq_t* Req, l1s_TACtx_t* TACtx, l1_Cell_t* Cell);

// A blind handover: the target cell, never synchronised, is found in the frames of the new
// channel's job (the other jobs of the radio stopped meanwhile); NULL when it is not found.
l1_Cell_t* l1s_StartBlindHo(u16 Arfcn, u32 Sim);
// An immediate handover to a known neighbour due for re-confirmation: its SCH read again first.
void l1s_ConfirmHoTarget(l1_Cell_t* Cell);
// The timing-offset control of a connection: one quarter bit of the cell's residual timing
// offset applied, again every 216 frames (TS 45.010 5.4: a quarter bit a second at most).
void l1s_TOfCtrlTimer(l1_Cell_t* Cell);

// The handover-access job (slot 14): its data is the new channel's L1_CONNECT_REQ message, which
// the connection job owns. It sends an access burst carrying HORef in each uplink frame the
// connection job hands over with job event 3 (data 1; data 0: a frame not handed over).
extern const sxr_JbDesc_t l1s_HoAccessJbDesc;
void l1s_HoAccessJob(void* Msg);
void l1s_ExitHoAccess(void* Msg, u8 JobNb, u8 Mode);
// In a connection job's frame: hands the next frame's uplink burst to the handover-access job
// when one runs for the job's request (true), and lets it know of every other frame.
bool l1s_HandOverUplink(const l1_ConnectReq_t* Req, bool UplinkFrame);
// A handover-access job runs for the request's channel.
bool l1s_HoAccessRuns(const l1_ConnectReq_t* Req);

// The SDCCH job (slot 12, or 13 for the new channel of an assignment): its data is the
// L1_CONNECT_REQ message, freed when the job is deleted.
extern const sxr_JbDesc_t l1s_SdcchJbDesc;
void l1s_SdcchJob(void* Msg);
void l1s_ExitSdcch(void* Msg, u8 JobNb, u8 Mode);

// The TCH job (slot 12, or 13 for the new channel of an assignment): its data is the
// L1_CONNECT_REQ message, freed when the job is deleted.
extern const sxr_JbDesc_t l1s_TchJbDesc;
void l1s_TchJob(void* Msg);
void l1s_ExitTch(void* Msg, u8 JobNb, u8 Mode);
void l1a_ChanModeModifyReq(struct Msg_t* Msg);
void l1a_SetTestLoopReq(struct Msg_t* Msg);
// The physical layer's traffic channel for the request's channel type and mode: started
// (StartTch) or changed.
void l1s_SetTchChannel(l1_ConnectReq_t* Req, u8 StartTch);
extern const u8 l1s_TchFSchd[L1_TCH_POSITIONS];
extern const u8 l1s_TchHSchd[2][L1_TCH_POSITIONS];
// The SUB frames of TCH/F and of TCH/H's two sub-channels.
extern const u8 l1s_TchSubFrames[3][L1_TCH_SUB_FRAMES];

// Where the SDCCH sub-channels' blocks fall in the 102-frame multiframe (TS 45.002 clause 7
// table 5): per sub-channel, entries C102 of the frame before | actions << 8, in frame order.
extern const u16 l1s_Sdcch4Pos[4][L1_SCHED_ENTRIES];
extern const u16 l1s_Sdcch8Pos[8][L1_SCHED_ENTRIES];
// The layer-2 fill frame (TS 44.006 5.4.2.3) behind the two octets of the SACCH's layer-1 header.
extern const u8 l1s_L2FillFrame[25];

// The common start of the SDCCH and TCH jobs, in their frames: the target cell, starting time,
// timing advance and power, the dedicated state with SubState, the frame clock re-based on the
// channel, the radio-link counter, L1_CONNECT_CNF and ciphering. Returns the serving cell.
l1_Cell_t* l1s_StartCnx(l1s_CnxCtx_t* Ctx, l1_ConnectReq_t* Req, u8 SubState);
// What the connection jobs' exits share; Msg is the L1_CONNECT_REQ the job ran.
void l1s_ExitCnx(void* Msg, u8 JobNb, u8 Mode);
// The second frequency set becomes the one in use; RR hears L1_FREQ_REDEF_CNF.
void l1s_SetNewFrequencyParam(l1_ConnectReq_t* Req);
// One power-control level towards the ordered one every 13 frames until reached.
void l1s_TxPwrCtrlTimer(l1s_TxPwrCtx_t* TxPwrCtx);
// L1_TX_IND of a transmitted block to its producer's mailbox.
void l1s_SendTxInd(void* DataReq, u16 T200, u8 EndTxDueDate);

// Whether uplink frame T3 (0-50) of the serving cell's timeslot 0 carries the RACH: every frame
// of a non-combined CCCH, 27 of a combined one (TS 45.002 clause 7 table 5).
bool l1s_IsRachFrame(u8 T3, bool Combined);

#ifdef __cplusplus
}
#endif
