// The "RR" task: radio resource management and the GPRS MAC of both SIMs. A received message or
// timer event selects the SIM's context, is mapped to its descriptor (rr_evt.h) and goes to the
// descriptor's direct handler or to one of the SIM's three machines: the connection machine,
// the idle cell machine and the PLMN machine. A machine given no state table (a test's partial
// RR) drops what it is given, with a trace.
#pragma once

#include "cs_types.h"
#include "fsm.h"
#include "itf_mac.h"   // RLU's request for an uplink TBF
#include "rr_ctx.h"
#include "sxs_task.h"

#define RR_TASK_MBX 3
#define RR_MM_MBX 5
#define RR_SIM_MBX 9
#define RR_API_MBX 10
#define RR_RLU_MBX 12
#define RR_L1_MBX 2
#define RR_LAP_MBX 4

// Flags of a received event's descriptor. The machine bits are tried in the order 0x0001,
// 0x0002, 0x0004; a descriptor with a direct handler runs on no machine.
#define RR_IN_RRD        0x0001u   // the connection machine
#define RR_IN_RRI_C      0x0002u   // the idle cell machine
#define RR_IN_RRI_P      0x0004u   // the PLMN machine
#define RR_IN_KEEP       0x0008u   // the handler keeps or forwards the message: RR does not free it
#define RR_IN_DECODE     0x0010u   // dedicated-channel RR message, decoded into DecOut first
#define RR_IN_PER_CELL   0x0020u   // processed only when a cell record for RecArfcn exists
#define RR_IN_AIR        0x0080u   // unexpected in COND: answered with RR STATUS cause 98
#define RR_IN_IDLE_TRC   0x0200u
#define RR_IN_CONN_TRC   0x0400u

// Flags of a sent message's descriptor.
#define RR_OUT_ARFCN     0x0020u   // the body begins with an ARFCN, which the trace shows
#define RR_OUT_HEAD      0x0040u   // posted at the head of the receiving mailbox
#define RR_OUT_IL        0x0100u   // the body is an IlBody_t carrying a layer-3 message
#define RR_OUT_IDLE_TRC  0x0200u
#define RR_OUT_CONN_TRC  0x0400u

// State bytes of the connection machine that RR's dispatch looks at.
#define RRD_STATE_VOID   0x81u
#define RRD_STATE_COND   0x84u
#define RRI_C_STATE_CNULL 0x81u
#define RRI_P_STATE_PNULL 0x01u

// RR STATUS causes.
#define RR_CAUSE_INVALID_MANDATORY  96
#define RR_CAUSE_TYPE_UNKNOWN       97
#define RR_CAUSE_NOT_COMPATIBLE     98
#define RR_CAUSE_CONDITIONAL_IE     100

// Octets of a message block RR builds in front of an IlBody_t's data, and the least room
// rr_PrepMsg leaves for a layer-3 message written in place.
#define RR_IL_MIN_LEN 25

// Causes of RR_RELEASE_IND, RR_PRELEASE_IND and RRP_ULREL_IND set by the dual-SIM arbitration.
#define RR_REL_CAUSE_OTHER_SIM_BUSY 4
#define RR_PREL_CAUSE_OTHER_SIM     3
#define RRP_ULREL_CAUSE_DROP        11

// The machines of each SIM. Their state lists are given when the machines are built; until then
// StateList is NULL and the dispatch drops their events.
extern Fsm_t rrd_Fsm[RR_SIM_COUNT];
extern Fsm_t rri_CFsm[RR_SIM_COUNT];
extern Fsm_t rri_PFsm[RR_SIM_COUNT];

extern const sxs_TaskParse_t rr_TaskParse;

extern "C" {

void rr_Init(void);
// Every message for mailbox 3; RR owns the block from then on.
void rr_ParseMsg(void* Msg);
// Timer events: {identifier with the SIM in bits 29 and 31, data, 0, 0}.
void rr_ParseSignal(u32* Event);

// Runs the event EvtId on the current context: its descriptor, the cell check, then
// rr_ProcessEvt.
void rr_Parse(u32 EvtId);
void rr_ProcessEvt(void);
// The descriptor of an event of the current context (classifying data messages), or NULL.
const InEvtDsc_t* rr_GiveDsc(u32 MsgId);
const InEvtDsc_t* rr_GiveL1DataIndDsc(void);
const InEvtDsc_t* rr_GiveLapDataDsc(BOOL AckMode);
const InEvtDsc_t* rr_GiveMacDataIndDsc(void);

// Dual-SIM arbitration of connection requests, before the context is selected: FALSE when the
// request has been answered and freed.
BOOL rrd_JudgeConfliTrsConReq(void* Msg);

// Builds a message of Evt: Len 0 for a plain body of the descriptor's size, else an IlBody_t
// with room for Len (at least RR_IL_MIN_LEN) octets of data. The body is cleared, the header set.
// FALSE when no block could be had: nothing is built and nothing must be sent.
BOOL rr_PrepMsg(const OutEvtDsc_t* Evt, u16 Len);
// The body of the message being built.
u8* rr_OutBody(void);
// Posts the message being built to Mbx.
void rr_SendMsg(u8 Mbx);
// Builds and sends at once a message whose body is Size octets of Body.
void rr_SendBody(const OutEvtDsc_t* Evt, const void* Body, u16 Size, u8 Mbx);

// Stack timers of the current SIM: the SIM index joins the identifier.
void rr_StartTimer(u32 Period, u32 Id, void* Data, BOOL ReStart, u8 Mbx);
BOOL rr_StopTimer(u32 Id, void* Data, u8 Mbx);
u32 rr_ExistTimer(u32 Id);
// Every instance of a timer; the per-cell families at once. TRUE when any was running.
BOOL rr_StopAllTimer(u32 Id, void* Data, u8 Mbx);

// RR STATUS with the current cause RrNwCause, to LAPDm.
void rr_SndStatus(void);
// Builds a message of Evt (an IlBody_t for LAPDm) carrying the Len octets of L3 after LAPDm's
// head room; FALSE when no block could be had.
BOOL rr_PrepLapRrIl(const OutEvtDsc_t* Evt, const u8* L3, u16 Len);
// An RR message as LAP_DATA_REQ on SAPI 0.
void rr_SndRrMsg(const u8* L3, u16 Len);

// Transitions the state tables share.
u8 rr_TrsnEmpty(void);
u8 rr_TrsnSaveEvt(void);
u8 rr_TrsnSaveMsg(void);

// Direct handlers that feed several machines.
void rr_DispatchCellRsp(void);
void rr_DispatchCon(void);

// The cell record of an ARFCN: the serving cell, a scan cell or a synchronised neighbour.
rr_Cell_t* rri_FindCell(u16 Arfcn);

}
