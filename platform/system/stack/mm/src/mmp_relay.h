// GMM's data relay: the layer-3 messages of SM and SMS (MMP_DATA_REQ) and GMM's own messages
// into LLC's SAPI-1 and SAPI-7 queues, the downlink messages of SM and SMS out of
// LLC_UNITDATA_IND, and the suspension of LLC around the CS side's dedicated mode. Everything
// works on the current SIM (pMMCtx) unless it names the other one.
#pragma once

#include "cs_types.h"
#include "itf_mm.h"

// The Action octet of llc_UnitDataReq_t: bits 2 and 3 ask for RLU_SYNCH_IND with Ref.
#define MMP_ACTION_SYNCH 0x0Cu
// SynchRef kinds (bits 5-7): what the message given to LLC was.
#define MMP_REF_COMPLETE 0x20u
#define MMP_REF_ATTACH   0x40u
#define MMP_REF_RAU      0x60u
#define MMP_REF_DETACH   0x80u
// How long MM waits for SNDCP's MMP_SEQUENCE_RSP, in ticks of 1/16384 s.
#define MMP_SEQUENCE_BOUND (16384u * 5u)

extern "C" {

// ---- Transitions of the GPRS machine (results: the next state, 0 to stay) ----

// MMP_DATA_REQ in REG: forwarded when GMM can send, else kept until it can.
u8 mmp_DataReq_Reg(void);
// MMP_DATA_REQ during a procedure: kept.
u8 mmp_DataReq_Keep(void);
// MMP_DATA_REQ while not registered: refused back to its sender.
u8 mmp_DataReq_Refuse(void);
// MMP_DEL_SAVE_DATA_REQ: the waiting request SM names is released; nothing when none waits.
u8 mmp_DelSaveDataReq(void);
// MMP_HDL_OTHER_PD: PD 9 to SMS, PD 10 to SM as MMP_DATA_IND, the same block; others dropped.
u8 mmp_HdlOtherPd(void);
// LLC_QUEUECREATE_IND: the queue of SAPI 1 or 7 noted; GMM messages held for SAPI 1 go now.
u8 mmp_LlcQueueCreateInd(void);

// ---- Services of the relay ----

// Whether SM's and SMS's messages may go to LLC now (the machine in REG aside).
bool mmp_CanSendData(void);
// Forwards every waiting request in order when mmp_CanSendData holds.
void mmp_SndWaitingL3Data(void);
// Releases every waiting request, each reported to its sender with Cause (MMP_DATA_ERR_).
void mmp_DropWaitingL3Data(u8 Cause);
// Number of waiting requests.
u16 mmp_WaitingL3Data(void);

// Sends a GMM message of Bits bits from Encoded through LLC's SAPI-1 queue with Action; with
// MMP_ACTION_SYNCH bits, Ref = SynchRef = Kind | the next 5-bit count. Held until LLC announces
// the queue. FALSE, traced, when the coder failed or no block could be had.
[[nodiscard]] bool mmp_CheckEncode(long Bits, const u8* Encoded, u8 Action, u8 Kind);

// LLC of this SIM and of the other SIM stopped and resumed around dedicated mode.
void mmp_SuspendLlc(void);
void mmp_ResumeLlc(void);
void mmp_SuspendOthSimLlc(void);
void mmp_ResumeOthSimLlc(void);

// Gives SNDCP the N-PDU numbers the network received (at most MMP_NPDU_LIST_LEN; more are
// cut, traced) and waits for its own in Rsp. FALSE, traced, when SNDCP answers anything else
// or nothing within MMP_SEQUENCE_BOUND; Rsp is then untouched.
[[nodiscard]] bool mmp_SequenceExchange(const mmp_NpduElmt_t* List, u8 NbItems, mmp_SequenceRsp_t* Rsp);

}
