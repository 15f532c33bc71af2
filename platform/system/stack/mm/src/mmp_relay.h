// GMM's data relay: the layer-3 messages of SM and SMS (MMP_DATA_REQ) and GMM's own messages
// into LLC's SAPI-1 and SAPI-7 queues, the downlink messages of SM and SMS out of
// LLC_UNITDATA_IND, and the suspension of LLC around the CS side's dedicated mode. Everything
// works on the current SIM (pMMCtx) unless it names the other one.
#pragma once

#include "cs_types.h"
#include "itf_mm.h"

extern "C" {

// ---- Transitions of the GPRS machine (results: the next state, 0 to stay) ----

// MMP_DATA_REQ in REG: forwarded when GMM can send, else kept until it can.
u8 mmp_DataReq_Reg(void);
// MMP_DATA_REQ during a procedure: kept.
u8 mmp_DataReq_Keep(void);
// MMP_DATA_REQ while not registered: refused back to its sender.
u8 mmp_DataReq_Refuse(void);
// MMP_HDL_OTHER_PD: PD 9 to SMS, PD 10 to SM as MMP_DATA_IND, the same block; others dropped.
u8 mmp_HdlOtherPd(void);

// ---- Services of the relay ----

// Whether SM's and SMS's messages may go to LLC now (the machine in REG aside).
bool mmp_CanSendData(void);
// Forwards every waiting request in order when mmp_CanSendData holds.
void mmp_SndWaitingL3Data(void);
// Releases every waiting request, each reported to its sender with Cause (MMP_DATA_ERR_).
void mmp_DropWaitingL3Data(u8 Cause);
// Number of waiting requests.
u16 mmp_WaitingL3Data(void);

// A GMM message ready for LLC's SAPI-1 queue, built before LLC announced the queue: kept until
// it does (FALSE, traced and freed, when it cannot be kept). mmp_SendHeldGmmMsgs hands them on
// once the queue is known.
bool mmp_HoldGmmMsg(void* Msg);
void mmp_SendHeldGmmMsgs(void);

}
